// The merged document of a run.
#pragma once
#include "engine/document.h"
#include "pdftree/folder_tree_table.h"
#include "pdftree/merge_memory.h"

namespace brevant {

// A new document with the pages of every usable file of the prepared table,
// in table order, with their annotations and links, every file's form
// fields (names made unique across files) and layers (listed under the
// file's name), as engine::append_all_pages carries them. Prints the count line, then a skip or error line for every
// row that adds no pages (also for a file none of whose pages can be read)
// and a line for a file that adds only some of the pages it counts. Raises
// nothing for a single file.
engine::Document merge_pdfs_from_df(const FolderTreeTable& df);

// The same merge; afterwards `merged` holds a copy of `df` whose
// "Page Count" is the number of pages each row really added and whose
// "Page All" is the running sum of those counts, so every row points at its
// own pages even when a file appended another number of pages than it was
// counted with. `merged` may be `df` itself:
//   output_pdf = merge_pdfs_from_df(tree_df, tree_df);
// While it grows, the merged document is kept as `plan` says.
engine::Document merge_pdfs_from_df(const FolderTreeTable& df, FolderTreeTable& merged,
                                    const ScratchPlan& plan = {});

}  // namespace brevant
