// Folder and file bookmarks of the merged document.
#pragma once
#include "engine/document.h"
#include "pdftree/folder_tree_table.h"

namespace brevant {

// Adds a bookmark for every file row with pages and for each folder on its
// path that the rows before it did not already bring, each pointing at the
// row's first page. `max_levels` is the number of level cells per row.
engine::Document add_bookmarks_to_pdf(const FolderTreeTable& df, int max_levels,
                                      engine::Document doc);

}  // namespace brevant
