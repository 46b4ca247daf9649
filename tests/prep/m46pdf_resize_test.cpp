/*
 * Checks that pages are turned upright and their content is fitted onto one paper size. The tests
 * write small PDFs into a temporary folder, run the resize or one of its parts, and compare page
 * boxes, printed lines, and the rendered picture or text of the result. The expected numbers
 * follow one path: the drawings' box is widened by a margin and clamped to the page, its shape
 * picks portrait or landscape, and a single scale fits it centred on the paper. Page indexes count
 * from 0 in the engine calls, but from 1 in the rendering and text helpers.
 */
#include <gtest/gtest.h>

#include <regex>

#include "engine/page_info.h"
#include "pdftree/m02merge_from_treedata.h"
#include "platform/console.h"
#include "prep/m46pdf_resize.h"
#include "support/catalog_samples.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::engine::Rect;
using brevant::test::ContentPage;
using brevant::test::TempDir;

namespace {

void expect_rect(const Rect& got, const Rect& want, double tol = 0.01) {
  EXPECT_NEAR(got.x0, want.x0, tol);
  EXPECT_NEAR(got.y0, want.y0, tol);
  EXPECT_NEAR(got.x1, want.x1, tol);
  EXPECT_NEAR(got.y1, want.y1, tol);
}

// Black filled rectangle given in top-left page coordinates of an A4 page.
std::string black_box(double x0, double y0, double x1, double y1, double page_h = 842) {
  // PDF space has its origin at the bottom left, so the lower edge becomes page_h - y1.
  // black_box(40, 300, 555, 500) gives "40 342 515 200 re f": 842 - 500 = 342, 515 wide and 200
  // high. For a page of another height page_h must be passed, or the box lands at the wrong
  // height.
  return "0 g " + std::to_string(x0) + " " + std::to_string(page_h - y1) + " " +
         std::to_string(x1 - x0) + " " + std::to_string(y1 - y0) + " re f";
}

// Writes in.pdf anew on each call, so tests that loop over cases in one TempDir replace the
// previous case's input.
Document one_page(const TempDir& dir, const ContentPage& page) {
  test::write_content_pdf(dir / "in.pdf", {page});
  return Document::open(dir / "in.pdf");
}

}  // namespace

TEST(PaperSize, NamesAnyCaseAndPairs) {
  EXPECT_EQ(PAGE_SIZES.size(), 5u);
  struct Case {
    PaperSize size;
    std::pair<double, double> want;
  };
  // Names are matched in any case and give the portrait size. A pair comes back as it was given,
  // even in landscape order.
  std::vector<Case> cases = {
      {std::string("A3"), {842, 1191}}, {std::string("a4"), {595, 842}},
      {std::string("A5"), {420, 595}},  {std::string("B4"), {729, 1032}},
      {std::string("b5"), {516, 729}},  {std::pair<double, double>{842, 595}, {842, 595}},
  };
  for (const Case& c : cases) EXPECT_EQ(get_size(c.size), c.want);
  for (const char* bad : {"a6", "Letter", ""}) {
    std::string upper = bad;
    // The error text quotes the name in capitals, so "a6" is reported as 'A6'. The expected string
    // is built the same way.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    try {
      get_size(std::string(bad));
      // Reached only when get_size returns without throwing, which would otherwise let the test
      // pass unnoticed.
      FAIL() << bad;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + upper + "'");
    }
  }
}

TEST(ContentRect, UnionOfDrawingsWidenedAndClampedToTheCropBox) {
  struct Case {
    const char* name;
    ContentPage page;
    double padding;
    Rect want;
  };
  // Expected boxes are in top-left coordinates and include the padding. The image is 50 x 30 with
  // its lower left corner at (300, 400), so it spans 412 to 442 from the top, and 12 points of
  // padding give (288, 400, 362, 454). The square from -50 to 100 counts only from 0 to 100 on
  // both axes: from the top that is 742 to 842, which widens to 730 and stays clamped at 842. When
  // nothing is drawn inside the page, the whole page is the answer.
  std::vector<Case> cases = {
      {"band across the page", {black_box(40, 300, 555, 500)}, 12, {28, 288, 567, 512}},
      {"default padding 4", {black_box(40, 300, 555, 500)}, 4, {36, 296, 559, 504}},
      {"drawing fills the page: margin clamped", {black_box(0, 0, 595, 842)}, 12, {0, 0, 595, 842}},
      {"empty content stream: whole page, no margin", {""}, 12, {0, 0, 595, 842}},
      {"drawing outside the page only", {"0 g -200 -200 100 100 re f"}, 12, {0, 0, 595, 842}},
      {"drawing reaching beyond the edge counts with its inner part",
       {"0 g -50 -50 150 150 re f"}, 12, {0, 730, 112, 842}},
      {"union of two drawings",
       {black_box(100, 100, 110, 110) + " " + black_box(300, 500, 320, 520)}, 12,
       {88, 88, 332, 532}},
      {"image", {"q 50 0 0 30 300 400 cm /Im1 Do Q"}, 12, {288, 400, 362, 454}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = one_page(dir, c.page);
    expect_rect(get_content_rect(doc, 0, c.padding), c.want);
  }
}

TEST(NormalizeRotation, EveryRotationAndOffsetBoxLooksAsAViewerShowedIt) {
  // Asymmetric content: boxes of three colours, text and the shared image,
  // part of it outside the crop boxes below.
  std::string content =
      "0 g 120 220 60 300 re f 1 0 0 rg 300 600 150 40 re f 0 0 1 rg 5 5 80 80 re f "
      "0 g BT /F1 30 Tf 150 400 Td (Rotated) Tj ET q 100 0 0 60 200 250 cm /Im1 Do Q";
  // An empty cropbox string stands for a page written without a crop box of its own. The field
  // printed is the rotation the log line should name, which differs from rotate when that is
  // negative, above 270 or no multiple of 90.
  struct Case {
    std::string mediabox, cropbox;
    int rotate;
    int printed;
    double user_unit = 1;
  };
  std::vector<Case> cases;
  // Values that are not a multiple of 90 count as 0 (poppler shows them
  // unturned as well).
  for (int r : {0, 90, 180, 270, -90, 450, 45, 135, -45}) {
    // The remainder of a negative number is negative in C++, hence the added 360 and the second
    // remainder. -90 becomes 270 and 450 becomes 90, while -45 becomes 315, which is no multiple
    // of 90 and is then set to 0.
    int printed = ((r % 360) + 360) % 360;
    if (printed % 90) printed = 0;
    cases.push_back({"0 0 595 842", "", r, printed});
    cases.push_back({"0 0 595 842", "100 150 500 700", r, printed});
    cases.push_back({"50 100 545 842", "", r, printed});
    cases.push_back({"50 100 545 842", "90 200 530 800", r, printed});
  }
  // A user unit: the new page has the displayed size in points.
  cases.push_back({"0 0 595 842", "", 0, 0, 2});
  cases.push_back({"50 100 545 842", "90 200 530 800", 90, 90, 2});
  cases.push_back({"0 0 595 842", "", 270, 270, 0.5});
  TempDir dir;
  std::vector<ContentPage> pages;
  for (const Case& c : cases) {
    pages.push_back({content, c.mediabox, c.cropbox, c.rotate});
    if (c.user_unit != 1) pages.back().extra = "/UserUnit " + std::to_string(c.user_unit);
  }
  // All cases go into a single file, so page i + 1 belongs to cases[i] in every check below.
  test::write_content_pdf(dir / "in.pdf", pages);
  Document src = Document::open(dir / "in.pdf");
  CapturedOutput out;
  Document norm = normalize_rotation_doc(src);
  norm.save(dir / "norm.pdf", SaveOptions{});
  // The loop below indexes the geometry lists by case, so a wrong page count has to stop the test
  // here.
  ASSERT_EQ(norm.page_count(), static_cast<int>(cases.size()));
  auto before = engine::all_page_geometry(src);
  auto after = engine::all_page_geometry(norm);
  std::string lines;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1) + " rotate " + std::to_string(cases[i].rotate) +
                 " crop [" + cases[i].cropbox + "] media [" + cases[i].mediabox + "] unit " +
                 std::to_string(cases[i].user_unit));
    lines += "page " + std::to_string(i + 1) + " rotation normalized (" +
             std::to_string(cases[i].printed) + "->0)\n";
    EXPECT_EQ(after[i].rotation, 0);
    EXPECT_EQ(after[i].user_unit, 1);
    // A quarter turn swaps the sides. The crop box 90 200 530 800 is 440 x 600, so turned by 90
    // with a user unit of 2 the new page must measure 1200 x 880 points.
    const bool turned = cases[i].printed % 180 != 0;
    const Rect& box = before[i].box;
    const double u = cases[i].user_unit;
    EXPECT_EQ(after[i].mediabox, (Rect{0, 0, (turned ? box.height() : box.width()) * u,
                                       (turned ? box.width() : box.height()) * u}));
    EXPECT_EQ(after[i].box, after[i].mediabox);
    // poppler leaves the user unit out: the new page, drawn at the same
    // scale, is rendered at a resolution smaller by the unit.
    test::Picture was = test::render(dir / "in.pdf", static_cast<int>(i + 1), 36);
    // With unit 2 the new page is twice as large in points, so 18 dpi instead of 36 gives a
    // picture of the same pixel size. With unit 0.5 it takes 72 dpi.
    test::Picture now =
        test::render(dir / "norm.pdf", static_cast<int>(i + 1), static_cast<int>(36 / u));
    // Two blank pictures would also agree, so the source page must show some ink before the
    // comparison means anything.
    ASSERT_TRUE(test::ink_box(was).any);
    EXPECT_EQ(was.width, now.width);
    EXPECT_EQ(was.height, now.height);
    // Up to 0.2 percent of the picture may differ, which leaves room for edge pixels that fall
    // differently once the content is drawn through another transformation.
    EXPECT_LT(test::differing_share(was, now), 0.002);
  }
  EXPECT_EQ(out.text(), lines);
  // The input is untouched.
  EXPECT_EQ(engine::page_geometry(src, 1).rotation, 0);
  // Each rotation fills four neighbouring cases, so index 5 is the second page with rotation 90
  // and index 1 above is one with rotation 0.
  EXPECT_EQ(engine::page_geometry(src, 5).rotation, 90);
}

TEST(NormalizeRotation, SharedResourcesAreCopiedOnce) {
  TempDir dir;
  std::vector<ContentPage> pages(40, ContentPage{"q 100 0 0 100 50 50 cm /Im1 Do Q"});
  // The rotations cycle through 0, 90, 180 and 270, so the pages that share the image do not all
  // need the same turn.
  for (size_t i = 0; i < pages.size(); ++i) pages[i].rotate = static_cast<int>(i % 4) * 90;
  test::write_content_pdf(dir / "in.pdf", pages);
  Document src = Document::open(dir / "in.pdf");
  CapturedOutput out;
  Document norm = normalize_rotation_doc(src);
  norm.save(dir / "norm.pdf", SaveOptions{1, false});
  std::string saved = test::read_file(dir / "norm.pdf");
  // The saved bytes are searched as text, and the optional space accepts both ways of writing the
  // entry. One match means one image object for all 40 pages; a copy per page would give 40.
  std::regex image("/Subtype ?/Image");
  auto count = std::distance(std::sregex_iterator(saved.begin(), saved.end(), image),
                             std::sregex_iterator());
  EXPECT_EQ(count, 1);
  // normalize_rotation_doc left src usable, so the same input can now be moved into the full
  // resize, which has to share the image through both of its passes.
  Document resized = resize_doc_auto_orientation(std::move(src), std::string("A4"));
  resized.save(dir / "resized.pdf", SaveOptions{1, false});
  saved = test::read_file(dir / "resized.pdf");
  count = std::distance(std::sregex_iterator(saved.begin(), saved.end(), image),
                        std::sregex_iterator());
  EXPECT_EQ(count, 1);
}

TEST(ResizeAutoOrientation, WideBandOnPortraitPageGivesFullWidthLandscape) {
  TempDir dir;
  Document src = one_page(dir, {black_box(40, 300, 555, 500)});
  CapturedOutput out;
  Document dst = resize_doc_auto_orientation(std::move(src), std::string("A4"));
  // An upright page is still reported by the first pass, as 0->0. The resize line comes from the
  // second pass.
  EXPECT_EQ(out.text(), "page 1 rotation normalized (0->0)\npage 1 resized\n");
  ASSERT_EQ(dst.page_count(), 1);
  auto geo = engine::page_geometry(dst, 0);
  EXPECT_EQ(geo.mediabox, (Rect{0, 0, 842, 595}));
  EXPECT_EQ(geo.rotation, 0);
  dst.save(dir / "out.pdf", SaveOptions{});
  // Content box (28, 288, 567, 512) at scale 842 / 539 into
  // (0, 122.54, 842, 472.46): the band itself lands 12 * scale inside it.
  double scale = 842.0 / 539.0;
  // At 72 dpi one pixel is one point, so the ink box can be compared directly with page
  // coordinates. The content box is 539 x 224; the width limits the scale to about 1.562, the
  // height becomes 349.9, and (595 - 349.9) / 2 leaves 122.54 above and below. The margin of 12
  // grows to about 18.7 points.
  test::Picture pic = test::render(dir / "out.pdf", 1, 72);
  ASSERT_EQ(pic.width, 842);
  ASSERT_EQ(pic.height, 595);
  test::InkBox ink = test::ink_box(pic);
  EXPECT_NEAR(ink.x0, 12 * scale, 1);
  EXPECT_NEAR(ink.x1, 842 - 12 * scale, 1);
  EXPECT_NEAR(ink.y0, 122.54 + 12 * scale, 1);
  EXPECT_NEAR(ink.y1, 472.46 - 12 * scale, 1);
}

TEST(ResizeAutoOrientation, OrientationAndScaleFollowTheContentBox) {
  struct Case {
    const char* name;
    std::string content;
    PaperSize size;
    double page_w, page_h;
    // Left empty when only the page size matters; the loop then skips rendering.
    test::InkBox black;  // expected at 72 dpi
  };
  // The width is the limit here: 842 / 124 is about 6.79, while 595 / 74 would allow 8.04. The
  // scaled height is about 502.5, which leaves y_small at about 46.3.
  double s_small = 842.0 / 124.0;  // 100 x 50 drawing, content box 124 x 74
  double y_small = (595 - 74 * s_small) / 2;
  // Landscape needs a box wider than tall, so the square one, 224 x 224, goes on a portrait page
  // at scale 595 / 224, about 2.656. Its ink starts 31.9 points from the left and 123.5 + 31.9 =
  // 155.4 from the top. A drawing that fills the page has its margin clamped away and keeps scale
  // 1. The last two cases show that the order of a pair does not decide the orientation: the same
  // wide band gives 842 x 595 either way.
  std::vector<Case> cases = {
      {"drawing filling the page stays as it was", black_box(0, 0, 595, 842), std::string("A4"),
       595, 842, {true, 0, 0, 595, 842}},
      {"square content box is portrait", black_box(100, 100, 300, 300), std::string("A4"), 595, 842,
       {true, 32, static_cast<int>((842 - 595) / 2.0 + 12 * 595 / 224.0), 563,
        static_cast<int>(842 - (842 - 595) / 2.0 - 12 * 595 / 224.0)}},
      {"small drawing enlarged to the full width", black_box(247.5, 396, 347.5, 446),
       std::string("A4"), 842, 595,
       {true, static_cast<int>(12 * s_small), static_cast<int>(y_small + 12 * s_small),
        static_cast<int>(842 - 12 * s_small), static_cast<int>(595 - y_small - 12 * s_small)}},
      {"b5 by name", black_box(40, 300, 555, 500), std::string("b5"), 729, 516, {}},
      {"pair in portrait order", black_box(40, 300, 555, 500), std::pair<double, double>{595, 842},
       842, 595, {}},
      {"pair in landscape order acts as A4", black_box(40, 300, 555, 500),
       std::pair<double, double>{842, 595}, 842, 595, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document src = one_page(dir, {c.content});
    CapturedOutput out;
    Document dst = resize_doc_auto_orientation(std::move(src), c.size);
    auto geo = engine::page_geometry(dst, 0);
    EXPECT_EQ(geo.mediabox, (Rect{0, 0, c.page_w, c.page_h}));
    if (!c.black.any) continue;
    dst.save(dir / "out.pdf", SaveOptions{});
    test::InkBox ink = test::ink_box(test::render(dir / "out.pdf", 1, 72));
    // The expected edges are cut to whole numbers and the ink box depends on pixel edges, so the
    // tolerance is more than one pixel.
    EXPECT_NEAR(ink.x0, c.black.x0, 1.5);
    EXPECT_NEAR(ink.y0, c.black.y0, 1.5);
    EXPECT_NEAR(ink.x1, c.black.x1, 1.5);
    EXPECT_NEAR(ink.y1, c.black.y1, 1.5);
  }
  // About 81.5 points between the small drawing and the side edges.
  EXPECT_NEAR(12 * s_small, 81.5, 0.1);
}

TEST(ResizeAutoOrientation, KeepsPageOrderPrintsBothPassesAndDropsAnnotations) {
  TempDir dir;
  std::vector<ContentPage> pages;
  for (int i = 1; i <= 3; ++i) {
    ContentPage p{"0 g BT /F1 40 Tf 100 400 Td (Page" + std::to_string(i) + ") Tj ET"};
    p.rotate = i == 2 ? 90 : 0;
    // Every page carries a link, so a single page whose annotations were kept would fail the
    // search for /Annots in the saved file.
    p.extra = "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] "
              "/A << /S /URI /URI (https://example.invalid/) >> >>]";
    pages.push_back(p);
  }
  test::write_content_pdf(dir / "in.pdf", pages);
  Document src = Document::open(dir / "in.pdf");
  CapturedOutput out;
  Document dst = resize_doc_auto_orientation(std::move(src));
  // All rotation lines come before the first resize line: the first pass runs over the whole
  // document before the second begins.
  EXPECT_EQ(out.text(),
            "page 1 rotation normalized (0->0)\npage 2 rotation normalized (90->0)\n"
            "page 3 rotation normalized (0->0)\npage 1 resized\npage 2 resized\npage 3 resized\n");
  ASSERT_EQ(dst.page_count(), 3);
  dst.save(dir / "out.pdf", SaveOptions{});
  for (int i = 1; i <= 3; ++i) {
    auto found = test::words(dir / "out.pdf", i);
    // Exactly one word per page, with its own number, shows that the text is still text and that
    // no page was swapped, doubled or lost.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "Page" + std::to_string(i));
  }
  EXPECT_EQ(test::read_file(dir / "out.pdf").find("/Annots"), std::string::npos);
}

TEST(ResizeAutoOrientation, BlankPagesBecomeEmptyPagesOfThePaperInTheirOrientation) {
  TempDir dir;
  // Pages without any content stream, as a scanner or an office program
  // leaves them, in a file of their own between two good files.
  std::vector<ContentPage> blank(3);
  blank[0].mediabox = "0 0 595 842";
  blank[1].mediabox = "0 0 842 595";
  blank[2].mediabox = "0 0 300 200";
  blank[2].rotate = 90;  // shown taller than wide
  for (ContentPage& p : blank) p.with_contents = false;
  test::write_content_pdf(dir / "b_blank.pdf", blank);
  test::write_content_pdf(dir / "a_good.pdf", {ContentPage{black_box(40, 300, 555, 500)}});
  test::write_content_pdf(dir / "c_good.pdf", {ContentPage{black_box(100, 100, 300, 700)}});
  FolderTreeTable table;
  for (const char* name : {"a_good.pdf", "b_blank.pdf", "c_good.pdf"}) {
    FolderTreeRow row;
    row.full_path = dir / name;
    row.sortpath = row.full_path;
    row.levels = {std::string(name)};
    table.rows.push_back(row);
  }
  // The capture also covers the merge, so the lines of the resize are searched for in the output
  // rather than compared as a whole.
  CapturedOutput out;
  FolderTreeTable merged;
  Document doc = merge_pdfs_from_df(table, merged);
  ASSERT_EQ(doc.page_count(), 5);
  Document dst = resize_doc_auto_orientation(std::move(doc), std::string("A4"));
  ASSERT_EQ(dst.page_count(), 5);
  // The wide band gives landscape and the tall box portrait. With no content to measure, a blank
  // page follows its shape as shown: 300 x 200 turned by 90 is seen as 200 x 300 and so becomes
  // portrait.
  const Rect want[] = {{0, 0, 842, 595}, {0, 0, 595, 842}, {0, 0, 842, 595},
                       {0, 0, 595, 842}, {0, 0, 595, 842}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine::page_geometry(dst, i).mediabox, want[i]) << i;
  dst.save(dir / "out.pdf", SaveOptions{});
  // Rendering counts pages from 1, so 2 to 4 are the blank pages and 1 and 5 the ones with a
  // drawing.
  for (int page : {2, 3, 4}) EXPECT_FALSE(test::ink_box(test::render(dir / "out.pdf", page, 24)).any);
  for (int page : {1, 5}) EXPECT_TRUE(test::ink_box(test::render(dir / "out.pdf", page, 24)).any);
  std::string lines = out.text();
  EXPECT_NE(lines.find("page 5 rotation normalized (0->0)\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("page 4 rotation normalized (90->0)\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("page 5 resized\n"), std::string::npos) << lines;
}

TEST(ResizeAutoOrientation, APageThatCannotBeDrawnIsNamedByItsFileAndPage) {
  TempDir dir;
  // The third page's resources nest deeper than any real file does: the
  // page cannot be copied.
  std::string deep = std::string(80, '[') + std::string(80, ']');
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>"},
      {7, test::text_stream("a page", 20, 100)},
  };
  // Objects 3 to 6 are the four pages in order, so object 5 with the deep array is the third page,
  // index 2. The others differ from it only in lacking that entry.
  for (int num = 3; num <= 6; ++num)
    objects.push_back({num, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << "
                            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>" +
                                std::string(num == 5 ? " /Deep " + deep : "") + " >> >>"});
  test::write_raw_pdf(dir / "in.pdf", objects);
  Document src = Document::open(dir / "in.pdf");
  // As the merge left the table: one file of two pages, a folder row,
  // another file of two pages.
  auto row = [](std::optional<std::int64_t> first, std::int64_t count, std::string path) {
    FolderTreeRow r;
    r.page_all = first;
    r.page_count = count;
    r.full_path = std::move(path);
    return r;
  };
  FolderTreeTable table;
  table.has_page_all = true;
  // Both the folder row and the second file start at page 2. The folder holds 0 pages, so page 2
  // must be credited to the file that follows it.
  table.rows = {row(0, 2, "/data/first.pdf"), row(2, 0, "/data/empty folder"),
                row(2, 2, "/data/sub/second.pdf")};
  CapturedOutput out;
  try {
    resize_doc_auto_orientation(std::move(src), std::string("A4"));
    FAIL() << "the resize should fail";
  } catch (const ResizePageError& e) {
    // The error carries the index counted from 0 in the merged document, while its text counts
    // from 1, hence page 3 there. With the table the page becomes 2 - 2 + 1 = 1 of the second
    // file.
    EXPECT_EQ(e.page(), 2);
    EXPECT_EQ(e.reason(), "object nested too deeply");
    EXPECT_EQ(std::string(e.what()),
              "結合PDFの 3 ページ目のサイズを変更できませんでした → object nested too deeply");
    EXPECT_EQ(resize_error_text(e, table),
              "/data/sub/second.pdf の 1 ページ目のサイズを変更できませんでした → "
              "object nested too deeply");
  }
  // Nothing is printed for the third page and no page is reported as resized, so the failure ends
  // the run within the first pass.
  EXPECT_EQ(out.text(), "page 1 rotation normalized (0->0)\npage 2 rotation normalized (0->0)\n");
  // The page's number in its own file, wherever it lies; the error's own
  // text for a page no row holds.
  struct Case {
    std::int64_t page;
    std::string want;
  } cases[] = {
      {0, "/data/first.pdf の 1 ページ目"},
      {1, "/data/first.pdf の 2 ページ目"},
      {3, "/data/sub/second.pdf の 2 ページ目"},
      {4, "結合PDFの 5 ページ目"},
  };
  for (const Case& c : cases) {
    std::string text = resize_error_text(ResizePageError(c.page, "x"), table);
    EXPECT_EQ(text, c.want + "のサイズを変更できませんでした → x");
  }
}

TEST(ResizeAutoOrientation, LayersStayLayersAndHiddenOnesStayHidden) {
  TempDir dir;
  test::write_layers_pdf(dir / "in.pdf", {{"Notes", "HIDDEN NOTES", true, true, true},
                                          {"Plan", "PLAN SHOWN", false, false, true}});
  CapturedOutput out;
  Document dst = resize_doc_auto_orientation(Document::open(dir / "in.pdf"), std::string("A5"));
  dst.save(dir / "out.pdf", SaveOptions{2, false});
  std::string text = test::page_text(dir / "out.pdf", 1);
  // The page text leaves out what a hidden layer holds, so a layer flattened into the page or
  // switched on by the copy would bring the hidden words back.
  EXPECT_EQ(text.find("HIDDEN NOTES"), std::string::npos) << text;
  EXPECT_NE(text.find("PLAN SHOWN"), std::string::npos) << text;
  std::vector<test::Layer> layers = test::pikepdf_layers(dir / "out.pdf");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "Notes");
  EXPECT_TRUE(layers[0].hidden);
  EXPECT_EQ(layers[1].name, "Plan");
  EXPECT_FALSE(layers[1].hidden);
  // Groups and locks refer to layers by object number. The copy may number its objects anew, so
  // the expected lines use the numbers just read from the same output.
  EXPECT_EQ(test::pikepdf_layer_groups(dir / "out.pdf"),
            (std::vector<std::string>{"group\t" + std::to_string(layers[0].object) + "\t" +
                                          std::to_string(layers[1].object),
                                      "locked\t" + std::to_string(layers[0].object)}));
}
