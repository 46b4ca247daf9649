// Landing point and zoom of every page: the page fitted into a base view.
#pragma once
#include <map>

#include "engine/document.h"
#include "pdftree/m09get_whr.h"

namespace brevant {

inline constexpr int BASE_VIEW_WIDTH_MM = 330;
inline constexpr int BASE_VIEW_HEIGHT_MM = 210;
inline constexpr double ZOOM_SAFETY_MARGIN = 0.98;

struct PositionZoom {
  double x = 0;     // points from the left edge of the unrotated page
  double y = 0;     // points down from the top edge of the unrotated page
  double zoom = 0;  // 1 is 100 %
  bool operator==(const PositionZoom&) const = default;
};

// Page number (1-based) -> landing point and zoom.
using PositionZooms = std::map<int, PositionZoom>;

// Landing point and zoom for one page of the given displayed size (mm) and
// rotation. Throws ValueError for a rotation other than 0, 90, 180, 270.
PositionZoom page_position_zoom(const PageSizeRotation& page, double xra, double yra,
                                int base_view_width_mm, int base_view_height_mm);

// The same for every page of `page_info`, in page order.
PositionZooms position_zooms_of(const PageInfo& page_info, double xra, double yra,
                                int base_view_width_mm = BASE_VIEW_WIDTH_MM,
                                int base_view_height_mm = BASE_VIEW_HEIGHT_MM);

// Prints one line, reads the pages (get_pdf_page_xyr) and computes the map.
PositionZooms get_Po_Zs(const engine::Document& pdf_document, double xra, double yra,
                        int base_view_width_mm = BASE_VIEW_WIDTH_MM,
                        int base_view_height_mm = BASE_VIEW_HEIGHT_MM);

}  // namespace brevant
