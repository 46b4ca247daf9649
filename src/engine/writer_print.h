// The text of the objects the writer prints. Every name is written with
// its escapes and followed by a delimiter (the empty name too), integers
// in 64 bits, reals in the shortest plain decimal that reads back as the
// same value (whole ones as integers), strings with the escapes they need:
// each object reads back as it was.
#pragma once
#include <cstdint>
#include <string>

extern "C" {
#include <mupdf/pdf.h>
}

namespace brevant::engine {

// How references come out.
struct RefMap {
  // Null: every reference as it stands. Otherwise a reference to object n
  // (0 < n < len) becomes one to target[n], or null when target[n] is 0
  // (as does one outside that range).
  const int* target = nullptr;
  int len = 0;
  // The targets are new numbers, written with generation 0; otherwise a
  // reference keeps its generation.
  bool renumbered = false;
  // Every reference as "0 0 R": the text of an object apart from where
  // its references lead (for comparing objects).
  bool placeholders = false;

  bool changes(int num) const {
    if (placeholders) return true;
    if (!target) return false;
    if (num <= 0 || num >= len || target[num] == 0) return true;
    return renumbered || target[num] != num;
  }
};

// Appends the text of `obj` (a direct object or a reference) to `out`.
// Throws ValueError for an object nested too deeply to be a real one.
void print_object(std::string& out, pdf_obj* obj, const RefMap& refs);

// What a stream's dictionary says of its data when the writer changes that
// data.
struct StreamKeys {
  std::int64_t length = 0;  // written as /Length
  bool drop_filters = false;  // /Filter and /DecodeParms left out (data decoded)
  bool deflated = false;      // /Filter /FlateDecode, no /DecodeParms (data compressed here)
};

// Appends the text of the stream dictionary `dict` with `keys` in place of
// its own /Length (and filters, as `keys` says).
void print_stream_dict(std::string& out, pdf_obj* dict, const RefMap& refs, const StreamKeys& keys);

}  // namespace brevant::engine
