// A document being built can be kept in a scratch file instead of memory:
// saved there (the whole file the first time, appended updates after that)
// and opened again from it, so that what was copied into it so far is read
// back from the file only when needed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/document.h"

namespace brevant::engine {

// A file in `folder` that has no name there (removed as soon as it is made,
// so nothing is left behind whatever happens); it lives as long as this
// object or a document opened from it. Reached through its descriptor.
class ScratchFile {
 public:
  // Nothing when the folder does not allow it.
  static std::optional<ScratchFile> create(const std::string& folder);
  ScratchFile(ScratchFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  ScratchFile& operator=(ScratchFile&& o) noexcept {
    std::swap(fd_, o.fd_);
    std::swap(path_, o.path_);
    return *this;
  }
  ScratchFile(const ScratchFile&) = delete;
  ~ScratchFile();
  const std::string& path() const { return path_; }

 private:
  ScratchFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Saves `doc` into `file` (as a whole file unless `update`, when only the
// changes since it was opened from there are appended) and replaces it by
// the document opened from the file. When that fails, `doc` is left as it
// was and false is returned.
bool keep_in_file(Document& doc, const ScratchFile& file, bool update);

// Keeps a document that is being built (the merge's, the resize's) in a
// scratch file of its own in `folder` each time it has grown by `every`
// bytes since the last time, and lets go of what MuPDF holds only for speed
// (fonts, images, freed memory) each time. What counts as growth:
//  - Measure::source_bytes: the bytes of the source files copied in, as
//    the caller reports them (add_source_bytes);
//  - Measure::growth: the bytes of the objects added to the document, or
//    the growth of the process, whichever reaches `every` first (drawing
//    pages fills MuPDF's caches as much as the document).
// With an empty folder, or once the file cannot be made or written, the
// document stays in memory.
class ScratchKeeper {
 public:
  enum class Measure { source_bytes, growth };
  ScratchKeeper(std::string folder, std::int64_t every, Measure measure);

  // Bytes of a source file copied into the document (Measure::source_bytes).
  void add_source_bytes(std::int64_t bytes) { source_bytes_ += bytes; }
  // Keeps `doc` in the file when it is due; true when it did.
  bool keep_if_due(Document& doc);
  // True when it is time to keep `doc` in the file.
  bool due(const Document& doc);
  // Saves `doc` into the file and replaces it by the document opened from
  // there; false (doc as it was) when that could not be done.
  bool keep(Document& doc);
  // Once kept at least once, keeps what was added since.
  void finish(Document& doc);

 private:
  std::int64_t new_object_bytes(const Document& doc);

  std::string folder_;
  std::int64_t every_;
  Measure measure_;
  std::int64_t resident_at_ = 0;
  int counted_objects_ = 0;  // objects of the document counted in added_
  std::int64_t added_ = 0;
  std::int64_t source_bytes_ = 0;
  std::optional<ScratchFile> file_;
  bool in_file_ = false;
  bool off_ = false;
};

}  // namespace brevant::engine
