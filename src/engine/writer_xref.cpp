/*
 * Writes the closing part of a PDF: where each object stands, the trailer's keys and the startxref
 * pointer back to the section. write_xref_and_trailer() picks the form; both forms take their
 * fields from second_fields() and their subsections from runs_of(), so entries must come in
 * ascending number order. Each form notes the output position before its first byte, because
 * startxref must name exactly that place.
 */
#include "engine/writer_xref.h"

#include <cstdio>

namespace brevant::engine {
namespace {

// Each entry's third field: the offset of one in use, the next free
// number of a free one.
std::vector<std::int64_t> second_fields(const std::vector<XrefEntry>& entries) {
  std::vector<std::int64_t> field(entries.size(), 0);
  std::size_t last_free = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].in_use) {
      field[i] = entries[i].ofs;
      continue;
    }
    // A free entry's link is known only once the next free one turns up, and the last keeps 0.
    // With 0 and 3 free, 0 gets 3 and 3 gets 0.
    if (last_free != entries.size()) field[last_free] = entries[i].num;
    last_free = i;
  }
  return field;
}

// Runs of consecutive numbers: [first index, count) pairs.
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::vector<XrefEntry>& entries) {
  // Numbers 0, 1, 2, 5, 6 give (0, 3) and (3, 2): the first value indexes `entries` and is not an
  // object number.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].num == entries[j - 1].num + 1) ++j;
    runs.emplace_back(i, j - i);
    i = j;
  }
  return runs;
}

std::string trailer_entries(const TrailerKeys& keys, int size) {
  std::string s = "/Size " + std::to_string(size);
  if (!keys.root.empty()) s += "/Root " + keys.root;
  if (!keys.info.empty()) s += "/Info " + keys.info;
  if (!keys.id.empty()) s += "/ID" + keys.id;
  if (keys.prev >= 0) s += "/Prev " + std::to_string(keys.prev);
  return s;
}

void end_file(CountedOutput& out, std::int64_t xref_at) {
  out.put("startxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
}

void write_table(CountedOutput& out, const std::vector<XrefEntry>& entries, const TrailerKeys& keys) {
  std::vector<std::int64_t> field = second_fields(entries);
  std::int64_t xref_at = out.position();
  out.put("xref\n");
  for (auto [first, count] : runs_of(entries)) {
    out.put(std::to_string(entries[first].num) + " " + std::to_string(count) + "\n");
    for (std::size_t i = first; i < first + count; ++i) {
      char line[32];
      // An entry must be exactly 20 bytes, hence the space before the newline: offset 1234 in use
      // gives "0000001234 00000 n ".
      int n = std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(field[i]),
                            entries[i].gen, entries[i].in_use ? 'n' : 'f');
      out.put(std::string_view(line, static_cast<std::size_t>(n)));
    }
  }
  out.put("trailer\n<<" + trailer_entries(keys, keys.size) + ">>\n");
  end_file(out, xref_at);
}

void write_stream(CountedOutput& out, std::vector<XrefEntry> entries, const TrailerKeys& keys) {
  std::int64_t xref_at = out.position();
  XrefEntry self;
  self.num = keys.size;
  self.in_use = true;
  self.ofs = xref_at;
  // The stream lists itself too, placed in number order so that runs_of() can join it to its
  // neighbours.
  auto place = entries.begin();
  while (place != entries.end() && place->num < self.num) ++place;
  entries.insert(place, self);
  std::vector<std::int64_t> field = second_fields(entries);
  int width = 5;  // bytes of the offset field: up to 1 TiB, more as needed
  // The width only grows, so it ends up fitting the largest field: 2^40 shifted right by 40 is 1,
  // which makes it 6. Stopping at 8 keeps the shift below 64 bits.
  for (std::int64_t f : field)
    while (width < 8 && (f >> (8 * width)) != 0) ++width;
  std::string data;
  data.reserve(entries.size() * static_cast<std::size_t>(3 + width));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    data += static_cast<char>(entries[i].in_use ? 1 : 0);
    for (int b = width - 1; b >= 0; --b) data += static_cast<char>((field[i] >> (8 * b)) & 0xff);
    int gen = entries[i].gen;
    data += static_cast<char>((gen >> 8) & 0xff);
    data += static_cast<char>(gen & 0xff);
  }
  std::string index;
  for (auto [first, count] : runs_of(entries)) {
    if (!index.empty()) index += ' ';
    index += std::to_string(entries[first].num);
    index += ' ';
    index += std::to_string(count);
  }
  // /Size is one more than in a table because this object itself takes number keys.size. The data
  // are not compressed, so /Length is their plain size.
  out.put(std::to_string(self.num) + " 0 obj\n<</Type/XRef" + trailer_entries(keys, keys.size + 1) +
          "/Index[" + index + "]/W[1 " + std::to_string(width) + " 2]/Length " +
          std::to_string(data.size()) + ">>\nstream\n");
  out.put(data);
  out.put("\nendstream\nendobj\n");
  end_file(out, xref_at);
}

}  // namespace

void write_xref_and_trailer(CountedOutput& out, const std::vector<XrefEntry>& entries,
                            const TrailerKeys& keys, bool as_stream) {
  bool wide = false;
  // One used offset of eleven digits is enough to rule out the table; a free entry's `ofs` is
  // never written.
  for (const XrefEntry& e : entries)
    if (e.in_use && e.ofs > kMaxTableOffset) wide = true;
  if (as_stream || wide)
    write_stream(out, entries, keys);
  else
    write_table(out, entries, keys);
}

}  // namespace brevant::engine
