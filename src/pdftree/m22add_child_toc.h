// Inserts the source files' own outlines below their file bookmarks.
#pragma once
#include "engine/document.h"
#include "pdftree/m21get_eachPDF_toc.h"

namespace brevant {

// Every bookmark whose (page, title) is a key of `toc_dict` gets that
// file's outline right after it, one level deeper, its pages moved to the
// merged document's numbering.
engine::Document add_children_to_existing_toc(engine::Document doc, const TocDict& toc_dict);

}  // namespace brevant
