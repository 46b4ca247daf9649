#include "pdftree/m22add_child_toc.h"

#include "engine/outline.h"

namespace brevant {

engine::Document add_children_to_existing_toc(engine::Document doc, const TocDict& toc_dict) {
  const Toc toc = read_outline(doc);
  const int page_count = doc.page_count();
  Toc out;
  out.reserve(toc.size());
  for (const TocEntry& e : toc) {
    out.push_back(TocEntry{e.level, e.title, e.page, {}});
    const Toc* children = toc_dict.find(e.page, e.title);
    if (!children) continue;
    for (const TocEntry& c : *children) {
      // A source bookmark that led nowhere in its file leads to the file's
      // first page; a page past the end of the document (the file has
      // changed since the merge) to the last page.
      int page = c.page < 1 ? e.page : e.page + c.page - 1;
      if (page > page_count) page = page_count;
      out.push_back(TocEntry{e.level + c.level, c.title, page, {}});
    }
  }
  write_outline(doc, out, 1);
  return doc;
}

}  // namespace brevant
