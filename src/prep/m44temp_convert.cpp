#include "prep/m44temp_convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/confirm.h"
#include "platform/console.h"
#include "platform/folder_walk.h"
#include "platform/paths.h"
#include "prep/m43infolder_w_e2pdf.h"

namespace brevant {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw fs::filesystem_error(what, fs::path(path), std::error_code(err, std::generic_category()));
}

// Removes the folder at `path` with everything below it. Links are removed
// as links: nothing outside the folder is touched. Stops at the first entry
// that cannot be removed. A file or a link standing at `path` itself is
// refused before anything is removed.
void remove_folder_tree(const std::string& path, bool top) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) fail("cannot remove", path, errno);
  if (top && S_ISLNK(st.st_mode)) fail("cannot remove a link as a folder tree", path, ENOTDIR);
  if (!S_ISDIR(st.st_mode)) {
    if (top) fail("cannot remove a file as a folder tree", path, ENOTDIR);
    if (::unlink(path.c_str()) != 0) fail("cannot remove", path, errno);
    return;
  }
  DIR* d = ::opendir(path.c_str());
  if (!d) fail("cannot open folder", path, errno);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  for (const auto& name : names) remove_folder_tree(join_path(path, name), false);
  if (::rmdir(path.c_str()) != 0) fail("cannot remove", path, errno);
}

// Copies content, then the permission bits, then access and modification
// times as they were before the copy.
void copy_file_with_times(const std::string& from, const std::string& to) {
  // The times are read before the content: reading it may move the access
  // time.
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) fail("cannot read attributes", from, errno);
  try {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  } catch (const fs::filesystem_error&) {
    std::error_code ec;
    fs::remove(to, ec);  // a copy cut short (no space, say) stays nowhere
    throw;
  }
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) fail("cannot set attributes", to, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) fail("cannot set times", to, errno);
}

// A regular file (or a link to one) is copied with its times. Anything
// else that stands under a file's name (a named pipe, a device, a socket,
// a link that leads nowhere) is never opened, as reading it may block or
// never end: the copy gets a link to it instead, so the PDF check finds it
// there as it stands in the chosen folder.
void mirror_file(const std::string& from, const std::string& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    copy_file_with_times(from, to);
    return;
  }
  const std::string target = fs::absolute(fs::path(from)).string();
  if (::symlink(target.c_str(), to.c_str()) != 0) fail("cannot create link", to, errno);
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

bool same_folder(const std::string& path, const FileId& id) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

bool is_below(const std::string& path, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (path.size() > p.size() && path.compare(0, p.size(), p) == 0 &&
        path[p.size()] == kPathSeparator)
      return true;
  return false;
}

}  // namespace

std::string copy_all_folders_to_temp(const std::string& folder_path, const std::string& file_path,
                                     bool ppt_slide_bookmarks) {
  const fs::path output_folder = fs::path(file_path).parent_path();
  print_line("フォルダのパス: " + output_folder.string());
  const std::string temp_folder_path = (output_folder / "temp_folder").string();

  std::error_code ec;
  if (fs::exists(temp_folder_path, ec)) {
    confirmation_dialog("暫定フォルダの" + temp_folder_path +
                        "が既に存在します。\n上書きして続けてよいですか。");
    remove_folder_tree(temp_folder_path, true);
  }

  if (!output_folder.empty()) fs::create_directories(output_folder);
  if (::mkdir(temp_folder_path.c_str(), 0777) != 0)
    fail("cannot create folder", temp_folder_path, errno);
  struct stat temp_st;
  if (::stat(temp_folder_path.c_str(), &temp_st) != 0)
    fail("cannot read folder", temp_folder_path, errno);
  const FileId temp_id{temp_st.st_dev, temp_st.st_ino};

  // The temporary folder may lie inside the chosen folder; the walk would
  // then reach it and the folders it is filling. It is passed over with
  // everything below it, so the copy never mirrors itself.
  std::vector<std::string> skipped;
  const fs::path top(folder_path);
  walk_folder_tree(folder_path, WalkOrder::Listing, [&](const WalkedFolder& folder) {
    if (is_below(folder.path, skipped)) return;
    if (same_folder(folder.path, temp_id)) {
      skipped.push_back(folder.path);
      return;
    }
    const fs::path relative_path = fs::path(folder.path).lexically_relative(top);
    const fs::path target_dir = relative_path == "." ? fs::path(temp_folder_path)
                                                     : fs::path(temp_folder_path) / relative_path;
    fs::create_directories(target_dir);
    for (const auto& name : folder.files)
      mirror_file(join_path(folder.path, name), (target_dir / name).string());
  });

  convert_all_files_to_pdf(temp_folder_path, ppt_slide_bookmarks);
  print_line("PDF変換処理が完了しました。");
  return temp_folder_path;
}

}  // namespace brevant
