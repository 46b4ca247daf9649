// Where the merge may keep the merged document while it grows.
#pragma once
#include <cstdint>
#include <string>

namespace brevant {

// Source bytes added between two saves into the scratch file.
constexpr std::int64_t kMergeScratchEvery = std::int64_t(64) << 20;

// With a folder set, the merge keeps what it has copied so far in a scratch
// file there (nameless, see engine/scratch_file.h) each time `every` bytes
// of source files were added, instead of holding every copied stream in
// memory; the result is the same document. Empty (the default): memory only.
void set_merge_scratch_folder(const std::string& folder, std::int64_t every = kMergeScratchEvery);

// The folder and interval set last (an empty folder: memory only). The
// steps that rebuild the merged document page by page (resizing) keep the
// documents they build there in the same way.
const std::string& merge_scratch_folder();
std::int64_t merge_scratch_every();

// Sets the folder for its lifetime and clears it afterwards.
class MergeScratchFolder {
 public:
  explicit MergeScratchFolder(const std::string& folder) { set_merge_scratch_folder(folder); }
  ~MergeScratchFolder() { set_merge_scratch_folder({}); }
  MergeScratchFolder(const MergeScratchFolder&) = delete;
  MergeScratchFolder& operator=(const MergeScratchFolder&) = delete;
};

}  // namespace brevant
