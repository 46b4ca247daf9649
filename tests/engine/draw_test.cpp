/*
 * Checks that new pages get the requested size and position, and that a page of one document shown
 * on another lands where it should. The placement tests share one path: write a small source with
 * a known black area, show it on a target page, save, render the saved file and compare the ink
 * box or sampled greys. Expected boxes are in pixels, one per page unit, with y growing downward,
 * whereas the content streams count y upward.
 */
#include <gtest/gtest.h>

#include "engine/draw.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::ContentPage;
using brevant::test::TempDir;

namespace {

// One pixel of slack per edge allows for rounding when rendering. The ASSERT leaves this helper
// but not the calling test, so the caller carries on after a page without ink.
void expect_ink(const test::Picture& pic, test::InkBox want) {
  test::InkBox got = test::ink_box(pic);
  ASSERT_TRUE(got.any);
  EXPECT_NEAR(got.x0, want.x0, 1);
  EXPECT_NEAR(got.y0, want.y0, 1);
  EXPECT_NEAR(got.x1, want.x1, 1);
  EXPECT_NEAR(got.y1, want.y1, 1);
}

}  // namespace

TEST(NewPage, AppendsEmptyUprightPagesOfTheGivenSize) {
  Document doc = Document::new_pdf();
  EXPECT_EQ(new_page(doc, 842, 595), 0);
  EXPECT_EQ(new_page(doc, 100.5, 200), 1);
  EXPECT_EQ(doc.page_count(), 2);
  auto geo = all_page_geometry(doc);
  ASSERT_EQ(geo.size(), 2u);
  EXPECT_EQ(geo[0].mediabox, (Rect{0, 0, 842, 595}));
  EXPECT_EQ(geo[1].mediabox, (Rect{0, 0, 100.5, 200}));
  EXPECT_EQ(geo[1].rotation, 0);
  // Long documents: order and count hold, other readers accept the tree.
  for (int i = 2; i < 300; ++i) EXPECT_EQ(new_page(doc, 100 + i, 200), i);
  geo = all_page_geometry(doc);
  ASSERT_EQ(geo.size(), 300u);
  for (int i : {2, 63, 64, 65, 200, 299}) {
    // The list of geometries and the lookup of a single page must agree.
    EXPECT_EQ(geo[i].mediabox.x1, 100 + i);
    EXPECT_EQ(page_geometry(doc, i).mediabox.x1, 100 + i);
  }
  TempDir dir;
  doc.save(dir / "n.pdf", SaveOptions{});
  EXPECT_EQ(Document::open(dir / "n.pdf").page_count(), 300);
  int status = -1;
  std::string check = test::run_program({"qpdf", "--check", dir / "n.pdf"}, &status);
  EXPECT_EQ(status, 0) << check;
  // pdfinfo counts pages from 1, so its page 299 is index 298, with width 100 + 298 = 398.
  std::string info = test::run_program({"pdfinfo", "-f", "299", "-l", "299", dir / "n.pdf"});
  EXPECT_NE(info.find("Page  299 size:  398 x 200 pts"), std::string::npos) << info;
}

TEST(ShowPage, PlacesTheSourceAreaCentredTurnedAndUndistorted) {
  // Source 200 x 100 with its left half black; target pages 400 x 400.
  struct Case {
    const char* name;
    Rect target;
    // The clip is in source units and is first cut to the page. The middle square, x 50 to 150, is
    // enlarged 4 times, so its black part, x 50 to 100, fills 0 to 200. The clip reaching outside
    // shrinks to 0 to 100 both ways, which is wholly black and fills the target.
    std::optional<Rect> clip;
    double angle;
    test::InkBox black;
  };
  // The scale is the largest that fits both ways. For the whole page it is min(400/200, 400/100) =
  // 2, giving 400 x 200 with 100 free above and below, so the black half covers x 0 to 200 and y
  // 100 to 300. Turned 90, the area is 200 x 400, centred at x 100 to 300, and the left half ends
  // up at the bottom, y 200 to 400.
  std::vector<Case> cases = {
      {"whole page", {0, 0, 400, 400}, std::nullopt, 0, {true, 0, 100, 200, 300}},
      {"turned 90 counter-clockwise", {0, 0, 400, 400}, std::nullopt, 90, {true, 100, 200, 300, 400}},
      {"turned 180", {0, 0, 400, 400}, std::nullopt, 180, {true, 200, 100, 400, 300}},
      {"turned 270", {0, 0, 400, 400}, std::nullopt, 270, {true, 100, 0, 300, 200}},
      {"clip to the middle square", {0, 0, 400, 400}, Rect{50, 0, 150, 100}, 0, {true, 0, 0, 200, 400}},
      {"small target rectangle", {100, 100, 300, 200}, std::nullopt, 0, {true, 100, 100, 200, 200}},
      {"clip reaching outside the page", {0, 0, 400, 400}, Rect{-100, -50, 100, 150}, 0,
       {true, 0, 0, 400, 400}},
  };
  TempDir dir;
  test::write_content_pdf(dir / "src.pdf", {{"0 g 0 0 100 100 re f", "0 0 200 100"}});
  Document src = Document::open(dir / "src.pdf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document dst = Document::new_pdf();
    int page = new_page(dst, 400, 400);
    show_page(dst, page, c.target, src, 0, c.clip, c.angle);
    dst.save(dir / "dst.pdf", SaveOptions{});
    expect_ink(test::render(dir / "dst.pdf", 1), c.black);
  }
}

TEST(ShowPage, ShowsNothingOutsideTheCropBoxAndDrawsInFront) {
  TempDir dir;
  // The source is black all over its media box; only 100 x 100 are visible.
  test::write_content_pdf(dir / "src.pdf",
                          {{"0 g 0 0 200 100 re f", "0 0 200 100", "50 0 150 100"}});
  // The target leaves a scaled coordinate system behind (no q/Q) over a
  // grey background.
  test::write_content_pdf(dir / "target.pdf", {{"0.5 g 0 0 400 400 re f 2 0 0 2 0 0 cm",
                                                "0 0 400 400"}});
  Document src = Document::open(dir / "src.pdf");
  Document dst = Document::open(dir / "target.pdf");
  // The 100 x 100 crop box fits the target rectangle at scale 1. Fitting the media box instead
  // would halve the scale and blacken only y 125 to 175, and inheriting the leftover doubling
  // would move the drawing to x 200 to 400.
  show_page(dst, 0, Rect{100, 100, 200, 200}, src, 0);
  dst.save(dir / "out.pdf", SaveOptions{});
  test::Picture pic = test::render(dir / "out.pdf", 1);
  expect_ink(pic, {true, 100, 100, 200, 200});
  EXPECT_NEAR(pic.grey(50, 50), 127, 3);    // background still there
  EXPECT_NEAR(pic.grey(250, 250), 127, 3);  // nothing beyond the crop box
}

TEST(ShowPage, TwoDrawingsOnOnePageBothStay) {
  TempDir dir;
  test::write_content_pdf(dir / "src.pdf", {{"0 g 0 0 100 100 re f", "0 0 100 100"}});
  Document src = Document::open(dir / "src.pdf");
  Document dst = Document::new_pdf();
  int page = new_page(dst, 400, 100);
  // One drawer serves both calls, so the second must add to the page's content and resources
  // without replacing what the first put there. The samples below lie in the left copy, the gap
  // and the right copy.
  PageDrawer drawer(dst, src);
  drawer.show_page(page, Rect{0, 0, 100, 100}, 0);
  drawer.show_page(page, Rect{300, 0, 400, 100}, 0);
  dst.save(dir / "dst.pdf", SaveOptions{});
  test::Picture pic = test::render(dir / "dst.pdf", 1);
  EXPECT_LT(pic.grey(50, 50), 10);
  EXPECT_GT(pic.grey(200, 50), 245);
  EXPECT_LT(pic.grey(350, 50), 10);
}

// With rotation 90 the 200 x 100 source is seen as 100 x 200, which is the target's size, so both
// renderings should match. The red square makes the picture lopsided, so a mirrored or wrongly
// turned result would differ. The limit of 0.002 allows fewer than 40 of the 20,000 pixels to
// differ.
TEST(ShowPage, ARotatedSourceAppearsAsAViewerShowsIt) {
  TempDir dir;
  test::write_content_pdf(dir / "src.pdf",
                          {{"0 g 0 0 100 100 re f 1 0 0 rg 150 0 50 50 re f", "0 0 200 100", "", 90}});
  Document src = Document::open(dir / "src.pdf");
  Document dst = Document::new_pdf();
  int page = new_page(dst, 100, 200);
  show_page(dst, page, Rect{0, 0, 100, 200}, src, 0);
  dst.save(dir / "dst.pdf", SaveOptions{});
  EXPECT_LT(test::differing_share(test::render(dir / "src.pdf", 1), test::render(dir / "dst.pdf", 1)),
            0.002);
}

TEST(ShowPage, APageWithoutContentDrawsNothingAndRefusalsStayRefusals) {
  TempDir dir;
  ContentPage no_contents;
  no_contents.with_contents = false;
  test::write_content_pdf(dir / "src.pdf", {no_contents, {"0 g 0 0 10 10 re f", "0 0 10 10"}});
  Document src = Document::open(dir / "src.pdf");
  Document dst = Document::new_pdf();
  int page = new_page(dst, 100, 100);
  // Like a page whose content is empty: nothing is added to the target.
  show_page(dst, page, Rect{0, 0, 100, 100}, src, 0);
  dst.save(dir / "out.pdf", SaveOptions{});
  // A new page starts without contents, so finding the key would mean that showing the empty
  // source had added a stream.
  EXPECT_EQ(test::read_file(dir / "out.pdf").find("/Contents"), std::string::npos);
  EXPECT_FALSE(test::ink_box(test::render(dir / "out.pdf", 1, 36)).any);
  // A clip that misses the page leaves nothing to show.
  EXPECT_THROW(show_page(dst, page, Rect{0, 0, 100, 100}, src, 1, Rect{20, 20, 30, 30}), ValueError);
  // Source and target must be different documents, even when the page and rectangle are otherwise
  // valid.
  EXPECT_THROW(show_page(dst, page, Rect{0, 0, 100, 100}, dst, 0), ValueError);  // same document
}
