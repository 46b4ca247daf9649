#include "engine/document.h"

#include "engine/dedupe.h"
#include "engine/input_file.h"
#include "engine/writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/atomic_output_file.h"

namespace brevant::engine {

pdf_document* Document::raw() const {
  if (!doc_) throw EngineError("document closed");
  return doc_.get();
}

Document Document::open(const std::string& path) {
  fz_context* c = ctx();
  // Stage 1: the file itself. Any failure here is of neither data kind.
  StreamHandle stm = open_input_file(path);
  // Stage 2: an empty input.
  int first = 0;
  guarded([&] { first = fz_peek_byte(c, stm.get()); });
  if (first == EOF) throw EmptyFileError("cannot open empty document");
  // Stage 3: the PDF structure and its page count.
  pdf_document* d = nullptr;
  try {
    guarded([&] {
      d = pdf_open_document_with_stream(c, stm.get());
    });
  } catch (const EngineError& e) {
    throw FileDataError(e.what(), e.code());
  }
  Document doc(d, path);
  try {
    guarded([&] { (void)pdf_count_pages(c, d); });
  } catch (const EngineError& e) {
    throw FileDataError(e.what(), e.code());
  }
  return doc;
}

Document Document::new_pdf() {
  pdf_document* d = nullptr;
  guarded([&] { d = pdf_create_document(ctx()); });
  return Document(d, {});
}

int Document::page_count() const {
  pdf_document* d = raw();
  return guarded_value([&] { return pdf_count_pages(ctx(), d); });
}

bool Document::needs_password() const {
  pdf_document* d = raw();
  return guarded_value([&] { return pdf_needs_password(ctx(), d) != 0; });
}

namespace {

// The engine's output into a file being saved. A failed write keeps the
// operating system's error, which the engine's own message would carry
// only as a text (and cut at its fixed length).
struct SaveSink {
  AtomicOutputFile* file;
  int error = 0;
};

void sink_write(fz_context* c, void* state, const void* data, size_t n) {
  SaveSink* sink = static_cast<SaveSink*>(state);
  if (sink->error == 0) sink->error = sink->file->write(data, n);
  if (sink->error != 0) fz_throw(c, FZ_ERROR_GENERIC, "cannot write: %s", strerror(sink->error));
}

int64_t sink_tell(fz_context* c, void* state) {
  SaveSink* sink = static_cast<SaveSink*>(state);
  off_t at = ::lseek(sink->file->fd(), 0, SEEK_CUR);
  if (at < 0) fz_throw(c, FZ_ERROR_GENERIC, "cannot tell: %s", strerror(sink->error = errno));
  return at;
}

void sink_seek(fz_context* c, void* state, int64_t offset, int whence) {
  SaveSink* sink = static_cast<SaveSink*>(state);
  if (::lseek(sink->file->fd(), offset, whence) < 0)
    fz_throw(c, FZ_ERROR_GENERIC, "cannot seek: %s", strerror(sink->error = errno));
}

}  // namespace

void Document::save(const std::string& path, const SaveOptions& options, Sync sync) const {
  pdf_document* d = raw();
  if (page_count() == 0) throw ValueError("cannot save with zero pages");
  if (options.garbage < 0 || options.garbage > 4)
    throw ValueError("garbage level must be 0 to 4");
  WriteOptions o{options.garbage, options.deflate};
  if (options.garbage >= 3) {
    // Levels 3 and 4 merge duplicate objects (level 4 streams too). MuPDF's
    // own search for them compares every pair of objects; the hash-based
    // merge gives the same effect in linear time, and the save then only
    // drops the unused objects and renumbers.
    merge_duplicate_objects(d, /*include_streams=*/options.garbage >= 4);
    o.garbage = 2;
  }

  AtomicOutputFile file(path);
  SaveSink sink{&file};
  OutputHandle out;
  guarded([&] {
    out.reset(fz_new_output(ctx(), 1 << 16, &sink, sink_write, nullptr, nullptr));
    out.get()->tell = sink_tell;
    out.get()->seek = sink_seek;
  });
  fz_output* o_out = out.get();
  try {
    write_pdf(d, o_out, o);  // the serialization
    guarded([&] { fz_close_output(ctx(), o_out); });
  } catch (const EngineError&) {
    if (sink.error != 0)
      throw std::system_error(sink.error, std::generic_category(), "cannot write " + file.target());
    throw;
  }
  file.commit(sync == Sync::to_disk);
}

void Document::set_catalog_name(const std::string& key, const std::string& value) {
  pdf_document* d = raw();
  const char* k = key.c_str();
  const char* v = value.c_str();
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
    if (!root) fz_throw(c, FZ_ERROR_GENERIC, "document has no catalog");
    pdf_dict_puts_drop(c, root, k, pdf_new_name(c, v));
  });
}

}  // namespace brevant::engine
