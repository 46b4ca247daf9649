/*
 * Reads styles, landing points and outline from the document, joins them and writes the outline
 * back.
 */
#include "pdftree/m10set_newtoc.h"

#include "engine/outline.h"
#include "pdftree/m07make_toc.h"
#include "pdftree/m13get_fonts.h"

namespace brevant {

engine::Document set_newtoc(engine::Document doc, double xratio, double yratio, int collapse,
                            int base_view_width_mm, int base_view_height_mm,
                            bool apply_tebrix_bookmark_colors) {
  // Styles are keyed by title and page, so the outline must not change between this call and the
  // read_outline below.
  BookmarkFonts bookmark_fonts = get_fonts(doc, apply_tebrix_bookmark_colors);
  PositionZooms position_zooms =
      get_Po_Zs(doc, xratio, yratio, base_view_width_mm, base_view_height_mm);
  Toc toc = read_outline(doc, true);
  Toc newtoc = make_newtoc(toc, position_zooms, bookmark_fonts);
  write_outline(doc, newtoc, collapse);
  return doc;
}

}  // namespace brevant
