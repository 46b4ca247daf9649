/*
 * Fetches objects and stream data for the writer, straight from the file where the cross-reference
 * entry allows it and through MuPDF's loading otherwise. read() fills a HeldObject, whose
 * from_file and offsets then decide whether stored_data() and stream_bytes() may use the file's
 * own bytes. All reads share one file stream and seek first, so no call relies on the position
 * another left.
 */
#include "engine/writer_reader.h"

#include <climits>
#include <cstring>

#include "engine/input_file.h"

namespace brevant::engine {
namespace {

bool white(unsigned char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0 || c == '\f'; }

}  // namespace

ObjectReader::ObjectReader(pdf_document* doc) : doc_(doc), c_(ctx()) {
  guarded([&] {
    len_ = pdf_xref_len(c_, doc_);
    file_ = doc_->file;
    decrypts_ = doc_->crypt != nullptr;
  });
  // Without a file this is -1, and file_order() then leaves every object to MuPDF's loading.
  fd_ = file_ ? input_file_descriptor(file_) : -1;
}

bool ObjectReader::in_use(int num) const {
  return guarded_value([&] {
    pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, num);
    return e->type == 'n' || e->type == 'o';
  });
}

std::int64_t ObjectReader::file_order(int num) const {
  return guarded_value([&] {
    pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, num);
    // An object the document already holds, or a stream with its data in stm_buf, may differ from
    // the file's text, so neither is parsed from there.
    bool parsed_here = e->type == 'n' && !e->obj && !e->stm_buf && file_ && !decrypts_ && e->ofs > 0;
    return parsed_here ? e->ofs : std::int64_t(INT64_MAX);
  });
}

int ObjectReader::generation(int num) const {
  return guarded_value([&] {
    pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, num);
    // Entries inside an object stream keep their index there in `gen`.
    return e->type == 'o' ? 0 : static_cast<int>(e->gen);
  });
}

HeldObject ObjectReader::read(int num) {
  HeldObject h;
  h.num = num;
  std::int64_t ofs = file_order(num);
  if (ofs != INT64_MAX) {
    pdf_obj* o = nullptr;
    int n = 0, g = 0, repair = 0;
    std::int64_t stm_ofs = 0, end = 0;
    try {
      guarded([&] {
        fz_seek(c_, file_, ofs, SEEK_SET);
        o = pdf_parse_ind_obj(c_, doc_, file_, &n, &g, &stm_ofs, &repair);
        end = fz_tell(c_, file_);
      });
    } catch (const EngineError&) {
      // Not an error yet: the null object fails the check below and MuPDF's loading takes over.
      o = nullptr;
    }
    ObjHandle parsed(o);
    // The offset may lead to another object's text, so number and generation must match the table.
    if (parsed && n == num && g == generation(num) && !repair) {
      h.obj = std::move(parsed);
      h.from_file = true;
      h.ofs = ofs;
      h.stm_ofs = stm_ofs;
      h.stream = stm_ofs > 0;
      if (!h.stream) {
        // Only when the object's text is closed by "endobj" right there:
        // without it, the parser has read the next token as well.
        unsigned char tail[7] = {};
        // The byte before "endobj" must be white space or a closing delimiter: "5 endobj" and
        // ">>endobj" pass, while a digit right before it leaves `end` at 0.
        if (end >= 7 && read_at(end - 7, tail, 7) == 7 && std::memcmp(tail + 1, "endobj", 6) == 0 &&
            (white(tail[0]) || std::strchr(")>]}", tail[0])))
          h.end = end;
      }
      return h;
    }
  }
  // MuPDF's own loading, with its repair of damaged files and decryption.
  pdf_obj* o = nullptr;
  guarded([&] { o = pdf_load_object(c_, doc_, num); });
  h.obj.reset(o);
  h.stream = guarded_value([&] { return pdf_obj_num_is_stream(c_, doc_, num) != 0; });
  return h;
}

std::size_t ObjectReader::read_at(std::int64_t ofs, unsigned char* out, std::size_t n) {
  return guarded_value([&] {
    fz_seek(c_, file_, ofs, SEEK_SET);
    return fz_read(c_, file_, out, n);
  });
}

std::int64_t ObjectReader::length_of(pdf_obj* dict) {
  pdf_obj* length = nullptr;
  int num = 0;
  guarded([&] {
    length = pdf_dict_get(c_, dict, PDF_NAME(Length));
    if (pdf_is_indirect(c_, length)) num = pdf_to_num(c_, length);
  });
  if (num == 0) {
    return guarded_value([&] { return pdf_is_int(c_, length) ? pdf_to_int64(c_, length) : std::int64_t(-1); });
  }
  if (num <= 0 || num >= len_ || !in_use(num)) return -1;
  // Through read(), an indirect length can come from the file without the document keeping it. `l`
  // must outlive `v`, which only borrows its object.
  HeldObject l = read(num);
  pdf_obj* v = l.obj.get();
  return guarded_value([&] { return pdf_is_int(c_, v) ? pdf_to_int64(c_, v) : std::int64_t(-1); });
}

StoredData ObjectReader::stored_data(const HeldObject& h) {
  StoredData d;
  if (!h.from_file || !h.stream) return d;
  std::int64_t len = -1;
  try {
    len = length_of(h.obj.get());
  } catch (const EngineError&) {
    return d;
  }
  if (len < 0) return d;
  unsigned char tail[32];
  std::size_t n = 0;
  try {
    n = read_at(h.stm_ofs + len, tail, sizeof tail);
  } catch (const EngineError&) {
    return d;
  }
  std::size_t i = 0;
  while (i < n && white(tail[i])) ++i;
  // Of 32 bytes read, up to 23 may be white before the 9 of "endstream". A /Length that lands
  // elsewhere leaves the data not found.
  if (n - i < 9 || std::memcmp(tail + i, "endstream", 9) != 0) return d;
  d.ofs = h.stm_ofs;
  d.len = len;
  return d;
}

BufferHandle ObjectReader::stream_bytes(const HeldObject& h) {
  StoredData d = stored_data(h);
  fz_buffer* buf = nullptr;
  if (d.found()) {
    std::size_t len = static_cast<std::size_t>(d.len);
    guarded([&] { buf = fz_new_buffer(c_, len + 1); });
    // Owned before read_at(), so a throw there frees the buffer; a short read drops it too and
    // falls through to MuPDF.
    BufferHandle owned(buf);
    if (read_at(d.ofs, buf->data, len) == len) {
      buf->len = len;
      return owned;
    }
  }
  int num = h.num;
  guarded([&] { buf = pdf_load_raw_stream_number(c_, doc_, num); });
  return BufferHandle(buf);
}

// Goes to MuPDF by number even for an object parsed from the file, since the filters are applied
// there.
BufferHandle ObjectReader::decoded_bytes(const HeldObject& h) {
  fz_buffer* buf = nullptr;
  int num = h.num;
  guarded([&] { buf = pdf_load_stream_number(c_, doc_, num); });
  return BufferHandle(buf);
}

}  // namespace brevant::engine
