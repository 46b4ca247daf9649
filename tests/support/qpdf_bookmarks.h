// Bookmarks of a saved PDF as qpdf reads them: a second reader for checking
// what the outline steps wrote (destination, colour, style, open state).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace brevant::test {

struct QpdfBookmark {
  int level = 1;
  std::string title;
  int page = -1;                     // 1-based; -1 without destination
  std::optional<std::string> kind;   // "/XYZ", ...
  std::vector<double> numbers;       // the destination's numbers (left, top, zoom)
  std::optional<std::vector<double>> color;  // /C
  std::optional<double> flags;       // /F
  std::optional<double> count;       // /Count
};

// All bookmarks of the file in outline order.
std::vector<QpdfBookmark> qpdf_bookmarks(const std::string& path);

}  // namespace brevant::test
