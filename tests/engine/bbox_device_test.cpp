/*
 * Writes small one-page PDFs, opens them and checks what drawing_boxes reports for page 0: the
 * kind of each painting operation, their order and their rectangles. The first test compares a
 * table of cases to a hundredth of a point; the second sets only bounds for a stroke and a text.
 * Page content counts y upwards while the boxes count it down from the top of the visible area, so
 * expected values are flipped.
 */
#include <gtest/gtest.h>

#include "engine/bbox_device.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::ContentPage;
using brevant::test::TempDir;

namespace {

// The page's values stand in the order content, media box, crop box, rotation.
struct BoxCase {
  const char* name;
  ContentPage page;
  // Expected log: kinds and rectangles (top-left origin of the visible area).
  std::vector<DrawBox> expected;
};

}  // namespace

TEST(DrawingBoxes, OneEntryPerPaintingOperationInUnrotatedTopLeftCoordinates) {
  // On a page 842 high, "10 20 30 40 re" spans y 20 to 60, which gives 842 - 60 = 782 and 842 - 20
  // = 822. With the crop box "100 100 500 800", x 110 becomes 10 and y 120 to 130 becomes 670 to
  // 680. A fill clipped away entirely still has an entry, with an empty rectangle.
  std::vector<BoxCase> cases = {
      {"filled rectangle", {"0 g 10 20 30 40 re f"}, {{"fill-path", {10, 782, 40, 822}}}},
      {"image", {"q 50 0 0 30 300 400 cm /Im1 Do Q"}, {{"fill-image", {300, 412, 350, 442}}}},
      {"clip cuts the fill", {"q 0 0 100 100 re W n 0 0 595 842 re f Q"},
       {{"fill-path", {0, 742, 100, 842}}}},
      {"fill wholly clipped away", {"q 0 0 10 10 re W n 200 200 50 50 re f Q"},
       {{"fill-path", {0, 0, 0, 0}}}},
      {"invisible text is not recorded", {"BT 3 Tr /F1 20 Tf 100 700 Td (Hi) Tj ET"}, {}},
      {"rotation does not turn the coordinates", {"0 g 10 20 30 40 re f", "0 0 595 842", "", 90},
       {{"fill-path", {10, 782, 40, 822}}}},
      {"offset crop box moves the origin", {"0 g 110 120 10 10 re f", "0 0 595 842", "100 100 500 800"},
       {{"fill-path", {10, 670, 20, 680}}}},
      {"offset media box moves the origin", {"0 g 110 120 10 10 re f", "100 100 500 800"},
       {{"fill-path", {10, 670, 20, 680}}}},
      {"two operations in drawing order", {"0 g 0 0 10 10 re f q 5 0 0 5 20 20 cm /Im1 Do Q"},
       {{"fill-path", {0, 832, 10, 842}}, {"fill-image", {20, 817, 25, 822}}}},
  };
  TempDir dir;
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "p.pdf";
    test::write_content_pdf(path, {c.page});
    Document doc = Document::open(path);
    std::vector<DrawBox> got = drawing_boxes(doc, 0);
    // Ends the test on a mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind);
      EXPECT_NEAR(got[i].rect.x0, c.expected[i].rect.x0, 0.01);
      EXPECT_NEAR(got[i].rect.y0, c.expected[i].rect.y0, 0.01);
      EXPECT_NEAR(got[i].rect.x1, c.expected[i].rect.x1, 0.01);
      EXPECT_NEAR(got[i].rect.y1, c.expected[i].rect.y1, 0.01);
    }
  }
}

TEST(DrawingBoxes, StrokesAndTextAreBoundedAroundWhatTheyPaint) {
  TempDir dir;
  std::string path = dir / "p.pdf";
  test::write_content_pdf(path, {{"5 w 100 100 m 200 100 l S BT /F1 20 Tf 100 700 Td (Hi) Tj ET",
                                  "0 0 595 842", "", 270}});
  Document doc = Document::open(path);
  std::vector<DrawBox> got = drawing_boxes(doc, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "stroke-path");
  // Half of the 5 point line width lies on each side of the path, which runs at 842 - 100 = 742
  // from the top. The box may be larger than the stroke but must not cut into it.
  EXPECT_LE(got[0].rect.x0, 100 - 2.5);
  EXPECT_GE(got[0].rect.x1, 200 + 2.5);
  EXPECT_LE(got[0].rect.y0, 742 - 2.5);
  EXPECT_GE(got[0].rect.y1, 742 + 2.5);
  EXPECT_EQ(got[1].kind, "fill-text");
  // Baseline at y 142 from the top; "Hi" is about 20 points wide.
  EXPECT_NEAR(got[1].rect.x0, 100, 2);
  EXPECT_GT(got[1].rect.x1, 115);
  EXPECT_LT(got[1].rect.y0, 142 - 10);
  EXPECT_GE(got[1].rect.y1, 142);
  // Measuring leaves the page as it was.
  EXPECT_EQ(page_geometry(doc, 0).rotation, 270);
}
