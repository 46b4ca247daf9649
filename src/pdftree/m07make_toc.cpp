/*
 * Joins an outline with two lookups, landing points by page and styles by title and page, into
 * entries that carry a full destination.
 */
#include "pdftree/m07make_toc.h"

#include "platform/console.h"

namespace brevant {

TocEntry make_newentry(const TocEntry& entry, const PositionZoom& position_zoom,
                       const BookmarkStyle& bookmark_font) {
  DestinationDict dest;
  dest.kind = DestinationDict::Kind::GoTo;
  dest.page = entry.page;
  dest.to = Point{position_zoom.x, position_zoom.y};
  dest.zoom = position_zoom.zoom;
  dest.color = bookmark_font.color;
  dest.bold = bookmark_font.bold;
  dest.italic = bookmark_font.italic;
  return TocEntry{entry.level, entry.title, entry.page, dest};
}

Toc make_newtoc(const Toc& toc, const PositionZooms& position_zooms,
                const BookmarkFonts& bookmark_fonts) {
  print_line("しおりデータを作成しています。");
  // Static, because the loop binds a reference to it or to the map's value and copies neither.
  static const BookmarkStyle default_style{};
  Toc result;
  result.reserve(toc.size());
  for (const TocEntry& entry : toc) {
    TocEntry plain{entry.level, entry.title, entry.page, {}};
    auto font = bookmark_fonts.find({entry.title, entry.page});
    const BookmarkStyle& style = font == bookmark_fonts.end() ? default_style : font->second;
    auto point = position_zooms.find(entry.page);
    // The landing point alone decides: without one the entry stays plain even if a style was
    // found, as the style travels inside the destination.
    if (point == position_zooms.end())
      result.push_back(std::move(plain));
    else
      result.push_back(make_newentry(plain, point->second, style));
  }
  return result;
}

}  // namespace brevant
