#include "pdftree/m08get_Po_Zs.h"

#include <algorithm>

#include "engine/errors.h"
#include "platform/console.h"

namespace brevant {

PositionZoom page_position_zoom(const PageSizeRotation& page, double xra, double yra,
                                int base_view_width_mm, int base_view_height_mm) {
  const double w = page.width_mm;
  const double h = page.height_mm;
  double zoom = std::min(base_view_width_mm / w * xra, base_view_height_mm / h * yra) *
                ZOOM_SAFETY_MARGIN;
  // The zoom fits the page as shown; the point is given on the unrotated
  // page in units of its PDF space (x from its left edge, y down from its
  // top edge), each case the corner that the viewer shows at the top left
  // once the page is turned.
  double width_pt = w / 25.4 * 72 / page.user_unit;
  double height_pt = h / 25.4 * 72 / page.user_unit;
  double x = 0, y = 0;
  switch (page.rotation) {
    case 0:
      break;
    case 90:  // turned clockwise: the unrotated bottom-left corner
      y = width_pt;
      break;
    case 180:  // the unrotated bottom-right corner
      x = width_pt;
      y = height_pt;
      break;
    case 270:  // the unrotated top-right corner
      x = height_pt;
      break;
    default:
      throw ValueError("Invalid rotation value. Expected 0, 90, 180, or 270.");
  }
  return PositionZoom{x, y, zoom};
}

PositionZooms position_zooms_of(const PageInfo& page_info, double xra, double yra,
                                int base_view_width_mm, int base_view_height_mm) {
  PositionZooms points;
  for (const auto& [number, page] : page_info) {
    points.emplace_hint(points.end(), number,
                        page_position_zoom(page, xra, yra, base_view_width_mm,
                                           base_view_height_mm));
  }
  return points;
}

PositionZooms get_Po_Zs(const engine::Document& pdf_document, double xra, double yra,
                        int base_view_width_mm, int base_view_height_mm) {
  print_line(
      "\u3000ページ番号をキーとしてズームする座標X,yとズーム倍率) のタプルを値とする辞書として取得しています。");
  PageInfo page_info = get_pdf_page_xyr(pdf_document);
  return position_zooms_of(page_info, xra, yra, base_view_width_mm, base_view_height_mm);
}

}  // namespace brevant
