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

// One frame serves every step that places something on a page (page
// numbers, resizing, landing points): the page as displayed, rotation and
// user unit applied, origin at its top-left corner, y down, in points.
struct PageGeometry {
  Rect mediabox;  // /MediaBox in PDF space (inherited)
  Rect cropbox;   // /CropBox in PDF space, defaulting to the media box
  Rect box;       // media box ∩ crop box in PDF space: what a viewer shows
  // /Rotate (inherited) reduced into 0..359 (-90 is 270, 450 is 90); a value
  // that is not a multiple of 90 counts as 0.
  int rotation = 0;
  // /UserUnit: points per unit of PDF space (1 unless a positive number).
  double user_unit = 1;
  // Displayed size (after rotation) in points.
  double width() const { return ((rotation % 180) ? box.height() : box.width()) * user_unit; }
  double height() const { return ((rotation % 180) ? box.width() : box.height()) * user_unit; }
};

// Geometry of every page, in page order (one walk of the page tree).
std::vector<PageGeometry> all_page_geometry(const Document& doc);
// Geometry of one page (0-based index).
PageGeometry page_geometry(const Document& doc, int index);
// Sets /Rotate of one page (0-based index).
void set_page_rotation(Document& doc, int index, int rotation);

// The map from PDF space to the displayed frame of a page with geometry `g`.
fz_matrix display_transform(const PageGeometry& g);

// Geometry of one page object; calls MuPDF, so runs inside guarded().
PageGeometry geometry_of_page(fz_context* c, pdf_obj* page);

// The page objects in page order (borrowed pointers, valid while the page
// tree is not changed).
std::vector<pdf_obj*> page_objects(const Document& doc);

// Page-writing helpers for the engine layer. They call MuPDF directly and
// must run inside guarded(); they create no C++ objects that a MuPDF error
// could skip.
namespace pagewrite {

// Appends `len` bytes of content operators as a new content stream drawn
// after everything the page draws. Existing contents are first enclosed in
// "q" ... "Q" so that graphics state they leave behind does not reach the
// new stream.
void append_contents(fz_context* c, pdf_document* doc, pdf_obj* page, const char* data, size_t len);

// The resource dictionary the page uses (an inherited one included), made on
// the page when it has none. Borrowed.
pdf_obj* resources(fz_context* c, pdf_document* doc, pdf_obj* page);

// The sub-dictionary `kind` (Font, XObject, ExtGState ...) of `res`, made
// when missing. Borrowed.
pdf_obj* resource_dict(fz_context* c, pdf_document* doc, pdf_obj* res, pdf_obj* kind);

// Writes "<prefix><n>" into `out`, the smallest n >= 0 for which `dict` has
// no entry of that name.
void unused_name(fz_context* c, pdf_obj* dict, const char* prefix, char* out, size_t out_len);

}  // namespace pagewrite

}  // namespace brevant::engine
