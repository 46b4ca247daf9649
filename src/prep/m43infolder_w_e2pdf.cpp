#include "prep/m43infolder_w_e2pdf.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "platform/console.h"
#include "prep/m40office2pdf.h"
#include "prep/m41each_file_pathlist.h"

namespace brevant {
namespace {
int& pause_ms() {
  static int ms = 1000;
  return ms;
}
ConversionPause& pause_hook() {
  static ConversionPause hook;
  return hook;
}

// What stands at a path (links not followed), to tell whether a
// conversion put a new file there.
struct Entry {
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec modified, changed;
};

std::optional<Entry> entry_at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Entry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool same_entry(const Entry& a, const Entry& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

}  // namespace

int set_conversion_pause_ms(int milliseconds) {
  int previous = pause_ms();
  pause_ms() = milliseconds;
  return previous;
}

ConversionPause set_conversion_pause(ConversionPause pause) {
  ConversionPause previous = std::move(pause_hook());
  pause_hook() = std::move(pause);
  return previous;
}

void convert_all_files_to_pdf(const std::string& folder_path, bool ppt_slide_bookmarks) {
  // The list is taken whole first, so the PDFs written below are not in it.
  const std::vector<std::string> file_list = list_all_files(folder_path);
  // The PDFs written so far, each with the file it was converted from.
  std::map<std::string, std::string> converted_from;
  for (const auto& path : file_list) {
    print_line("変換対象: " + path);
    const std::string pdf = converted_pdf_path(path);
    const std::optional<Entry> before = entry_at(pdf);
    convert_to_pdf(path, ppt_slide_bookmarks);
    const std::optional<Entry> after = entry_at(pdf);
    if (after && (!before || !same_entry(*before, *after))) {
      // A PDF that stood under that name (the user's own, or one converted
      // from a file of the same base name) is gone from the copy: say which.
      if (before) {
        auto earlier = converted_from.find(pdf);
        print_line("同名のPDFを置き換えました: " + pdf + "（" + path + " から変換。" +
                   (earlier == converted_from.end()
                        ? std::string("元からあった同名のPDFは結合されません）")
                        : "先に " + earlier->second + " から変換したPDFは結合されません）"));
      }
      converted_from[pdf] = path;
    }
    const std::chrono::milliseconds pause(pause_ms());
    if (pause_hook())
      pause_hook()(pause);
    else
      std::this_thread::sleep_for(pause);
  }
}

}  // namespace brevant
