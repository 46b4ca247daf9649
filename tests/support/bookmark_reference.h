// The read-append-write way of adding the folder bookmarks: one
// whole-outline read and write per bookmark. Slow, kept as the reference
// the one-pass writer is checked and timed against.
#pragma once
#include "engine/document.h"
#include "pdftree/folder_tree_table.h"

namespace brevant::test {

// Bookmarks of levels 1..n of `df`'s rows appended one by one, each at the
// row's first page; rows without pages or outside the document are skipped.
engine::Document one_write_per_bookmark(const FolderTreeTable& df, int n, engine::Document doc);

}  // namespace brevant::test
