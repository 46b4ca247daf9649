// The folder-tree table of a folder: every PDF (and every folder without
// PDFs or sub-folders) with its page count and path parts, in walk order.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdftree/folder_tree_table.h"

namespace brevant {

// Paths of the file rows and folder rows under `folder_path`, in walk order
// (sub-folders and files sorted by code point).
std::vector<std::string> collect_pdf_paths(const std::string& folder_path);

// Number of pages of the PDF; prints "Error opening <path>: <error>" and
// returns 0 when it cannot be opened or counted. Never throws for the file.
std::int64_t get_pdf_page_count(const std::string& pdf_path);

// The table in walk order (no "Page All") and max_levels.
// Throws ValueError when the walk yields no row.
std::pair<FolderTreeTable, int> build_tree_data(const std::string& input_folder);

}  // namespace brevant
