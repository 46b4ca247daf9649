// Hands every file under a folder to the Office converter.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace brevant {

// Lists the files first, whole, then for each prints "変換対象: <path>",
// converts it and pauses (pause_after_each_file).
void convert_all_files_to_pdf(const std::string& folder_path, bool ppt_slide_bookmarks = true);

// The pause after each file, one second by default; tests shorten it.
// Returns the previous value.
int set_conversion_pause_ms(int milliseconds);

// How the pause is waited: sleeping, unless replaced (tests watch it).
// Returns the previous one; an empty function restores sleeping.
using ConversionPause = std::function<void(std::chrono::milliseconds)>;
ConversionPause set_conversion_pause(ConversionPause pause);

}  // namespace brevant
