/*
 * Flattens a folder walk into one list of joined paths, in the order the walk hands over folders
 * and their file names.
 */
#include "prep/m41each_file_pathlist.h"

#include "platform/folder_walk.h"
#include "platform/paths.h"

namespace brevant {

std::vector<std::string> list_all_files(const std::string& folder_path) {
  std::vector<std::string> file_list;
  walk_folder_tree(folder_path, WalkOrder::Listing, [&](const WalkedFolder& folder) {
    for (const auto& name : folder.files) file_list.push_back(join_path(folder.path, name));
  });
  return file_list;
}

}  // namespace brevant
