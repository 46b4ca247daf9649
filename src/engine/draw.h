// New pages, and drawing a page of one document into a rectangle of a page
// of another.
#pragma once
#include <optional>
#include <vector>

#include "engine/document.h"
#include "engine/object_copier.h"
#include "engine/page_info.h"

namespace brevant::engine {

// Appends a page with media box (0, 0, width, height), rotation 0 and no
// content; returns its 0-based index.
int new_page(Document& doc, double width, double height);

// Draws pages of `source` onto pages of `target`. One drawer copies the
// resources that several source pages share (fonts, images) only once,
// also when `target` is kept in a scratch file and opened again from there
// between two calls (the Document object stays the same; its objects keep
// their numbers). Both documents must outlive the drawer; `target` may get
// new pages from new_page between calls.
class PageDrawer {
 public:
  PageDrawer(Document& target, const Document& source);
  ~PageDrawer();
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  // Draws source page `source_page` into `target_rect` (displayed
  // coordinates of target page `target_page`: top-left origin, y down) in
  // front of what that page already shows. The source area is the source
  // page as displayed (its rotation and user unit applied), cut to `clip`
  // (in the same displayed coordinates of the source page) when given; it
  // is turned by `angle` degrees counter-clockwise, scaled without
  // distortion to the largest size that fits `target_rect` and centred
  // there. Nothing outside the source area is shown; the source's
  // annotations are not drawn. A source page without content streams
  // draws nothing, like one whose content is empty.
  //
  // Throws ValueError when the source area is empty.
  void show_page(int target_page, const Rect& target_rect, int source_page,
                 const std::optional<Rect>& clip = std::nullopt, double angle = 0);

  // Gives the target the source's optional content (its layers and their
  // default states), so that what the source hides stays hidden on the
  // pages drawn from it. Replaces what the target had; nothing when the
  // source has none.
  void copy_layers();

 private:
  Document& target_;
  pdf_document* source_;
  ObjectCopier copier_;
  std::vector<pdf_obj*> source_pages_;  // kept references
};

// One drawing with a drawer of its own.
void show_page(Document& target, int target_page, const Rect& target_rect, const Document& source,
               int source_page, const std::optional<Rect>& clip = std::nullopt, double angle = 0);

}  // namespace brevant::engine
