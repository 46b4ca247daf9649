/*
 * Opens, creates, queries, edits and saves a PDF through MuPDF. Methods on an existing document
 * fetch the handle with raw(), which throws once the document is closed, and then make their MuPDF
 * calls inside guarded, so errors surface as C++ exceptions.
 */
#include "engine/document.h"

#include "engine/input_file.h"
#include "engine/writer.h"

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
  // Peeking leaves the byte in the stream for the parser that follows.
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
  // The Document takes the handle before pages are counted, so a failure there unwinds through its
  // owner.
  Document doc(d, path);
  try {
    // The count is discarded; asking for it makes a broken page tree fail here rather than at
    // first use.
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

void Document::save(const std::string& path, const SaveOptions& options, Sync sync) const {
  pdf_document* d = raw();
  // Both checks come before the output file object exists, so a refused save never touches the
  // path.
  if (page_count() == 0) throw ValueError("cannot save with zero pages");
  if (options.garbage < 0 || options.garbage > 4)
    throw ValueError("garbage level must be 0 to 4");
  AtomicOutputFile file(path);
  write_pdf(d, file, WriteOptions{options.garbage, options.deflate});
  // Reached only if write_pdf did not throw.
  file.commit(sync == Sync::to_disk);
}

void Document::set_catalog_name(const std::string& key, const std::string& value) {
  pdf_document* d = raw();
  // Raw pointers meet the rule for guarded lambdas; the strings behind them outlive the call.
  const char* k = key.c_str();
  const char* v = value.c_str();
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
    if (!root) fz_throw(c, FZ_ERROR_GENERIC, "document has no catalog");
    // Replaces an existing entry under the key; the dictionary call takes over the new name's
    // reference, so nothing is dropped here.
    pdf_dict_puts_drop(c, root, k, pdf_new_name(c, v));
  });
}

}  // namespace brevant::engine
