/*
 * Adds folder bookmarks to a document one at a time, reading the whole outline back and writing it
 * again for each.
 */
#include "support/bookmark_reference.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/outline.h"

namespace brevant::test {

engine::Document one_write_per_bookmark(const FolderTreeTable& df, int n, engine::Document doc) {
  std::vector<std::optional<std::string>> last(n);
  for (const auto& r : df.rows) {
    if (r.page_count == 0 || !r.page_all || *r.page_all < 0 || *r.page_all >= doc.page_count())
      continue;
    bool pre = false;
    for (int k = 1; k <= n; ++k) {
      const auto& t = r.levels[k - 1];
      // A title written at one level forces the next level out again even when unchanged: rows A/x
      // and B/x give x under both.
      if ((pre || t != last[k - 1]) && t && !t->empty()) {
        Toc toc = read_outline(doc);
        // page_all counts pages from zero, the outline from one.
        toc.push_back(TocEntry{k, *t, static_cast<int>(*r.page_all + 1), 0.0});
        write_outline(doc, toc, 1);
        last[k - 1] = t;
        pre = true;
      } else {
        pre = false;
      }
    }
  }
  return doc;
}

}  // namespace brevant::test
