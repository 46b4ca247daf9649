/*
 * Measures each number's text first, then places it by the page's displayed width and height, so
 * numbers of any length end at the same right margin.
 */
#include "prep/m47add_pagenum.h"

#include <string>

#include "engine/page_info.h"
#include "engine/text.h"
#include "platform/console.h"

namespace brevant {

engine::Document add_page_numbers_to_doc(engine::Document doc, const PageNumberOptions& options) {
  int count = doc.page_count();
  // Returns before the options are read, so a bad font name goes unnoticed here.
  if (count == 0) return doc;
  std::vector<engine::PageGeometry> pages = engine::all_page_geometry(doc);
  engine::TextStyle style;
  style.fontname = options.fontname;
  style.fontsize = options.font_size;
  style.fill = Rgb{options.fill[0], options.fill[1], options.fill[2]};
  style.fill_opacity = options.fill_opacity;
  engine::PageTextWriter writer(doc);
  for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
    int n = options.start_number + i;
    std::string text = std::to_string(n);
    double text_width = engine::text_length(text, style.fontname, style.fontsize);
    // Width 595, margin 30 and text 110 wide give x = 455, ending at 565.
    double x = pages[i].width() - options.margin_right - text_width;
    double y = pages[i].height() - options.margin_bottom;
    writer.insert_text(i, Point{x, y}, text, style);
    // Logs the stamped number, not the page's position.
    print_line("page " + std::to_string(n) + " added");
  }
  return doc;
}

}  // namespace brevant
