// The drawing-box log of a page: one entry per painting operation.
#pragma once
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/page_info.h"

namespace brevant::engine {

struct DrawBox {
  // "fill-path", "stroke-path", "fill-text", "stroke-text", "fill-shade",
  // "fill-image", "fill-imgmask" or "fill-tile"
  std::string kind;
  // Bounds of the operation, cut by the clip in force, in coordinates of
  // the page taken with rotation 0: origin at the top-left corner of the
  // visible area (media box ∩ crop box), y downward. Empty when the clip
  // hides the operation altogether.
  Rect rect;
};

// Runs the contents of page `index` (0-based; annotations are not drawn) and
// records the bounds of every painting operation in drawing order. Text
// drawn invisibly and the contents of soft masks are not recorded. The page
// itself is not changed.
std::vector<DrawBox> drawing_boxes(const Document& doc, int index);

}  // namespace brevant::engine
