// The files under a folder, in walk order.
#pragma once
#include <string>
#include <vector>

namespace brevant {

// Every file (every entry that is not a folder) under `folder_path`, each
// as the walked folder's path joined with its name, folders top-down in
// listing order.
std::vector<std::string> list_all_files(const std::string& folder_path);

}  // namespace brevant
