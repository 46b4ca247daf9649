/*
 * Builds outline entries with an empty last field, and joins an outline's levels, titles and pages
 * into one line.
 */
#include "support/toc_entries.h"

namespace brevant::test {

TocEntry E(int level, std::string title, int page) { return TocEntry{level, std::move(title), page, {}}; }

std::string describe(const Toc& toc) {
  std::string s;
  for (const auto& e : toc)
    s += "(" + std::to_string(e.level) + "," + e.title + "," + std::to_string(e.page) + ") ";
  return s;
}

}  // namespace brevant::test
