// What a complete write puts out, decided before anything is written: one
// pass over the objects in the order they stand in the file notes which
// can be read, what each refers to and whether it can be copied as it
// stands; then what the trailer leads to is marked, duplicates are folded
// (garbage 3 and 4) and the written objects are numbered.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/dedupe.h"
#include "engine/writer.h"
#include "engine/writer_print.h"
#include "engine/writer_reader.h"

namespace brevant::engine {

struct WritePlan {
  int len = 0;  // the document's cross-reference length
  // Per object number of the document:
  std::vector<unsigned char> readable;   // read, not null, not of the file's own structure
  std::vector<unsigned char> reachable;  // written (reached from the trailer where that counts)
  std::vector<int> target;               // its number in the output (0: not written); a
                                         // folded duplicate has its original's number
  std::vector<std::int64_t> copy_end;    // >0: copied from the file up to there, as it stands
  std::vector<unsigned char> copy_stream;  // ... and it is a stream (the copy ends with its data)
  // The references of each object (0 for one that leads nowhere).
  std::vector<int> edges;
  std::vector<std::uint32_t> edge_begin, edge_end;
  int size = 1;     // the output's cross-reference length
  int folded = 0;   // duplicates folded into an equal object

  // How references are printed.
  RefMap refs(const WriteOptions& o) const {
    RefMap m;
    if (o.garbage >= 1) {
      m.target = target.data();
      m.len = len;
      m.renumbered = o.garbage >= 2;
    }
    return m;
  }
  // True when object `num` is written as object target[num] (not folded).
  bool writes(int num) const {
    return reachable[static_cast<std::size_t>(num)] && target[static_cast<std::size_t>(num)] != 0 &&
           !folded_away(num);
  }
  bool folded_away(int num) const { return !into.empty() && into[static_cast<std::size_t>(num)] != num; }

  std::vector<int> into;  // garbage 3 and 4: the object each was folded into (or itself)
};

// `trailer`: the references the output's trailer keeps (its /Root and
// /Info), from which the marking starts.
WritePlan make_plan(ObjectReader& reader, const WriteOptions& options, pdf_obj* trailer);

// True when compression (deflate) applies to the stream with dictionary
// `dict`: it has no filter and is not XML metadata.
bool will_deflate(pdf_obj* dict);

}  // namespace brevant::engine
