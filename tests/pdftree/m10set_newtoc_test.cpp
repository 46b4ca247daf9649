/*
 * Checks the whole bookmark restyling step: set_newtoc reads a document's outline, works out
 * style, landing point and zoom for the entries, and writes the outline back with branches open or
 * closed. The results are looked at twice, through read_outline and, after saving, through a
 * qpdf-based reader that sees what is stored in the file. The fixture has five pages of different
 * orientation, and the shared outline and landing tables are indexed in parallel with the results.
 */
#include "pdftree/m10set_newtoc.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/outline.h"
#include "platform/console.h"
#include "support/fixtures.h"
#include "support/qpdf_bookmarks.h"

namespace brevant {
namespace {

using engine::Document;

std::string six_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// One line per step, in the order the steps run: styles, zooms, page sizes, and finally the new
// outline. The zoom line comes before the size line because it is printed before the sizes are
// read.
const char* const kFourLines =
    "\u3000しおり名とページ番号をキーとしたスタイル情報を辞書形式で作成しています。\n"
    "\u3000ページ番号をキーとしてズームする座標X,yとズーム倍率) のタプルを値とする辞書として取得しています。\n"
    "\u3000ページ番号をキーとして(幅, 高さ, 回転角度) のタプルを値とする辞書として取得しています。\n"
    "しおりデータを作成しています。\n";

// Five pages: A4 portrait, A4 landscape, and A4 portrait stored turned by
// 90, 180 and 270 degrees.
Document five_pages(const test::TempDir& dir) {
  test::make_pdf(dir / "in.pdf", {{595, 842, 0}, {842, 595, 0}, {595, 842, 90}, {595, 842, 180},
                                  {595, 842, 270}});
  return Document::open(dir / "in.pdf");
}

// Nested three and four levels deep in one branch so that open and closed entries can be told
// apart by level. "外部" leads to no page, and the titles differ in prefix and ending because these
// influence the colour.
const Toc kOutline = {
    {1, "提出書類_12", 1, {}},  {2, "打_報告書.pdf_3", 1, {}}, {3, "第1章", 2, {}},
    {4, "節", 2, {}},           {2, "報告書.pdf_2", 3, {}},    {1, "外部", -1, {}},
    {1, "資料.PDF", 4, {}},     {2, "x.pdf", 5, {}},
};

// Values as stored in the file, where y runs upward from the bottom edge. A point that is 842
// below the top of a page 842 high is therefore top = 0, as on the page turned by 90 degrees.
struct Landing {
  double left, top;
  const char* zoom;
};
// Where each page's bookmarks land: always the displayed top-left corner
// (left, top in PDF space of the unrotated 595 x 842 page).
const Landing kLanding[] = {
    {0, 842, "0.692839"},  // 0
    {0, 595, "0.980454"},  // landscape page, 0
    {0, 0, "0.980454"},    // 90
    {595, 0, "0.692839"},  // 180
    {595, 842, "0.980454"},  // 270
};

TEST(SetNewToc, DestinationsZoomColoursAndOpenLevel) {
  const std::vector<double> black{0, 0, 0}, red{0.7, 0, 0}, blue{0, 0, 0.7};
  // An empty color means that no colour is stored, which is expected for the entry without a page.
  struct Expect {
    std::optional<std::vector<double>> color;
    int open;  // +1 open, -1 closed, 0 no children
  };
  // An entry with children is open when its level is below collapse. With 2, the level 1 entries
  // are open and those at levels 2 and 3 closed; with 1 all are closed; with 99 all are open. When
  // tebrix is false, the entries that lead to a page are black.
  struct {
    int collapse;
    bool tebrix;
    std::vector<Expect> items;
  } cases[] = {
      {2, true, {{black, +1}, {red, -1}, {black, -1}, {black, 0}, {blue, 0}, {std::nullopt, 0},
                 {black, +1}, {blue, 0}}},
      {1, true, {{black, -1}, {red, -1}, {black, -1}, {black, 0}, {blue, 0}, {std::nullopt, 0},
                 {black, -1}, {blue, 0}}},
      {99, false, {{black, +1}, {black, +1}, {black, +1}, {black, 0}, {black, 0},
                   {std::nullopt, 0}, {black, +1}, {black, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("collapse " + std::to_string(c.collapse));
    test::TempDir dir;
    Document doc = five_pages(dir);
    write_outline(doc, kOutline);
    std::string printed;
    {
      // The inner block ends the capture before the checks that follow.
      CapturedOutput out;
      doc = set_newtoc(std::move(doc), 1.0, 1.0, c.collapse, 330, 210, c.tebrix);
      printed = out.text();
    }
    EXPECT_EQ(printed, kFourLines);

    // Our own reader: titles, pages and DestinationDicts.
    Toc full = read_outline(doc, false);
    ASSERT_EQ(full.size(), kOutline.size());
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(full[i].level, kOutline[i].level);
      EXPECT_EQ(full[i].title, kOutline[i].title);
      EXPECT_EQ(full[i].page, kOutline[i].page);
    }

    doc.save(dir / "out.pdf", SaveOptions{});
    auto items = test::qpdf_bookmarks(dir / "out.pdf");
    ASSERT_EQ(items.size(), kOutline.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(kOutline[i].title);
      const auto& item = items[i];
      EXPECT_EQ(item.title, kOutline[i].title);
      EXPECT_EQ(item.level, kOutline[i].level);
      EXPECT_EQ(item.color, c.items[i].color);
      EXPECT_FALSE(item.flags.has_value());  // never bold or italic
      // In a PDF outline item the sign of the count tells the state: positive for open, negative
      // for closed, and no count when there are no children.
      int open = !item.count ? 0 : (*item.count > 0 ? +1 : -1);
      EXPECT_EQ(open, c.items[i].open);
      if (kOutline[i].page < 0) {
        EXPECT_EQ(item.page, -1);
        EXPECT_FALSE(item.kind.has_value());
        // Must come before the kLanding lookup below, which would otherwise be indexed with page -
        // 1 = -2.
        continue;
      }
      EXPECT_EQ(item.page, kOutline[i].page);
      EXPECT_EQ(item.kind, "/XYZ");
      // An /XYZ destination carries left, top and zoom, in this order.
      ASSERT_EQ(item.numbers.size(), 3u);
      const Landing& l = kLanding[kOutline[i].page - 1];
      EXPECT_NEAR(item.numbers[0], l.left, 1e-3);
      EXPECT_NEAR(item.numbers[1], l.top, 1e-3);
      EXPECT_EQ(six_digits(item.numbers[2]), l.zoom);
    }
  }
}

TEST(SetNewToc, ZoomCorrectionsAndBaseView) {
  test::TempDir dir;
  Document doc = five_pages(dir);
  write_outline(doc, {{1, "a", 1, {}}, {1, "b", 2, {}}});
  {
    CapturedOutput quiet;
    doc = set_newtoc(std::move(doc), 0.5, 1.0, 1, 330, 210);
  }
  Toc full = read_outline(doc, false);
  ASSERT_EQ(full.size(), 2u);
  // Halving the width ratio changes only the landscape page. On page 1 it falls from 1.572 to
  // 0.786, still above the height ratio of 0.707, so the height goes on deciding.
  EXPECT_EQ(six_digits(std::get<DestinationDict>(full[0].extra).zoom), "0.692839");
  EXPECT_EQ(six_digits(std::get<DestinationDict>(full[1].extra).zoom), "0.544373");

  {
    CapturedOutput quiet;
    // Runs on the document that was already restyled, so it also shows that the zoom is computed
    // afresh and not scaled from the earlier one.
    doc = set_newtoc(std::move(doc), 1.0, 1.0, 1, 200, 300);
  }
  full = read_outline(doc, false);
  EXPECT_EQ(six_digits(std::get<DestinationDict>(full[0].extra).zoom), "0.933766");
}

TEST(SetNewToc, DocumentWithoutBookmarksStaysWithout) {
  test::TempDir dir;
  Document doc = five_pages(dir);
  std::string printed;
  {
    CapturedOutput out;
    doc = set_newtoc(std::move(doc), 1.0, 1.0, 99);
    printed = out.text();
  }
  EXPECT_EQ(printed, kFourLines);
  EXPECT_TRUE(read_outline(doc).empty());
  doc.save(dir / "out.pdf", SaveOptions{});
  EXPECT_TRUE(test::qpdf_bookmarks(dir / "out.pdf").empty());
}

TEST(SetNewToc, EarlierDestinationsAndStylesAreReplaced) {
  test::TempDir dir;
  Document doc = five_pages(dir);
  DestinationDict old;
  old.to = Point{100, 100};
  old.zoom = 3;
  old.color = Rgb{0, 1, 0};
  old.bold = true;
  old.italic = true;
  // A copy of the styled destination that leads nowhere, to see whether its colour and flags
  // survive.
  DestinationDict nowhere = old;
  nowhere.kind = DestinationDict::Kind::None;
  write_outline(doc, {{1, "a.pdf", 2, old}, {1, "gone", -1, nowhere}});
  // Confirms the starting state: the entry without a target reads back as page -1.
  ASSERT_EQ(read_outline(doc)[1].page, -1);
  {
    CapturedOutput quiet;
    doc = set_newtoc(std::move(doc), 1.0, 1.0, 1);
  }
  doc.save(dir / "out.pdf", SaveOptions{});
  auto items = test::qpdf_bookmarks(dir / "out.pdf");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].color, (std::vector<double>{0, 0, 0}));
  EXPECT_FALSE(items[0].flags.has_value());
  ASSERT_EQ(items[0].numbers.size(), 3u);
  // Page 2 is 595 points high, so the page top replaces the earlier point at 100, 100.
  EXPECT_NEAR(items[0].numbers[1], 595, 1e-3);
  EXPECT_EQ(six_digits(items[0].numbers[2]), "0.980454");
  EXPECT_EQ(items[1].title, "gone");
  EXPECT_EQ(items[1].page, -1);
  // An entry without a page is written back plain, so its earlier colour, bold and italic are gone
  // too.
  EXPECT_FALSE(items[1].color.has_value());
  EXPECT_FALSE(items[1].flags.has_value());
}

}  // namespace
}  // namespace brevant
