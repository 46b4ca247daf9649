#include "platform/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/paths.h"

namespace brevant {
namespace {

HiddenWalkFiles::Test& hidden_files() {
  static HiddenWalkFiles::Test hide;
  return hide;
}

bool is_folder(const std::string& path, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;  // follows links: a link to a folder counts as a folder
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Lists one folder; false when it cannot be listed (completely).
bool list_folder(WalkedFolder& out) {
  DIR* d = ::opendir(out.path.c_str());
  if (!d) return false;
  bool ok = true;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ok = false;
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    std::string child = join_path(out.path, name);
    if (is_folder(child, e))
      out.folders.emplace_back(name);
    else if (!hidden_files() || !hidden_files()(out.path, std::string(name)))
      out.files.emplace_back(name);
  }
  ::closedir(d);
  return ok;
}

}  // namespace

HiddenWalkFiles::HiddenWalkFiles(Test hide) : previous_(std::move(hidden_files())) {
  hidden_files() = std::move(hide);
}

HiddenWalkFiles::~HiddenWalkFiles() { hidden_files() = std::move(previous_); }

void walk_folder_tree(const std::string& top, WalkOrder order,
                      const std::function<void(const WalkedFolder&)>& visit) {
  // Folders still to be listed, the next one on top; each is listed only
  // when it is taken from the stack.
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    WalkedFolder folder;
    folder.path = std::move(pending.back());
    pending.pop_back();
    if (!list_folder(folder)) continue;
    if (order == WalkOrder::Sorted) {
      std::sort(folder.folders.begin(), folder.folders.end());
      std::sort(folder.files.begin(), folder.files.end());
    }
    visit(folder);
    for (auto it = folder.folders.rbegin(); it != folder.folders.rend(); ++it) {
      std::string child = join_path(folder.path, *it);
      if (!is_link(child)) pending.push_back(std::move(child));
    }
  }
}

}  // namespace brevant
