#include "prep/m43infolder_w_e2pdf.h"

#include <chrono>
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
  for (const auto& path : file_list) {
    print_line("変換対象: " + path);
    convert_to_pdf(path, ppt_slide_bookmarks);
    const std::chrono::milliseconds pause(pause_ms());
    if (pause_hook())
      pause_hook()(pause);
    else
      std::this_thread::sleep_for(pause);
  }
}

}  // namespace brevant
