// Sorting the folder-tree table into merge order.
#pragma once
#include "pdftree/folder_tree_table.h"

namespace brevant {

// A copy sorted by "sortpath" (ties keep their order) with "Page All", the
// running sum of "Page Count" over the rows before each row.
FolderTreeTable prepare_treedata_for_merge(const FolderTreeTable& df);

}  // namespace brevant
