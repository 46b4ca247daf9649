// The one document type the pipeline passes from step to step.
#pragma once
#include <string>

#include "engine/handles.h"
#include "engine/save_options.h"

namespace brevant::engine {

class Document {
 public:
  // Opens a PDF file. Throws EmptyFileError for a zero-byte input,
  // FileDataError for input that cannot be read as a PDF, EngineError for
  // every other failure (a missing file, or anything but a regular file:
  // a folder, a named pipe, a device, a socket, which are never read and
  // never waited on; see engine/input_file.h).
  static Document open(const std::string& path);
  // A new PDF without pages.
  static Document new_pdf();

  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  ~Document() = default;

  int page_count() const;
  // True when the file has a user password (its pages cannot be read).
  bool needs_password() const;
  // Whether a save waits until its file is on the disk (a working file that
  // is read back at once and removed later need not).
  enum class Sync { to_disk, left_to_system };
  // Saves to `path`, completely or not at all: the file at `path` (at the
  // end of the links that start there) is replaced only once the new one
  // is whole, and stays as it was when the save fails. Refuses a document
  // without pages (ValueError). The file carries an /ID: the document's
  // own, or one made from the bytes written (engine/writer.h). Garbage 3
  // and 4 fold equal objects into one (4: streams too); see
  // engine/dedupe.h. A failure of the operating system throws
  // std::system_error with its errno; one of the engine, EngineError.
  void save(const std::string& path, const SaveOptions& options,
            Sync sync = Sync::to_disk) const;
  // Sets /Root/<key> to the name `value` (e.g. "PageMode", "UseOutlines").
  void set_catalog_name(const std::string& key, const std::string& value);
  void close() { doc_.reset(); }
  bool is_closed() const { return !doc_; }
  const std::string& path() const { return path_; }

  // For the engine layer only.
  pdf_document* raw() const;

 private:
  explicit Document(pdf_document* d, std::string path) : doc_(d), path_(std::move(path)) {}
  PdfDocHandle doc_;
  std::string path_;
};

}  // namespace brevant::engine
