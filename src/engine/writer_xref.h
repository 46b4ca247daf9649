// The cross-reference section and trailer that end every file and every
// update the writer makes: a table while every offset fits its ten digits,
// a cross-reference stream when one does not (or when asked for one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/writer_output.h"

namespace brevant::engine {

struct XrefEntry {
  int num = 0;
  bool in_use = false;   // written at `ofs`; otherwise a free number
  std::int64_t ofs = 0;
  int gen = 0;
};

// The trailer's entries, each printed as it goes into the file (empty:
// left out).
struct TrailerKeys {
  int size = 1;        // object numbers used, the section's own stream not counted
  std::string root;
  std::string info;
  std::string id;
  std::int64_t prev = -1;  // where the previous section starts (updates)
};

// Writes the section for `entries` (in number order; free ones are chained
// in that order, the last to 0) and the trailer, which end the file.
// `as_stream`: a cross-reference stream whatever the offsets (an update
// after a section of that kind). The stream is object number keys.size.
void write_xref_and_trailer(CountedOutput& out, const std::vector<XrefEntry>& entries,
                            const TrailerKeys& keys, bool as_stream);

// The largest offset a table entry can hold.
constexpr std::int64_t kMaxTableOffset = 9999999999;

}  // namespace brevant::engine
