// Measuring and writing one line of text in the standard fonts "helv"
// (Helvetica), "cour" (Courier) and "tiro" (Times-Roman).
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document.h"
#include "engine/outline.h"

namespace brevant::engine {

// Advance width of `text` (UTF-8) in font `fontname` (short name, any case)
// at `fontsize` points. Throws ValueError "Font '<name>' is unsupported".
double text_length(std::string_view text, const std::string& fontname, double fontsize);

struct TextStyle {
  std::string fontname = "helv";
  double fontsize = 11;
  Rgb fill{0, 0, 0};
  double fill_opacity = 1;  // 0 invisible .. 1 opaque
};

// Writes text onto the pages of one document; shares the font and
// transparency objects among the pages it writes to.
class PageTextWriter {
 public:
  explicit PageTextWriter(Document& doc);
  ~PageTextWriter();
  PageTextWriter(const PageTextWriter&) = delete;
  PageTextWriter& operator=(const PageTextWriter&) = delete;

  // Writes `text` as one line of real text whose baseline starts at `pos`
  // in displayed coordinates of page `page` (top-left origin of the page as
  // a viewer shows it, y down). On a rotated page the line is turned with
  // the page so that it reads left to right on screen. Drawn in front of the
  // page's content, filled, not stroked. Characters outside Latin-1 are
  // written as "?".
  void insert_text(int page, Point pos, std::string_view text, const TextStyle& style);

 private:
  pdf_document* doc_;
  std::vector<pdf_obj*> pages_;               // kept references
  std::map<std::string, pdf_obj*> fonts_;     // short name -> font dict
  std::map<double, pdf_obj*> alpha_states_;   // opacity -> ExtGState
};

// One insertion with a writer of its own.
void insert_text(Document& doc, int page, Point pos, std::string_view text, const TextStyle& style);

}  // namespace brevant::engine
