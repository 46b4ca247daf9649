// Displayed size and rotation of every page.
#pragma once
#include <map>

#include "engine/document.h"

namespace brevant {

struct PageSizeRotation {
  double width_mm = 0;   // displayed width (after rotation)
  double height_mm = 0;  // displayed height (after rotation)
  int rotation = 0;      // degrees
  double user_unit = 1;  // points per unit of the page's PDF space
  bool operator==(const PageSizeRotation&) const = default;
};

// Page number (1-based) -> displayed size in millimetres (user unit
// applied), rotation and user unit.
using PageInfo = std::map<int, PageSizeRotation>;

// Reads every page's displayed size and rotation. Prints one line first.
PageInfo get_pdf_page_xyr(const engine::Document& pdf_document);

}  // namespace brevant
