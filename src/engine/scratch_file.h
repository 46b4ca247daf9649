// A document being built can be kept in a scratch file instead of memory:
// saved there (the whole file the first time, appended updates after that)
// and opened again from it, so that what was copied into it so far is read
// back from the file only when needed.
#pragma once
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

}  // namespace brevant::engine
