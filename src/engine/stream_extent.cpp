#include "engine/stream_extent.h"

#include <cstring>

namespace brevant::engine {
namespace {

bool is_white(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\0';
}

// Whether `endstream` follows at `at`, after white space at most.
bool endstream_at(fz_context* c, fz_stream* file, std::int64_t at) {
  unsigned char buf[64];
  fz_seek(c, file, at, SEEK_SET);
  std::size_t n = fz_read(c, file, buf, sizeof buf);
  std::size_t i = 0;
  while (i < n && is_white(buf[i])) ++i;
  return n - i >= 9 && std::memcmp(buf + i, "endstream", 9) == 0;
}

// The length of the data from `start` up to the first `endstream` (less
// the end-of-line marker in front of it); -1 when `endobj` or the end of
// the file comes first.
std::int64_t data_length(fz_context* c, fz_stream* file, std::int64_t start) {
  // A window of the file with the last bytes of the one before in front,
  // so that a keyword cut by the window's edge is still found.
  constexpr std::size_t kKeep = 16;
  constexpr std::size_t kRead = 16384;
  unsigned char buf[kKeep + kRead];
  std::size_t kept = 0;
  std::int64_t first = start;  // file offset of buf[0]
  fz_seek(c, file, start, SEEK_SET);
  for (;;) {
    std::size_t n = fz_read(c, file, buf + kept, kRead);
    if (n == 0) return -1;
    std::size_t len = kept + n;
    for (std::size_t i = 0; i + 6 <= len; ++i) {
      if (buf[i] != 'e') continue;
      if (i + 9 <= len && std::memcmp(buf + i, "endstream", 9) == 0) {
        std::size_t end = i;
        if (end > 0 && buf[end - 1] == '\n') --end;
        if (end > 0 && buf[end - 1] == '\r') --end;
        std::int64_t at = first + static_cast<std::int64_t>(end);
        return at > start ? at - start : 0;
      }
      if (std::memcmp(buf + i, "endobj", 6) == 0) return -1;
    }
    std::size_t keep = len < kKeep ? len : kKeep;
    std::memmove(buf, buf + len - keep, keep);
    first += static_cast<std::int64_t>(len - keep);
    kept = keep;
  }
}

}  // namespace

void mend_stream_length(fz_context* c, pdf_document* doc, int num, pdf_obj* dict,
                        std::int64_t next_object) {
  if (!doc->file || !pdf_is_dict(c, dict)) return;
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
  if (e->type != 'n' || e->stm_buf || e->stm_ofs <= 0) return;
  std::int64_t start = e->stm_ofs;
  std::int64_t length = pdf_to_int64(c, pdf_dict_get(c, dict, PDF_NAME(Length)));
  bool inside = next_object < 0 || start + length < next_object;
  if (length >= 0 && inside && endstream_at(c, doc->file, start + length)) return;
  std::int64_t real = data_length(c, doc->file, start);
  if (real >= 0 && real != length) pdf_dict_put_int(c, dict, PDF_NAME(Length), real);
}

}  // namespace brevant::engine
