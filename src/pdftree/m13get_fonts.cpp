/*
 * Derives a style from each bookmark title alone and files it under title and page for make_newtoc
 * to look up.
 */
#include "pdftree/m13get_fonts.h"

#include "platform/console.h"

namespace brevant {

BookmarkStyle bookmark_style(const std::string& title, bool apply_tebrix_colors) {
  BookmarkStyle style;  // black, not bold, not italic
  // Case-sensitive and matched anywhere, so "a.pdf_3" with a page-count suffix still gets a
  // colour.
  if (apply_tebrix_colors && title.find(".pdf") != std::string::npos) {
    if (title.starts_with("打_"))
      style.color = Rgb{0.7, 0, 0};
    else
      style.color = Rgb{0, 0, 0.7};
  }
  return style;
}

BookmarkFonts bookmark_fonts_of(const Toc& toc, bool apply_tebrix_colors) {
  BookmarkFonts fonts;
  // Entries sharing title and page fall on one key; nothing is lost, since equal titles give equal
  // styles.
  for (const TocEntry& entry : toc)
    fonts.insert_or_assign({entry.title, entry.page},
                           bookmark_style(entry.title, apply_tebrix_colors));
  return fonts;
}

BookmarkFonts get_fonts(const engine::Document& pdf_document, bool apply_tebrix_colors) {
  print_line("\u3000しおり名とページ番号をキーとしたスタイル情報を辞書形式で作成しています。");
  return bookmark_fonts_of(read_outline(pdf_document, true), apply_tebrix_colors);
}

}  // namespace brevant
