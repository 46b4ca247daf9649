#include "pdftree/m15bookmark_title_cleanup.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(PdfExtensionRemoval, Titles) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"報告書.pdf", "報告書"},
      {"報告書.PDF", "報告書"},
      {"報告書.Pdf", "報告書"},
      {"報告書.pdf_12", "報告書_12"},
      {"打_報告書.pdf_3", "打_報告書_3"},
      {"報告書.pdf_-2", "報告書.pdf_-2"},  // negative count keeps it
      {"報告書.pdf_", "報告書.pdf_"},
      {"報告書.pdf_3a", "報告書.pdf_3a"},
      {"a.pdf.pdf", "a.pdf"},
      {"報告.pdf抜粋", "報告.pdf抜粋"},
      {".pdf", ""},
      {"提出書類_12", "提出書類_12"},
      {"報告書.pdf_１２", "報告書_１２"},  // full-width digits
      {"報告書.pdf_٣", "報告書_٣"},
      {"報告書.pdf_²", "報告書.pdf_²"},    // a superscript is no decimal digit
      {"報告書.pdf\n", "報告書\n"},        // end of title before a final line feed
      {"報告書.pdf_3\n", "報告書_3\n"},
      {"報告書.pdf\n\n", "報告書.pdf\n\n"},
      {"報告書.pdf\r", "報告書.pdf\r"},
      {"報告書.pdf\u2028", "報告書.pdf\u2028"},
      {"報告書pdf", "報告書pdf"},
      {"報告書.ｐｄｆ", "報告書.ｐｄｆ"},  // full-width letters are other letters
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_pdf_extension(c.in), c.out) << c.in;
}

TEST(PdfExtensionRemoval, OutlineKeepsEverythingButTheTitle) {
  DestinationDict d;
  d.kind = DestinationDict::Kind::GoTo;
  d.page = 2;
  d.to = Point{0, 842};
  d.zoom = 0.98;
  d.color = Rgb{0.7, 0, 0};
  d.bold = true;
  Toc toc = {{1, "打_報告書.pdf_3", 2, d}, {2, "第1章", 3, 36.0}, {1, "x.PDF", -1, {}}};
  Toc out = toc_without_pdf_extension(toc);
  Toc expected = toc;
  expected[0].title = "打_報告書_3";
  expected[2].title = "x";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace brevant
