#include "pdftree/m03make_bookmark.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/outline.h"

namespace brevant {

// Bookmarks are collected and the outline is written once. The result is the
// outline that appending one entry at a time (read, append, write) would
// give: the entries already there and every new one in the simple form,
// except the last new entry, which keeps its landing distance 0.
engine::Document add_bookmarks_to_pdf(const FolderTreeTable& df, int max_levels,
                                      engine::Document doc) {
  const int n_levels = max_levels > 0 ? max_levels : 0;
  const int page_count = doc.page_count();
  Toc toc;            // filled lazily: the outline read, then the new entries
  bool read = false;
  size_t added = 0;
  std::vector<std::optional<std::string>> last_bookmarks(n_levels);

  for (const FolderTreeRow& row : df.rows) {
    if (row.page_count == 0 || !row.page_all) continue;
    const std::int64_t page_index = *row.page_all;
    if (page_index < 0 || page_index >= page_count) continue;
    bool preleveladd = false;
    for (int k = 1; k <= n_levels; ++k) {
      const std::optional<std::string> cell =
          static_cast<size_t>(k - 1) < row.levels.size() ? row.levels[k - 1]
                                                         : std::optional<std::string>("");
      const bool makes = (preleveladd || cell != last_bookmarks[k - 1]) && cell && !cell->empty();
      if (!makes) {
        preleveladd = false;
        continue;
      }
      if (!read) {
        toc = read_outline(doc);
        read = true;
      }
      // The one check an appended entry can fail: its level against the
      // entry before it. Write what came before, then let the write report
      // the fault in its own words.
      const bool fits = toc.empty() ? k == 1 : k <= toc.back().level + 1;
      if (!fits) {
        if (added > 0) {
          toc.back().extra = 0.0;
          write_outline(doc, toc, 1);
          toc.back().extra = std::monostate{};
        }
        toc.push_back(TocEntry{k, *cell, static_cast<int>(page_index + 1), 0.0});
        write_outline(doc, toc, 1);  // throws
      }
      toc.push_back(TocEntry{k, *cell, static_cast<int>(page_index + 1), {}});
      ++added;
      last_bookmarks[k - 1] = cell;
      preleveladd = true;
    }
  }
  if (added > 0) {
    toc.back().extra = 0.0;
    write_outline(doc, toc, 1);
  }
  return doc;
}

}  // namespace brevant
