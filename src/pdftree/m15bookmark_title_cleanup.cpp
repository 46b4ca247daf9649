/*
 * Strips the extension from bookmark titles while the rest of each entry passes through.
 */
#include "pdftree/m15bookmark_title_cleanup.h"

#include "pdftree/unicode_text.h"

namespace brevant {

std::string remove_pdf_extension(const std::string& title) {
  // The lookahead leaves the suffix in place: "a.PDF_12" becomes "a_12", while "a.pdf.txt" stays.
  static const unicode_text::Pattern pdf_extension(u"\\.pdf(?=(_\\d+)?$)", true);
  return pdf_extension.replace_all(title, u"");
}

Toc toc_without_pdf_extension(const Toc& toc) {
  Toc out = toc;
  for (TocEntry& entry : out) entry.title = remove_pdf_extension(entry.title);
  return out;
}

engine::Document remove_pdf_extension_from_bookmarks(engine::Document doc, int collapse) {
  Toc toc = toc_without_pdf_extension(read_outline(doc, false));
  write_outline(doc, toc, collapse);
  return doc;
}

}  // namespace brevant
