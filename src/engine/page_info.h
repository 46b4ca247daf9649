// Page boxes and rotation, read without loading the page tree per page.
#pragma once
#include <vector>

#include "engine/document.h"

namespace brevant::engine {

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

struct PageGeometry {
  Rect mediabox;  // /MediaBox in PDF space (inherited)
  Rect cropbox;   // /CropBox in PDF space, defaulting to the media box
  Rect box;       // media box ∩ crop box in PDF space: what a viewer shows
  int rotation = 0;  // /Rotate (inherited), normalised to 0, 90, 180 or 270
  // Displayed size (after rotation) in points.
  double width() const { return (rotation % 180) ? box.height() : box.width(); }
  double height() const { return (rotation % 180) ? box.width() : box.height(); }
};

// Geometry of every page, in page order (one walk of the page tree).
std::vector<PageGeometry> all_page_geometry(const Document& doc);
// Geometry of one page (0-based index).
PageGeometry page_geometry(const Document& doc, int index);
// Sets /Rotate of one page (0-based index).
void set_page_rotation(Document& doc, int index, int rotation);

// The page objects in page order (borrowed pointers, valid while the page
// tree is not changed).
std::vector<pdf_obj*> page_objects(const Document& doc);

}  // namespace brevant::engine
