/*
 * Checks page numbers stamped at the bottom right of each page, by reading words and ink back from
 * the saved file. The helper numbered() takes a list of pages through writing, opening, stamping
 * and saving, and the tests then look at out.pdf in the same folder. Positions are judged in the
 * page as displayed, after rotation and crop: the text ends at the right margin and its baseline
 * stands at the bottom margin. Widths come from the fonts' fixed digit widths times the font size.
 */
#include <gtest/gtest.h>

#include "engine/draw.h"
#include "engine/page_info.h"
#include "platform/console.h"
#include "prep/m46pdf_resize.h"
#include "prep/m47add_pagenum.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::ContentPage;
using brevant::test::TempDir;

namespace {

// Black at full opacity makes the digits easy to find in a rendered picture. The margins of 30 and
// 25 are the numbers the expected positions below are built from.
PageNumberOptions options(const std::string& font, int size, int start = 1) {
  PageNumberOptions o;
  o.start_number = start;
  o.font_size = size;
  o.margin_right = 30;
  o.margin_bottom = 25;
  o.fontname = font;
  o.fill[0] = o.fill[1] = o.fill[2] = 0;
  o.fill_opacity = 1;
  return o;
}

// Leaves the result both in out.pdf and in the returned document. The printed lines are captured
// in any case and handed over only when a target is given.
Document numbered(const TempDir& dir, const std::vector<ContentPage>& pages,
                  const PageNumberOptions& o, std::string* printed = nullptr) {
  test::write_content_pdf(dir / "in.pdf", pages);
  Document doc = Document::open(dir / "in.pdf");
  CapturedOutput out;
  doc = add_page_numbers_to_doc(std::move(doc), o);
  if (printed) *printed = out.text();
  doc.save(dir / "out.pdf", SaveOptions{});
  return doc;
}

}  // namespace

TEST(PageNumbers, HelveticaOneAtSizeHundredEndsThirtyPointsFromTheRightEdge) {
  TempDir dir;
  std::string printed;
  numbered(dir, {ContentPage{""}}, options("helv", 100), &printed);
  EXPECT_EQ(printed, "page 1 added\n");
  auto found = test::words(dir / "out.pdf", 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "1");
  // A Helvetica digit is 0.556 em wide, so at size 100 it takes 55.6 points: 595 - 30 - 55.6 =
  // 509.4.
  EXPECT_NEAR(found[0].x0, 509.4, 0.05);
  EXPECT_NEAR(found[0].x1, 565, 0.05);
  // The digit stands on the baseline 25 points above the bottom edge.
  test::InkBox ink = test::ink_box(test::render(dir / "out.pdf", 1, 72));
  ASSERT_TRUE(ink.any);
  EXPECT_NEAR(ink.y1, 817, 1);
  // The digit must rise at least 60 points above its baseline at 842 - 25 = 817, so a number set
  // much too small would be noticed.
  EXPECT_LT(ink.y0, 817 - 60);
  EXPECT_GT(ink.x0, 509);
  EXPECT_LT(ink.x1, 565);
}

TEST(PageNumbers, DigitWidthsOfTheThreeFonts) {
  struct Case {
    const char* font;
    int first;
    int pages;
    // expected width of each stamped number
    std::vector<double> widths;
  };
  // Starting at 9 or 99 makes the second page's number one digit longer. At size 20 a digit takes
  // 11.12, 12 and 10 points, so "99" in Courier is 24 wide and "100" is 36. The right end must
  // stay put while the left end moves.
  std::vector<Case> cases = {
      {"helv", 9, 2, {11.12, 22.24}},
      {"cour", 99, 2, {24, 36}},
      {"tiro", 9, 2, {10, 20}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    numbered(dir, std::vector<ContentPage>(c.pages, ContentPage{""}), options(c.font, 20, c.first));
    for (int i = 0; i < c.pages; ++i) {
      auto found = test::words(dir / "out.pdf", i + 1);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].text, std::to_string(c.first + i));
      EXPECT_NEAR(found[0].x1, 595 - 30, 0.05);  // every number ends at the margin
      EXPECT_NEAR(found[0].x1 - found[0].x0, c.widths[i], 0.05);
    }
  }
}

TEST(PageNumbers, StandUprightAtTheBottomRightOfEveryRotatedPage) {
  TempDir dir;
  std::vector<ContentPage> pages;
  // 45 and 135 are no multiples of 90 and count as 0 (as poppler shows them).
  for (int r : {0, 90, 180, 270, 45, 135, -90})
    pages.push_back(ContentPage{"", "0 0 595 842", "", r});
  // The crop box is 360 x 640, shown turned as 640 x 360. Its number 12 is 24 points wide, so it
  // runs from 586 to 610 with its baseline 335 from the top. Measuring from the media box would
  // miss this place.
  pages.push_back(ContentPage{"", "0 0 595 842", "40 60 400 700", 90});
  std::string printed;
  numbered(dir, pages, options("cour", 20, 5), &printed);
  std::string lines;
  // Numbering starts at 5, so the eight pages get 5 to 12 and the last three need two digits. The
  // printed lines name the stamped number, not the position in the file.
  for (size_t i = 0; i < pages.size(); ++i) lines += "page " + std::to_string(5 + i) + " added\n";
  EXPECT_EQ(printed, lines);
  Document out = Document::open(dir / "out.pdf");
  auto geo = engine::all_page_geometry(out);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("rotation " + std::to_string(pages[i].rotate));
    // Width and height are those of the page as displayed, so the same formulas hold for turned
    // and upright pages.
    double w = geo[i].width(), h = geo[i].height();
    auto found = test::words(dir / "out.pdf", static_cast<int>(i + 1));
    ASSERT_EQ(found.size(), 1u);
    const std::string number = std::to_string(5 + i);
    const double text_width = 12.0 * number.size();  // Courier digits at 20
    EXPECT_EQ(found[0].text, number);
    EXPECT_NEAR(found[0].x0, w - 30 - text_width, 0.05);
    EXPECT_NEAR(found[0].x1, w - 30, 0.05);
    // Upright: glyphs rise above the baseline at h - 25 on screen.
    test::InkBox ink = test::ink_box(test::render(dir / "out.pdf", static_cast<int>(i + 1), 72));
    ASSERT_TRUE(ink.any);
    EXPECT_NEAR(ink.y1, h - 25, 1.5);
    EXPECT_GT(h - 25 - ink.y0, 10);  // digit height, about 0.75 em
    EXPECT_LT(h - 25 - ink.y0, 18);
    EXPECT_GE(ink.x0, w - 30 - text_width - 1);
    EXPECT_LE(ink.x1, w - 30 + 1);
  }
}

TEST(PageNumbers, OnAPageWithAUserUnitTheNumberKeepsItsMarginsAndSizeInPoints) {
  // The number is placed in the displayed frame, where a unit of PDF space
  // measures `unit` points. poppler leaves the unit out, so in what it reads
  // margins and size appear divided by the unit.
  struct Case {
    // With unit 2 and no rotation the number ends at 595 - 15 = 580, is 27.8 wide and stands at
    // 842 - 12.5 = 829.5. With unit 3 turned by 270 it ends at 842 - 10 = 832.
    double unit;
    int rotate;
  } cases[] = {{2, 0}, {2, 90}, {0.5, 0}, {3, 270}};
  for (const Case& c : cases) {
    SCOPED_TRACE("unit " + std::to_string(c.unit) + " rotate " + std::to_string(c.rotate));
    TempDir dir;
    ContentPage page{"", "0 0 595 842", "", c.rotate};
    page.extra = "/UserUnit " + std::to_string(c.unit);
    numbered(dir, {page}, options("helv", 100));
    const bool turned = c.rotate % 180 != 0;
    const double w = turned ? 842 : 595, h = turned ? 595 : 842;  // poppler's frame
    auto found = test::words(dir / "out.pdf", 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "1");
    EXPECT_NEAR(found[0].x1, w - 30 / c.unit, 0.05);
    EXPECT_NEAR(found[0].x1 - found[0].x0, 55.6 / c.unit, 0.05);
    test::InkBox ink = test::ink_box(test::render(dir / "out.pdf", 1, 72));
    ASSERT_TRUE(ink.any);
    EXPECT_NEAR(ink.y1, h - 25 / c.unit, 1.5);  // upright on the baseline
    EXPECT_GT(h - 25 / c.unit - ink.y0, 60 / c.unit);
  }
}

TEST(PageNumbers, TranslucentRedLetsThePageShowThrough) {
  TempDir dir;
  PageNumberOptions o;  // the window's defaults: helv 100, red, opacity 0.2
  // Black square under the right half of the digit's area.
  numbered(dir, {ContentPage{"0 g 540 0 55 100 re f"}}, o);
  test::Picture pic = test::render(dir / "out.pdf", 1, 72);
  int light_red = 0, dark_red = 0, pure_red = 0;
  // The rows run from the top of the square, 842 - 100 = 742, down to the baseline at 817.
  for (int y = 742; y < 817; ++y)
    for (int x = 500; x < 570; ++x) {
      const uint8_t* p = pic.at(x, y);
      // Red at opacity 0.2 over white leaves green and blue at 255 * 0.8 = 204. Over black, in the
      // next test, red reaches 255 * 0.2 = 51. Full red would mean that the opacity was not
      // applied.
      if (p[0] > 250 && std::abs(p[1] - 204) < 4 && std::abs(p[2] - 204) < 4) ++light_red;
      if (std::abs(p[0] - 51) < 4 && p[1] < 4 && p[2] < 4) ++dark_red;
      if (p[0] > 250 && p[1] < 4) ++pure_red;
    }
  EXPECT_GT(light_red, 50);
  EXPECT_GT(dark_red, 50);
  EXPECT_EQ(pure_red, 0);
}

TEST(PageNumbers, AfterResizingTheNumberSitsAtThePaperMargins) {
  TempDir dir;
  test::write_content_pdf(dir / "in.pdf", {ContentPage{"0 g 40 342 515 200 re f"},
                                           ContentPage{"0 g 100 100 100 600 re f", "0 0 842 595",
                                                       "", 90}});
  Document doc = Document::open(dir / "in.pdf");
  CapturedOutput out;
  // The resize has to come first: a number stamped before it would be scaled and moved along with
  // the page content.
  doc = resize_doc_auto_orientation(std::move(doc), std::string("A3"));
  doc = add_page_numbers_to_doc(std::move(doc), options("tiro", 20));
  doc.save(dir / "out.pdf", SaveOptions{});
  auto geo = engine::all_page_geometry(doc);
  ASSERT_EQ(geo.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    auto found = test::words(dir / "out.pdf", i + 1);
    ASSERT_FALSE(found.empty());
    // The pages hold only filled boxes, so the stamped number is the last word found.
    const test::Word& number = found.back();
    EXPECT_EQ(number.text, std::to_string(i + 1));
    EXPECT_NEAR(number.x1, geo[i].width() - 30, 0.05);
    // The word's box reaches from above the baseline to below it, so the baseline at height - 25
    // must lie between its top and bottom.
    EXPECT_GT(number.y1, geo[i].height() - 25);
    EXPECT_LT(number.y0, geo[i].height() - 25);
  }
}

TEST(PageNumbers, EmptyDocumentSameDocumentAndUnknownFont) {
  CapturedOutput out;
  Document empty = Document::new_pdf();
  // The pointer is noted before the move, so the checks can tell that the same document comes back
  // instead of a copy, even when it has no pages.
  pdf_document* raw = empty.raw();
  Document back = add_page_numbers_to_doc(std::move(empty), options("helv", 20));
  EXPECT_EQ(back.raw(), raw);
  EXPECT_EQ(back.page_count(), 0);
  EXPECT_EQ(out.text(), "");

  Document doc = Document::new_pdf();
  engine::new_page(doc, 100, 100);
  raw = doc.raw();
  // Font names are accepted in any case.
  doc = add_page_numbers_to_doc(std::move(doc), options("HELV", 20));
  EXPECT_EQ(doc.raw(), raw);
  try {
    add_page_numbers_to_doc(std::move(doc), options("arial", 20));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Font 'arial' is unsupported");
  }
}
