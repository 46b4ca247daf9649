// Resizing every page of a document to one paper size, in portrait or in
// landscape after the shape of each page's content.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/page_info.h"
#include "pdftree/folder_tree_table.h"
#include "pdftree/merge_memory.h"

namespace brevant {

// Paper sizes by name, (width, height) in points, always portrait.
extern const std::map<std::string, std::pair<int, int>> PAGE_SIZES;

// A paper-size name ("A4", "b5" ...) or a (width, height) pair in points.
using PaperSize = std::variant<std::string, std::pair<double, double>>;

// The (width, height) of `size`: a name is looked up in PAGE_SIZES after
// turning it to upper case (ValueError "'NAME'" when missing); a pair is
// returned unchanged.
std::pair<double, double> get_size(const PaperSize& size);

// The smallest rectangle around everything page `page` (0-based) draws inside
// its crop box, widened by `padding` on each side and clamped to the crop box;
// the whole crop box when the page draws nothing inside it. Coordinates are
// those of the page taken with rotation 0, origin at the top-left corner of
// its visible area, y downward.
engine::Rect get_content_rect(const engine::Document& doc, int page, double padding = 4);

// A page of the document being resized that could not be redrawn. Its
// text names the page by its number in that document; resize_error_text
// names the source file it came from.
class ResizePageError : public RuntimeError {
 public:
  ResizePageError(std::int64_t page, const std::string& reason);
  // 0-based index of the page in the document given to the resize.
  std::int64_t page() const { return page_; }
  // What went wrong (the engine's text).
  const std::string& reason() const { return reason_; }

 private:
  std::int64_t page_;
  std::string reason_;
};

// The text of `error` for the user: the source file (its "Full Path") and
// the page's number in that file, found through the merged table (each
// row's "Page All" and "Page Count" as the merge left them), then the
// reason: "<file> の 3 ページ目のサイズを変更できませんでした → <reason>".
// The error's own text when no row holds the page.
std::string resize_error_text(const ResizePageError& error, const FolderTreeTable& table);

// A new document whose pages all have rotation 0 and show exactly what the
// pages of `src_doc` showed (a page without content streams becomes an
// empty page of its size), with the layers of `src_doc`. Prints one line
// per page. `src_doc` is neither changed nor closed. The new document is
// kept as `plan` says while it grows. A page that cannot be redrawn throws
// ResizePageError.
engine::Document normalize_rotation_doc(const engine::Document& src_doc,
                                        const ScratchPlan& plan = {});

// A new document with every page of `src_doc` redrawn upright, cropped to its
// content box (padding 12) and scaled to fill `size` in portrait or landscape
// (a page that draws nothing fills it whole, in the orientation of its box),
// with the layers of `src_doc`. Prints the normalisation lines, then one line
// per page. The documents it builds are kept as `plan` says while they grow.
// A page that cannot be redrawn throws ResizePageError (its index is that of
// the page in `src_doc`).
engine::Document resize_doc_auto_orientation(engine::Document src_doc,
                                             const PaperSize& size = std::string("A4"),
                                             const ScratchPlan& plan = {});

}  // namespace brevant
