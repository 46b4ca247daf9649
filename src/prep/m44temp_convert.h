// Mirrors the chosen folder into "temp_folder" beside the output file and
// converts the Office files of the copy.
#pragma once
#include <string>

namespace brevant {

// Returns the temporary folder's path (the output file's folder joined with
// "temp_folder"). Asks through the continue/quit question before it removes
// something already standing there. The copy never mirrors the temporary
// folder into itself: when the temporary folder lies inside the chosen
// folder, the walk passes it over.
std::string copy_all_folders_to_temp(const std::string& folder_path, const std::string& file_path,
                                     bool ppt_slide_bookmarks = true);

}  // namespace brevant
