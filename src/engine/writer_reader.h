// The writer's reading of a document's objects. An object the document has
// not loaded is parsed straight from the file it was opened from, for the
// writer alone, and let go with the HeldObject: the document keeps nothing
// of it. Objects the document holds (new, changed or loaded ones) are
// taken from the document. Objects inside object streams, every object of
// an encrypted document and objects whose text cannot be read where the
// cross-reference table puts it (damaged files) are loaded by MuPDF, which
// decrypts and repairs, and keeps them (for an object stream, all its
// objects) until the document is closed.
#pragma once
#include <cstdint>

#include "engine/handles.h"

namespace brevant::engine {

// One object while the writer writes it.
struct HeldObject {
  ObjHandle obj;
  int num = 0;
  bool stream = false;
  bool from_file = false;     // parsed from the file here
  std::int64_t ofs = 0;       // from_file: where "N G obj" starts,
  std::int64_t end = 0;       // where "endobj" ends (0: the text ends otherwise),
  std::int64_t stm_ofs = 0;   // where a stream's data start
};

// Where a stream's data stand in the file as they are to be written.
struct StoredData {
  std::int64_t ofs = 0;
  std::int64_t len = -1;  // -1: not known from the file
  bool found() const { return len >= 0; }
};

class ObjectReader {
 public:
  explicit ObjectReader(pdf_document* doc);

  pdf_document* doc() const { return doc_; }
  int xref_len() const { return len_; }
  // True for an object of the cross-reference table that is in use.
  bool in_use(int num) const;
  // The file's offset of an object to be parsed from there; INT64_MAX for
  // the others (to read objects in the order they stand in the file).
  std::int64_t file_order(int num) const;
  // The generation the object is written with when numbers are kept.
  int generation(int num) const;
  // True when the document is encrypted (everything comes decrypted from
  // MuPDF's loading then, nothing straight from the file).
  bool decrypts() const { return decrypts_; }

  // Object `num`. Throws EngineError when it cannot be read.
  HeldObject read(int num);

  // For a stream parsed from the file: where its data stand, when its
  // /Length (direct, or a reference read the same way) is followed by
  // "endstream" as it should be.
  StoredData stored_data(const HeldObject& h);
  // The stream's data as stored (still encoded; decrypted).
  BufferHandle stream_bytes(const HeldObject& h);
  // The stream's data decoded.
  BufferHandle decoded_bytes(const HeldObject& h);

  // The file, to copy bytes from; its descriptor or -1.
  fz_stream* file() const { return file_; }
  int fd() const { return fd_; }
  // Reads `n` bytes at `ofs` of the file into `out`; fewer at its end.
  std::size_t read_at(std::int64_t ofs, unsigned char* out, std::size_t n);

 private:
  std::int64_t length_of(pdf_obj* dict);

  pdf_document* doc_;
  fz_context* c_;
  fz_stream* file_ = nullptr;
  int fd_ = -1;
  int len_ = 0;
  bool decrypts_ = false;
};

}  // namespace brevant::engine
