// Page-count suffix ("_" and the number of pages spanned) on every
// bookmark title.
#pragma once
#include "engine/document.h"
#include "engine/outline.h"

namespace brevant {

// Titles of `toc` (simple form) with the page-count suffix; a bookmark
// spans up to the next bookmark of the same or a higher level, or up to
// the end of a document of `page_count` pages.
Toc toc_with_page_counts(const Toc& toc, int page_count);

// Reads the outline, appends the suffixes, writes it back (open level 1).
engine::Document add_page_number_to_bookmarks(engine::Document doc);

}  // namespace brevant
