#include "prep/m46pdf_resize.h"

#include <algorithm>
#include <cctype>

#include "engine/bbox_device.h"
#include "engine/draw.h"
#include "engine/scratch_file.h"
#include "pdftree/merge_memory.h"
#include "platform/console.h"
#include "pdftree/unicode_text.h"

namespace brevant {

const std::map<std::string, std::pair<int, int>> PAGE_SIZES = {
    {"A3", {842, 1191}}, {"A4", {595, 842}}, {"A5", {420, 595}},
    {"B4", {729, 1032}}, {"B5", {516, 729}},
};

namespace {

bool is_infinite(const engine::Rect& r) {
  return r.x0 == -2147483648.0 && r.y0 == -2147483648.0 && r.x1 == 2147483520.0 &&
         r.y1 == 2147483520.0;
}
bool is_empty(const engine::Rect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

engine::Rect intersect(const engine::Rect& a, const engine::Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
          std::min(a.y1, b.y1)};
}

}  // namespace

std::pair<double, double> get_size(const PaperSize& size) {
  if (const auto* name = std::get_if<std::string>(&size)) {
    std::string key = *name;
    for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto it = PAGE_SIZES.find(key);
    if (it == PAGE_SIZES.end()) throw ValueError("'" + key + "'");
    return {it->second.first, it->second.second};
  }
  return std::get<std::pair<double, double>>(size);
}

engine::Rect get_content_rect(const engine::Document& doc, int page, double padding) {
  engine::PageGeometry geo = engine::page_geometry(doc, page);
  // The visible area with rotation 0, in the coordinates of the log.
  engine::Rect page_rect{0, 0, geo.box.width(), geo.box.height()};
  bool any = false;
  engine::Rect u;
  for (const engine::DrawBox& entry : engine::drawing_boxes(doc, page)) {
    const engine::Rect& r = entry.rect;
    if (is_empty(r) || is_infinite(r)) continue;
    engine::Rect in = intersect(r, page_rect);
    if (is_empty(in)) continue;
    if (!any) {
      u = in;
      any = true;
    } else {
      u = {std::min(u.x0, in.x0), std::min(u.y0, in.y0), std::max(u.x1, in.x1),
           std::max(u.y1, in.y1)};
    }
  }
  if (!any) return page_rect;
  return {std::max(page_rect.x0, u.x0 - padding), std::max(page_rect.y0, u.y0 - padding),
          std::min(page_rect.x1, u.x1 + padding), std::min(page_rect.y1, u.y1 + padding)};
}

ResizePageError::ResizePageError(std::int64_t page, const std::string& reason)
    : RuntimeError("結合PDFの " + std::to_string(page + 1) + " ページ目のサイズを変更できませんでした → " +
                   reason),
      page_(page),
      reason_(reason) {}

std::string resize_error_text(const ResizePageError& error, const FolderTreeTable& table) {
  for (const FolderTreeRow& row : table.rows) {
    if (!row.page_all || row.page_count <= 0) continue;
    std::int64_t first = *row.page_all;
    if (error.page() < first || error.page() >= first + row.page_count) continue;
    return unicode_text::path_text(row.full_path) + " の " +
           std::to_string(error.page() - first + 1) + " ページ目のサイズを変更できませんでした → " +
           error.reason();
  }
  return error.what();
}

namespace {

// Keeps what the resize builds in a scratch file whenever half the merge's
// interval was added to it or the process grew by that much: what grows
// here is MuPDF's caches as much as the document being built.
engine::ScratchKeeper rebuild_keeper(const ScratchPlan& plan) {
  return engine::ScratchKeeper(plan.folder, std::max<std::int64_t>(1, plan.every / 2),
                               engine::ScratchKeeper::Measure::growth);
}

}  // namespace

engine::Document normalize_rotation_doc(const engine::Document& src_doc, const ScratchPlan& plan) {
  engine::Document normalized = engine::Document::new_pdf();
  std::vector<engine::PageGeometry> pages = engine::all_page_geometry(src_doc);
  engine::ScratchKeeper keeper = rebuild_keeper(plan);
  // One drawer for all pages, across every keeping of the document in its
  // scratch file: resources the pages share are copied once.
  engine::PageDrawer drawer(normalized, src_doc);
  for (size_t i = 0; i < pages.size(); ++i) {
    const engine::PageGeometry& geo = pages[i];
    try {
      double w = geo.width(), h = geo.height();
      int index = engine::new_page(normalized, w, h);
      // The drawer shows the page as displayed (its rotation applied),
      // which is the page turned upright onto a page of rotation 0.
      drawer.show_page(index, engine::Rect{0, 0, w, h}, static_cast<int>(i));
    } catch (const std::exception& e) {
      throw ResizePageError(static_cast<std::int64_t>(i), e.what());
    }
    keeper.keep_if_due(normalized);
    print_line("page " + std::to_string(i + 1) + " rotation normalized (" +
               std::to_string(geo.rotation) + "->0)");
  }
  // What the source hides stays hidden on the redrawn pages.
  drawer.copy_layers();
  keeper.finish(normalized);
  return normalized;
}

namespace {

// Puts every page of `normalized` onto a new page of `dst`, paper size
// (base_w, base_h) in the orientation of the page's content box.
void resize_pages(const engine::Document& normalized, engine::Document& dst, double base_w,
                  double base_h, const ScratchPlan& plan) {
  engine::ScratchKeeper keeper = rebuild_keeper(plan);
  engine::PageDrawer drawer(dst, normalized);
  int count = normalized.page_count();
  for (int i = 0; i < count; ++i) {
    try {
      engine::Rect rect = get_content_rect(normalized, i, 12);
      double visual_width = rect.width(), visual_height = rect.height();
      double target_w, target_h;
      if (visual_width > visual_height) {
        target_w = std::max(base_w, base_h);
        target_h = std::min(base_w, base_h);
      } else {
        target_w = std::min(base_w, base_h);
        target_h = std::max(base_w, base_h);
      }
      double scale = std::min(target_w / visual_width, target_h / visual_height);
      double new_w = visual_width * scale, new_h = visual_height * scale;
      double x = (target_w - new_w) / 2, y = (target_h - new_h) / 2;
      engine::Rect target_rect{x, y, x + new_w, y + new_h};
      int index = engine::new_page(dst, target_w, target_h);
      drawer.show_page(index, target_rect, i, rect);
    } catch (const std::exception& e) {
      throw ResizePageError(i, e.what());
    }
    keeper.keep_if_due(dst);
    print_line("page " + std::to_string(i + 1) + " resized");
  }
  drawer.copy_layers();
  keeper.finish(dst);
}

}  // namespace

engine::Document resize_doc_auto_orientation(engine::Document src_doc, const PaperSize& size,
                                             const ScratchPlan& plan) {
  auto [base_w, base_h] = get_size(size);
  engine::Document normalized = normalize_rotation_doc(src_doc, plan);
  // The input is not read again: its memory serves the rest of the resize.
  src_doc.close();
  engine::Document dst = engine::Document::new_pdf();
  resize_pages(normalized, dst, base_w, base_h, plan);
  normalized.close();
  return dst;
}

}  // namespace brevant
