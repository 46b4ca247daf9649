// Top-down, depth-first walk of a folder tree.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace brevant {

enum class WalkOrder {
  Listing,  // names in the order the file system lists them
  Sorted,   // names sorted by code point (UTF-8 byte order)
};

struct WalkedFolder {
  std::string path;                  // the folder's path as the walk built it
  std::vector<std::string> folders;  // names of sub-folders (links to folders included)
  std::vector<std::string> files;    // names of every other entry
};

// Calls `visit` for every folder of the tree under `top`, each before
// anything below it. A folder is listed only when the walk reaches it, after
// `visit` has returned for every folder before it, so entries made meanwhile
// are seen. Sub-folders are entered in the order of `folders`; a sub-folder
// that is a symbolic link is listed in `folders` but not entered. A folder
// that cannot be listed is passed over silently with everything below it;
// a `top` that names no folder yields nothing. Paths are `top` exactly as
// given, joined with the names by join_path.
void walk_folder_tree(const std::string& top, WalkOrder order,
                      const std::function<void(const WalkedFolder&)>& visit);

// While an object of this kind lives, every walk leaves out of `files` the
// names for which `hide(folder path, name)` is true, as if they were not
// there (the program's own files of a run, which are no input of it). Of
// objects made while another lives, the last made counts.
class HiddenWalkFiles {
 public:
  using Test = std::function<bool(const std::string& folder_path, const std::string& name)>;
  explicit HiddenWalkFiles(Test hide);
  ~HiddenWalkFiles();
  HiddenWalkFiles(const HiddenWalkFiles&) = delete;
  HiddenWalkFiles& operator=(const HiddenWalkFiles&) = delete;

 private:
  Test previous_;
};

}  // namespace brevant
