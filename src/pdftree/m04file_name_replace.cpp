/*
 * Puts the table's rows into merge order and works out where each begins, zero-based, in the
 * merged document.
 */
#include "pdftree/m04file_name_replace.h"

#include <algorithm>

#include "platform/paths.h"

namespace brevant {

FolderTreeTable prepare_treedata_for_merge(const FolderTreeTable& df) {
  FolderTreeTable out = df;
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [](const FolderTreeRow& a, const FolderTreeRow& b) {
                     return sortpath_less(a.sortpath, b.sortpath);
                   });
  std::int64_t sum = 0;
  for (FolderTreeRow& row : out.rows) {
    // Set before the row's own count is added: counts 3, 0, 2 give 0, 3, 3.
    row.page_all = sum;
    sum += row.page_count;
  }
  out.has_page_all = true;
  return out;
}

}  // namespace brevant
