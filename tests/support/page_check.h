// Pages with hand-written content streams, and what other readers see of a
// PDF: poppler's renderings (pdftoppm), word boxes (pdftotext -bbox) and
// outline (pdftohtml -xml).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace brevant::test {

struct ContentPage {
  std::string content;                     // content stream operators
  std::string mediabox = "0 0 595 842";    // PDF space
  std::string cropbox;                     // empty: none
  int rotate = 0;
  bool with_contents = true;               // false: no /Contents at all
  std::string extra;                       // more page dictionary entries
};

// Writes a PDF of the pages. Every page has the resources /F1 (Helvetica,
// WinAnsi), /F2 (Times-Roman) and /Im1, a 2 x 2 RGB image shared by all
// pages (red, green / blue, black), for "q w 0 0 h x y cm /Im1 Do Q".
void write_content_pdf(const std::string& path, const std::vector<ContentPage>& pages);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  // Mean of the three channels.
  int grey(int x, int y) const { const uint8_t* p = at(x, y); return (p[0] + p[1] + p[2]) / 3; }
};

// Page `page` (1-based) as a viewer shows it (crop box, rotation), rendered
// by poppler at `dpi`, colour, no
// anti-aliasing of vectors or text.
Picture render(const std::string& pdf, int page, int dpi = 72);

struct InkBox {
  bool any = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels; x1, y1 exclusive
};
// Bounds of the pixels whose grey value is below `threshold`.
InkBox ink_box(const Picture& pic, int threshold = 128);

// Share of pixels whose channels differ by more than `tolerance`; 1 when
// the sizes differ.
double differing_share(const Picture& a, const Picture& b, int tolerance = 40);

// The text of page `page` (1-based) as poppler's pdftotext reads it.
std::string page_text(const std::string& pdf, int page);

struct Word {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The words of page `page` (1-based) with their boxes in the page as
// displayed (poppler's pdftotext -bbox).
std::vector<Word> words(const std::string& pdf, int page);

struct OutlineItem {
  int level = 1;
  std::string title;
  int page = -1;  // 1-based; -1 when poppler gives none
  bool operator==(const OutlineItem&) const = default;
};
// The whole outline in outline order as poppler reads it (pdftohtml -xml),
// however deep it is.
std::vector<OutlineItem> poppler_outline(const std::string& pdf);

}  // namespace brevant::test
