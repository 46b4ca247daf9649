/*
 * Converts each page's displayed size from points to millimetres and files it under its page
 * number.
 */
#include "pdftree/m09get_whr.h"

#include "engine/page_info.h"
#include "platform/console.h"

namespace brevant {

PageInfo get_pdf_page_xyr(const engine::Document& pdf_document) {
  print_line("\u3000ページ番号をキーとして(幅, 高さ, 回転角度) のタプルを値とする辞書として取得しています。");
  PageInfo page_info;
  std::vector<engine::PageGeometry> pages = engine::all_page_geometry(pdf_document);
  int number = 0;
  for (const engine::PageGeometry& g : pages) {
    // 72 points make an inch of 25.4 mm, so 595 points give about 209.9; page_position_zoom
    // reverses this.
    double width_mm = g.width() / 72 * 25.4;
    double height_mm = g.height() / 72 * 25.4;
    page_info.emplace_hint(page_info.end(), ++number,
                           PageSizeRotation{width_mm, height_mm, g.rotation, g.user_unit});
  }
  return page_info;
}

}  // namespace brevant
