/*
 * Checks how a trailing ".pdf" is taken off bookmark titles: on single strings, on a table of
 * contents in memory, and on the outline of a document. The document test runs set_newtoc first,
 * because the colours it sets depend on ".pdf" still standing in the titles, and removes the
 * extension afterwards. It then compares the outline before and after, with read_outline and
 * through qpdf on saved files, so a lost destination, colour or open state shows up.
 */
#include "pdftree/m15bookmark_title_cleanup.h"

#include <gtest/gtest.h>

#include "engine/outline.h"
#include "pdftree/m10set_newtoc.h"
#include "platform/console.h"
#include "support/fixtures.h"
#include "support/qpdf_bookmarks.h"

namespace brevant {
namespace {

// The extension goes from the end of a title or from just before a closing "_" and decimal digits,
// and at most once: "a.pdf.pdf" gives "a.pdf", "報告書.pdf_12" gives "報告書_12". A title that is
// nothing but ".pdf" does become empty.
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
  // The entries differ in their fourth item (a full destination, a bare number, nothing), so
  // comparing whole tables catches a rewrite that drops or converts one.
  Toc toc = {{1, "打_報告書.pdf_3", 2, d}, {2, "第1章", 3, 36.0}, {1, "x.PDF", -1, {}}};
  Toc out = toc_without_pdf_extension(toc);
  Toc expected = toc;
  expected[0].title = "打_報告書_3";
  expected[2].title = "x";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace brevant

// The document step, after the destinations are set, checked through a
// second reader.

namespace brevant {
namespace {

TEST(PdfExtensionRemovalInDocument, DestinationsColoursAndOpenLevelSurvive) {
  test::TempDir dir;
  test::make_pdf(dir / "in.pdf", {{595, 842, 0}, {842, 595, 0}, {595, 842, 90}});
  engine::Document doc = engine::Document::open(dir / "in.pdf");
  write_outline(doc, {{1, "提出書類_3", 1, {}},
                      {2, "打_報告書.pdf_1", 1, {}},
                      {3, "第1章", 1, {}},
                      {2, "報告書.PDF_2", 2, {}},
                      {2, "図.pdf_-2", 3, {}},
                      {1, "外部.pdf", -1, {}}});
  {
    CapturedOutput quiet;
    doc = set_newtoc(std::move(doc), 1.0, 1.0, 2, 330, 210, true);
  }
  // The qpdf helper reads files, so the state before the removal has to be saved here, while the
  // old titles are still in the document.
  doc.save(dir / "before.pdf", SaveOptions{});
  const Toc before = read_outline(doc, false);

  std::string printed;
  {
    CapturedOutput out;
    // The level repeats the 2 given to set_newtoc, since the open and closed states must come
    // through unchanged.
    doc = remove_pdf_extension_from_bookmarks(std::move(doc), 2);
    printed = out.text();
  }
  EXPECT_EQ(printed, "");

  // Our reader: only the titles changed.
  Toc after = read_outline(doc, false);
  // Entry 4, "図.pdf_-2", is left as it is: a negative count keeps the extension.
  Toc expected = before;
  expected[1].title = "打_報告書_1";
  expected[3].title = "報告書_2";
  expected[5].title = "外部";
  EXPECT_EQ(after, expected);

  // Second reader, after a save and a reopen: same destinations, colours
  // and open states as before the step.
  doc.save(dir / "after.pdf", SaveOptions{});
  auto old_items = test::qpdf_bookmarks(dir / "before.pdf");
  auto new_items = test::qpdf_bookmarks(dir / "after.pdf");
  ASSERT_EQ(new_items.size(), old_items.size());
  const char* titles[] = {"提出書類_3", "打_報告書_1", "第1章", "報告書_2", "図.pdf_-2", "外部"};
  for (size_t i = 0; i < new_items.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    EXPECT_EQ(new_items[i].title, titles[i]);
    EXPECT_EQ(new_items[i].level, old_items[i].level);
    EXPECT_EQ(new_items[i].page, old_items[i].page);
    EXPECT_EQ(new_items[i].kind, old_items[i].kind);
    EXPECT_EQ(new_items[i].numbers, old_items[i].numbers);
    EXPECT_EQ(new_items[i].color, old_items[i].color);
    EXPECT_EQ(new_items[i].flags, old_items[i].flags);
    EXPECT_EQ(new_items[i].count.has_value(), old_items[i].count.has_value());
    // In a PDF the sign of /Count tells open (positive) from closed (negative), so the sign is
    // compared and not the number itself.
    if (new_items[i].count && old_items[i].count) {
      EXPECT_EQ(*new_items[i].count > 0, *old_items[i].count > 0);
    }
  }
  EXPECT_EQ(new_items[1].color, (std::vector<double>{0.7, 0, 0}));
  EXPECT_EQ(new_items[3].color, (std::vector<double>{0, 0, 0}));  // ".PDF" was black
  EXPECT_EQ(new_items[4].color, (std::vector<double>{0, 0, 0.7}));
  EXPECT_GT(new_items[0].count.value_or(0), 0);   // level 1 with children: open
  EXPECT_LT(new_items[1].count.value_or(0), 0);   // level 2 with children: closed
  // The numbers of an /XYZ destination are left, top and zoom. On a page turned by 90 degrees the
  // displayed top-left corner is the unturned bottom-left one, so top is 0 here, not 842.
  ASSERT_EQ(new_items[4].numbers.size(), 3u);
  EXPECT_NEAR(new_items[4].numbers[1], 0, 1e-3);  // turned page: displayed top-left
}

TEST(PdfExtensionRemovalInDocument, EmptyOutlineStaysEmpty) {
  engine::Document doc = engine::Document::new_pdf();
  doc = remove_pdf_extension_from_bookmarks(std::move(doc), 99);
  EXPECT_TRUE(read_outline(doc).empty());
}

}  // namespace
}  // namespace brevant
