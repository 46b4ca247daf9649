// Keywords of page numbering, as the options window hands them over.
#pragma once
#include <string>

namespace brevant {

struct PageNumberOptions {
  int start_number = 1;          // 1..9999
  int font_size = 100;           // 1..300
  int margin_right = 30;         // 0..1000
  int margin_bottom = 25;        // 0..1000
  std::string fontname = "helv"; // "helv", "cour" or "tiro"
  double fill[3] = {1, 0, 0};    // red, green, blue: each 0 or 1
  double fill_opacity = 0.2;     // 0.05..1.0
  bool operator==(const PageNumberOptions&) const = default;
};

}  // namespace brevant
