// Bookmark entries with destination, zoom and style.
#pragma once
#include "engine/outline.h"
#include "pdftree/m08get_Po_Zs.h"
#include "pdftree/m13get_fonts.h"

namespace brevant {

// [level, title, page, DestinationDict]: go to the page, landing at the
// point with the zoom, title in the style's colour.
TocEntry make_newentry(const TocEntry& entry, const PositionZoom& position_zoom,
                       const BookmarkStyle& bookmark_font);

// Prints one line; one entry for each entry of `toc` (simple form), in
// order. An entry whose page has no landing point stays as it is.
Toc make_newtoc(const Toc& toc, const PositionZooms& position_zooms,
                const BookmarkFonts& bookmark_fonts);

}  // namespace brevant
