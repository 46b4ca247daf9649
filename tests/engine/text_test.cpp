/*
 * Checks text measuring and text insertion against exact widths, word positions, rendered pixels
 * and font listings. The insertion tests that succeed make a small PDF, open it, draw at a point
 * of page index 0, save, and examine the saved file through helpers that number that page 1.
 * Points have their origin at the top left of the page as displayed, with y growing downwards,
 * whatever the page's own rotation or crop box.
 */
#include <gtest/gtest.h>

#include <regex>

#include "engine/draw.h"
#include "engine/text.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::ContentPage;
using brevant::test::TempDir;

TEST(TextLength, StandardFontMetrics) {
  struct Case {
    const char* text;
    const char* font;
    double size;
    double width;
  };
  // A width is the sum of the glyph advances times the size: "-7" in cour is 2 x 0.6 x 20 = 24.
  // Font names match in either case, and empty text measures 0.
  std::vector<Case> cases = {
      {"1", "helv", 100, 55.6}, {"10", "helv", 20, 22.24}, {"9", "helv", 20, 11.12},
      {"1234567890", "cour", 20, 120}, {"-7", "cour", 20, 24}, {"1234567890", "tiro", 20, 100},
      {"1", "HELV", 100, 55.6}, {"8", "Tiro", 10, 5}, {"", "helv", 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + c.text);
    EXPECT_NEAR(text_length(c.text, c.font, c.size), c.width, 1e-6);
  }
  try {
    text_length("1", "Arial", 10);
    // Reached only when nothing was thrown; FAIL() also returns from the test.
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Font 'Arial' is unsupported");
  }
}

namespace {

// Writes "12" at (100, 200) of the displayed page and returns what poppler
// finds there.
std::vector<test::Word> written(const std::string& dir, const ContentPage& page,
                                const TextStyle& style) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  test::write_content_pdf(in, {page});
  Document doc = Document::open(in);
  insert_text(doc, 0, Point{100, 200}, "12", style);
  doc.save(out, SaveOptions{});
  return test::words(out, 1);
}

}  // namespace

TEST(InsertText, BaselineStartsAtThePointOfTheDisplayedPageOnEveryRotation) {
  struct Case {
    const char* name;
    ContentPage page;
  };
  // Every case expects the same place on screen, so the crop box offset must be added and the
  // rotation undone. The last page's operators change the matrix without restoring it; text that
  // inherited it would come out flipped and half as wide.
  std::vector<Case> cases = {
      {"rotation 0", {""}},
      {"rotation 90", {"", "0 0 595 842", "", 90}},
      {"rotation 180", {"", "0 0 595 842", "", 180}},
      {"rotation 270", {"", "0 0 595 842", "", 270}},
      {"rotation -90", {"", "0 0 595 842", "", -90}},
      {"offset crop box, rotation 90", {"", "0 0 595 842", "30 40 500 800", 90}},
      {"contents leave a flipped coordinate system", {"1 0 0 -1 0 842 cm 0.5 0 0 0.5 0 0 cm"}},
  };
  TextStyle style;
  style.fontname = "cour";
  style.fontsize = 20;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::Word> found = written(dir.str(), c.page, style);
    // Fatal, because the checks below index found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "12");
    // Horizontal on screen: 24 points of advance from x = 100; the glyphs
    // stand above the baseline at y = 200.
    EXPECT_NEAR(found[0].x0, 100, 0.5);
    EXPECT_NEAR(found[0].x1, 124, 0.5);
    EXPECT_LT(found[0].y0, 200 - 10);
    // The word's box reaches a little below the baseline, so its bottom lies between 200 and 210.
    EXPECT_GT(found[0].y1, 200);
    EXPECT_LT(found[0].y1, 200 + 10);
  }
}

TEST(InsertText, FillColourAndOpacityOverThePageContent) {
  TempDir dir;
  // Black band over the lower half of a 200 x 200 page.
  test::write_content_pdf(dir / "in.pdf", {{"0 g 0 0 200 100 re f", "0 0 200 200"}});
  struct Case {
    double opacity;
    int over_white[3];
    int over_black[3];
  };
  // Each channel is opacity x text + (1 - opacity) x background: at 0.2, red over white leaves
  // green at 0.8 x 255 = 204, and over black gives red 0.2 x 255 = 51.
  std::vector<Case> cases = {
      {0.2, {255, 204, 204}, {51, 0, 0}},
      {1.0, {255, 0, 0}, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    // Reopened for each case, so the text of one case does not lie under the next.
    Document doc = Document::open(dir / "in.pdf");
    TextStyle style;
    style.fontname = "helv";
    style.fontsize = 300;
    style.fill = Rgb{1, 0, 0};
    style.fill_opacity = c.opacity;
    // The stem of a large "1" crosses the band's edge at y 100.
    insert_text(doc, 0, Point{20, 190}, "1", style);
    // Saved without deflate, as the search for /ca below reads the raw bytes.
    doc.save(dir / "out.pdf", SaveOptions{0, false});
    test::Picture pic = test::render(dir / "out.pdf", 1);
    int seen_white = 0, seen_black = 0;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const uint8_t* p = pic.at(x, y);
        auto near = [&](const int* want) {
          return std::abs(p[0] - want[0]) <= 3 && std::abs(p[1] - want[1]) <= 3 &&
                 std::abs(p[2] - want[2]) <= 3;
        };
        // Row 100, the band's edge, counts for neither side.
        if (y < 100 && near(c.over_white)) ++seen_white;
        if (y > 100 && near(c.over_black)) ++seen_black;
      }
    EXPECT_GT(seen_white, 100);
    EXPECT_GT(seen_black, 100);
    // An opacity of 1 adds no transparency state.
    std::string saved = test::read_file(dir / "out.pdf");
    // Accepts "/ca 0.2" and "/ca .2" but not "/ca 0.25".
    bool has_alpha = std::regex_search(saved, std::regex("/ca ?0?\\.2[^0-9]"));
    EXPECT_EQ(has_alpha, c.opacity < 1);
    if (c.opacity == 1) {
      EXPECT_EQ(saved.find("/ca"), std::string::npos);
    }
  }
}

TEST(InsertText, UsesAFontResourceOfThatNameWhenThePageHasOne) {
  TempDir dir;
  // /helv on this page is Times-Roman: it is used as it is.
  test::write_content_pdf(dir / "in.pdf", {{""}});
  std::string raw = test::read_file(dir / "in.pdf");
  size_t at = raw.find("/F1 3 0 R");
  // If the entry was not found, replace() throws, so a changed fixture cannot pass unnoticed. The
  // new entry is two bytes longer, which shifts everything after it.
  raw.replace(at, 9, "/helv 4 0 R");
  // The cross-reference offsets no longer match: the engine repairs the file.
  test::write_file(dir / "in.pdf", raw);
  Document doc = Document::open(dir / "in.pdf");
  TextStyle style;
  style.fontname = "helv";
  style.fontsize = 20;
  insert_text(doc, 0, Point{100, 200}, "12", style);
  // A second insertion must find the page's own font again.
  insert_text(doc, 0, Point{100, 300}, "34", style);
  doc.save(dir / "out.pdf", SaveOptions{});
  std::string fonts = test::run_program({"pdffonts", dir / "out.pdf"});
  EXPECT_NE(fonts.find("Times-Roman"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
  auto found = test::words(dir / "out.pdf", 1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].text, "34");
}

TEST(InsertText, RefusesAnUnknownFont) {
  Document doc = Document::new_pdf();
  // Gives index 0 a page, leaving the font name as the only thing to refuse.
  new_page(doc, 100, 100);
  TextStyle style;
  style.fontname = "zapf";
  try {
    insert_text(doc, 0, Point{10, 10}, "1", style);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Font 'zapf' is unsupported");
  }
}
