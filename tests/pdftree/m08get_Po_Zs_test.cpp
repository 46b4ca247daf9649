/*
 * Checks the computation of where a bookmark lands on a page and at what zoom. page_position_zoom
 * works on one page's displayed size in millimetres and its rotation, position_zooms_of applies it
 * to a map of pages, and get_Po_Zs first reads that map from a document through get_pdf_page_xyr.
 * The zoom depends on the page as shown, whereas the landing point is given on the unrotated page,
 * with y running downward. The console lines of the document functions are part of what is
 * compared.
 */
#include "pdftree/m08get_Po_Zs.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/errors.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "platform/console.h"
#include "pdftree/m09get_whr.h"

namespace brevant {
namespace {

// Six significant digits let the expected zooms be written as short text and compared exactly,
// without a tolerance.
std::string six_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Converts points to the millimetres the function expects, at 72 points and 25.4 mm to the inch.
// Width and height are those of the page as displayed, after rotation.
PageSizeRotation page_of_points(double w_pt, double h_pt, int rotation) {
  return PageSizeRotation{w_pt / 72 * 25.4, h_pt / 72 * 25.4, rotation};
}

// get_Po_Zs prints this line first and then kSizeLine; get_pdf_page_xyr called by itself prints
// only kSizeLine.
const char* const kZoomLine =
    "\u3000ページ番号をキーとしてズームする座標X,yとズーム倍率) のタプルを値とする辞書として取得しています。";
const char* const kSizeLine =
    "\u3000ページ番号をキーとして(幅, 高さ, 回転角度) のタプルを値とする辞書として取得しています。";

TEST(PagePositionZoom, ZoomFitsTheDisplayedPageIntoTheBaseView) {
  // The expected zoom is 0.98 times the smaller of base width / page width * xra and base height /
  // page height * yra. For 595 x 842 points (209.90 x 297.04 mm) the ratios are 330 / 209.90 =
  // 1.572 and 210 / 297.04 = 0.70698, so the height decides and the zoom is 0.692839. For the
  // landscape page with xra 0.5 the width ratio drops from 1.111 to 0.5555, below the height's
  // 1.0005, giving 0.544373.
  struct {
    double w_pt, h_pt;  // displayed size
    double xra, yra;
    int base_w, base_h;
    const char* zoom;
  } cases[] = {
      {595, 842, 1.0, 1.0, 330, 210, "0.692839"},  // portrait: height decides
      {842, 595, 1.0, 1.0, 330, 210, "0.980454"},  // landscape: height still decides
      {842, 595, 0.5, 1.0, 330, 210, "0.544373"},  // the corrected width ratio is smaller
      {842, 595, 1.0, 2.0, 330, 210, "1.08875"},   // corrected height ratio passes the width one
      {595, 842, 1.0, 1.0, 200, 300, "0.933766"},  // another base view: width decides
  };
  for (const auto& c : cases) {
    // The size passed in is already the displayed one, so the rotation must not change the zoom.
    for (int rotation : {0, 90, 180, 270}) {
      PositionZoom pz = page_position_zoom(page_of_points(c.w_pt, c.h_pt, rotation), c.xra,
                                           c.yra, c.base_w, c.base_h);
      EXPECT_EQ(six_digits(pz.zoom), c.zoom) << c.w_pt << "x" << c.h_pt << " r" << rotation;
    }
  }
}

TEST(PagePositionZoom, LandsOnTheDisplayedTopLeftCornerForEveryRotation) {
  // Unrotated crop box 595 x 842 (W x H). The point is on the unrotated
  // page, y downward from its top edge.
  const double W = 595, H = 842;
  struct {
    int rotation;
    double x, y;
  } cases[] = {
      {0, 0, 0},    // top-left stays top-left
      {90, 0, H},   // turned clockwise: bottom-left comes to the top left
      {180, W, H},  // bottom-right
      {270, W, 0},  // top-right
  };
  for (const auto& c : cases) {
    // At 90 and 270 degrees the displayed page has its sides swapped, so the function receives 842
    // x 595 and has to recover the unrotated sides: at 90 the y of 842 comes from the displayed
    // width.
    bool turned = c.rotation % 180 != 0;
    PositionZoom pz = page_position_zoom(page_of_points(turned ? H : W, turned ? W : H, c.rotation),
                                         1.0, 1.0, BASE_VIEW_WIDTH_MM, BASE_VIEW_HEIGHT_MM);
    EXPECT_NEAR(pz.x, c.x, 1e-9) << c.rotation;
    EXPECT_NEAR(pz.y, c.y, 1e-9) << c.rotation;
  }
}

TEST(PagePositionZoom, RotationOutsideTheFourValuesIsAnError) {
  // 360 and -90 are refused as well, although they amount to 0 and 270: the function does not
  // normalise angles. Angles read from a document are brought into range before this point, as the
  // test with pages turned by 45 and 135 shows.
  for (int rotation : {45, -90, 360, 1}) {
    try {
      page_position_zoom(page_of_points(595, 842, rotation), 1, 1, 330, 210);
      ADD_FAILURE() << rotation;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Invalid rotation value. Expected 0, 90, 180, or 270.");
    }
  }
  // The third page fails even though the first two could be computed.
  PageInfo info{{1, page_of_points(595, 842, 0)},
                {2, page_of_points(842, 595, 90)},
                {3, page_of_points(595, 842, 45)}};
  EXPECT_THROW(position_zooms_of(info, 1, 1), ValueError);
}

TEST(PositionZoomsOfDocument, ReadsEveryPageInOrderAndPrintsTwoLines) {
  test::TempDir dir;
  std::string path = dir / "pages.pdf";
  // Sizes here are the unrotated ones. Page 3 is portrait turned by 90 degrees, so it is shown as
  // landscape and shares the zoom of page 2, but it lands at y = 842.
  test::make_pdf(path, {{595, 842, 0}, {842, 595, 0}, {595, 842, 90}, {595, 842, 180},
                        {595, 842, 270}});
  engine::Document doc = engine::Document::open(path);

  CapturedOutput out;
  PositionZooms pz = get_Po_Zs(doc, 1.0, 1.0);
  EXPECT_EQ(out.text(), std::string(kZoomLine) + "\n" + kSizeLine + "\n");

  ASSERT_EQ(pz.size(), 5u);
  struct {
    int page;
    double x, y;
    const char* zoom;
  } expected[] = {
      {1, 0, 0, "0.692839"},     {2, 0, 0, "0.980454"}, {3, 0, 842, "0.980454"},
      {4, 595, 842, "0.692839"}, {5, 595, 0, "0.980454"},
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(pz.count(e.page)) << e.page;
    EXPECT_NEAR(pz.at(e.page).x, e.x, 1e-9) << e.page;
    EXPECT_NEAR(pz.at(e.page).y, e.y, 1e-9) << e.page;
    EXPECT_EQ(six_digits(pz.at(e.page).zoom), e.zoom) << e.page;
  }
}

TEST(PositionZoomsOfDocument, UserUnitAndOddRotationsInTheDisplayedFrame) {
  // A4 boxes. The zoom fits the page as shown (a user unit of 2 doubles its
  // size); the point stays in units of the page's PDF space, where the
  // written destination takes it. 45 and 135 count as 0.
  test::TempDir dir;
  std::string path = dir / "pages.pdf";
  std::vector<test::ContentPage> pages = {
      {"", "0 0 595 842", "", 0, true, "/UserUnit 2"},
      {"", "0 0 595 842", "", 90, true, "/UserUnit 2"},
      {"", "0 0 595 842", "", 45},
      {"", "0 0 595 842", "", 135},
  };
  test::write_content_pdf(path, pages);
  engine::Document doc = engine::Document::open(path);
  // Stays alive until the end of the test, so it also swallows the line printed by the separate
  // get_pdf_page_xyr call.
  CapturedOutput quiet;
  PositionZooms pz = get_Po_Zs(doc, 1.0, 1.0);
  PageInfo info = get_pdf_page_xyr(doc);
  EXPECT_NEAR(info.at(1).width_mm, 2 * 209.902777, 1e-5);
  EXPECT_NEAR(info.at(2).width_mm, 2 * 297.038888, 1e-5);
  EXPECT_EQ(info.at(3).rotation, 0);
  EXPECT_EQ(info.at(4).rotation, 0);
  // A user unit of 2 halves the zoom, from 0.692839 to 0.346419, but leaves the point alone: page
  // 2 is shown 1684 points wide and still lands at y = 842.
  struct {
    int page;
    double x, y;
    const char* zoom;
  } expected[] = {
      {1, 0, 0, "0.346419"},  // 1190 x 1684 points shown
      {2, 0, 842, "0.490227"},  // 1684 x 1190 shown; lands on the unrotated bottom-left
      {3, 0, 0, "0.692839"},
      {4, 0, 0, "0.692839"},
  };
  ASSERT_EQ(pz.size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(e.page);
    EXPECT_NEAR(pz.at(e.page).x, e.x, 1e-9);
    EXPECT_NEAR(pz.at(e.page).y, e.y, 1e-9);
    EXPECT_EQ(six_digits(pz.at(e.page).zoom), e.zoom);
  }
}

TEST(PageSizesOfDocument, DisplayedSizeInMillimetresAndRotation) {
  test::TempDir dir;
  std::string path = dir / "sizes.pdf";
  test::make_pdf(path, {{595, 842, 0}, {595, 842, 90}, {420, 595, 270}});
  engine::Document doc = engine::Document::open(path);
  CapturedOutput out;
  PageInfo info = get_pdf_page_xyr(doc);
  EXPECT_EQ(out.text(), std::string(kSizeLine) + "\n");
  ASSERT_EQ(info.size(), 3u);
  // The literals are cut to six decimals, hence the wider tolerance than for page 3, where the
  // expected value is computed: 595 / 72 * 25.4 = 209.9027....
  EXPECT_NEAR(info.at(1).width_mm, 209.902777, 1e-5);
  EXPECT_NEAR(info.at(1).height_mm, 297.038888, 1e-5);
  EXPECT_EQ(info.at(1).rotation, 0);
  EXPECT_NEAR(info.at(2).width_mm, 297.038888, 1e-5);
  EXPECT_NEAR(info.at(2).height_mm, 209.902777, 1e-5);
  EXPECT_EQ(info.at(2).rotation, 90);
  // The unrotated page is 420 x 595, so a turn of 270 degrees makes 595 the displayed width.
  EXPECT_NEAR(info.at(3).width_mm, 595 / 72.0 * 25.4, 1e-9);
  EXPECT_NEAR(info.at(3).height_mm, 420 / 72.0 * 25.4, 1e-9);
  EXPECT_EQ(info.at(3).rotation, 270);
}

// A document without pages is not an error, and both progress lines are still printed.
TEST(PositionZoomsOfDocument, NoPagesGiveAnEmptyMap) {
  engine::Document doc = engine::Document::new_pdf();
  CapturedOutput out;
  EXPECT_TRUE(get_Po_Zs(doc, 1.0, 1.0).empty());
  EXPECT_EQ(out.text(), std::string(kZoomLine) + "\n" + kSizeLine + "\n");
}

}  // namespace
}  // namespace brevant
