#include "pdftree/m11add_number_bookmarks.h"

#include <string>
#include <vector>

namespace brevant {

Toc toc_with_page_counts(const Toc& toc, int page_count) {
  const std::size_t n = toc.size();
  // next[i]: page of the first later entry whose level is at most that of
  // entry i, or page_count + 1 when there is none. One pass from the end
  // with a stack of entries whose levels rise towards the top.
  std::vector<long long> next(n);
  std::vector<std::size_t> stack;
  for (std::size_t k = n; k-- > 0;) {
    while (!stack.empty() && toc[stack.back()].level > toc[k].level) stack.pop_back();
    next[k] = stack.empty() ? static_cast<long long>(page_count) + 1 : toc[stack.back()].page;
    stack.push_back(k);
  }
  Toc out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    long long page_diff = next[k] - toc[k].page;
    out.push_back(TocEntry{toc[k].level, toc[k].title + "_" + std::to_string(page_diff),
                           toc[k].page, {}});
  }
  return out;
}

engine::Document add_page_number_to_bookmarks(engine::Document doc) {
  Toc toc = toc_with_page_counts(read_outline(doc, true), doc.page_count());
  write_outline(doc, toc);
  return doc;
}

}  // namespace brevant
