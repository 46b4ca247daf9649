#include "pdftree/m13get_fonts.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kRed{0.7, 0, 0};
const Rgb kBlue{0, 0, 0.7};

TEST(BookmarkStyle, TebrixColoursByTitle) {
  struct {
    const char* title;
    Rgb on;  // colour with the Tebrix colours on; always black when off
  } cases[] = {
      {"打_報告書.pdf_3", kRed},
      {"打_報告書.pdf", kRed},
      {"報告書.pdf_3", kBlue},
      {"報告書.pdf", kBlue},
      {"提出書類_12", kBlack},
      {"打_提出書類", kBlack},     // no ".pdf"
      {"報告書.PDF", kBlack},      // ".pdf" only in lower case
      {"資料.pdfフォルダ", kBlue},  // ".pdf" anywhere counts
      {" 打_報告書.pdf", kBlue},   // "打_" only at the very start
      {"打報告書.pdf", kBlue},
      {"", kBlack},
  };
  for (const auto& c : cases) {
    BookmarkStyle on = bookmark_style(c.title, true);
    EXPECT_EQ(on, (BookmarkStyle{c.on, false, false})) << c.title;
    BookmarkStyle off = bookmark_style(c.title, false);
    EXPECT_EQ(off, (BookmarkStyle{kBlack, false, false})) << c.title;
  }
}

TEST(BookmarkFontsOf, OneEntryPerTitleAndPage) {
  Toc toc = {{1, "提出書類_12", 1, {}},
             {2, "打_報告書.pdf_3", 1, {}},
             {3, "第1章", 2, {}},
             {2, "報告書.pdf_9", 4, {}},
             {2, "報告書.pdf_9", 4, {}},  // same title and page: one entry
             {2, "報告書.pdf_9", 5, {}}};
  BookmarkFonts fonts = bookmark_fonts_of(toc, true);
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_EQ(fonts.at({"提出書類_12", 1}).color, kBlack);
  EXPECT_EQ(fonts.at({"打_報告書.pdf_3", 1}).color, kRed);
  EXPECT_EQ(fonts.at({"第1章", 2}).color, kBlack);
  EXPECT_EQ(fonts.at({"報告書.pdf_9", 4}).color, kBlue);
  EXPECT_EQ(fonts.at({"報告書.pdf_9", 5}).color, kBlue);

  for (const auto& [key, style] : bookmark_fonts_of(toc, false))
    EXPECT_EQ(style, (BookmarkStyle{kBlack, false, false})) << key.first;
  EXPECT_TRUE(bookmark_fonts_of({}, true).empty());
}

}  // namespace
}  // namespace brevant
