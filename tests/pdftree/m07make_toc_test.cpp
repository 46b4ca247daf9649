/*
 * Checks how outline entries are given a full destination: landing point, zoom, colour and font
 * style. make_newentry builds one entry from values handed to it, while make_newtoc walks a whole
 * outline and looks those values up, the point and zoom by page and the style by title and page
 * together. Entries whose page has no landing point come back plain, and the order and number of
 * entries stay the same.
 */
#include "pdftree/m07make_toc.h"

#include <gtest/gtest.h>

#include "platform/console.h"

namespace brevant {

namespace {

TEST(MakeNewEntry, BuildsTheDestinationFromPointZoomAndStyle) {
  TocEntry entry{2, "報告書.pdf", 3, {}};
  TocEntry out = make_newentry(entry, PositionZoom{10, 20, 0.5},
                               BookmarkStyle{Rgb{0, 0, 0.7}, false, true});
  EXPECT_EQ(out.level, 2);
  EXPECT_EQ(out.title, "報告書.pdf");
  EXPECT_EQ(out.page, 3);
  ASSERT_TRUE(std::holds_alternative<DestinationDict>(out.extra));
  const auto& d = std::get<DestinationDict>(out.extra);
  EXPECT_EQ(d.kind, DestinationDict::Kind::GoTo);
  EXPECT_EQ(d.page, 3);  // the entry's 1-based page
  EXPECT_EQ(d.to, (Point{10, 20}));
  EXPECT_EQ(d.zoom, 0.5);
  EXPECT_EQ(d.color, (Rgb{0, 0, 0.7}));
  EXPECT_FALSE(d.bold);
  EXPECT_TRUE(d.italic);
}

TEST(MakeNewToc, EveryEntryInOrderWithItsPageAndStyle) {
  // Only pages 1 and 2 have a landing point, so the entries for pages -1 and 9 must stay plain.
  PositionZooms pz{{1, {0, 0, 0.69}}, {2, {0, 842, 0.98}}};
  // The key is the pair of title and page: "b.pdf" has a style on page 2 only, so the "b.pdf"
  // entry on page 1 falls back to black.
  BookmarkFonts fonts{{{"打_a.pdf", 1}, {Rgb{0.7, 0, 0}, false, false}},
                      {{"b.pdf", 2}, {Rgb{0, 0, 0.7}, false, false}}};
  Toc toc = {{1, "打_a.pdf", 1, {}},
             {2, "chapter", 1, {}},   // no style: black
             {1, "b.pdf", 2, {}},
             {2, "b.pdf", 1, {}},     // style is looked up by title and page
             {1, "outside", -1, {}},  // no landing point: stays plain
             {1, "beyond", 9, {}}};
  CapturedOutput out;
  Toc result = make_newtoc(toc, pz, fonts);
  EXPECT_EQ(out.text(), "しおりデータを作成しています。\n");
  ASSERT_EQ(result.size(), toc.size());

  // An empty pz means that the entry must carry no destination dictionary at all, so its colour is
  // not looked at.
  struct {
    std::optional<Rgb> color;
    std::optional<PositionZoom> pz;
  } expected[] = {
      {Rgb{0.7, 0, 0}, PositionZoom{0, 0, 0.69}}, {Rgb{0, 0, 0}, PositionZoom{0, 0, 0.69}},
      {Rgb{0, 0, 0.7}, PositionZoom{0, 842, 0.98}}, {Rgb{0, 0, 0}, PositionZoom{0, 0, 0.69}},
      {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (size_t i = 0; i < toc.size(); ++i) {
    EXPECT_EQ(result[i].level, toc[i].level) << i;
    EXPECT_EQ(result[i].title, toc[i].title) << i;
    EXPECT_EQ(result[i].page, toc[i].page) << i;
    if (!expected[i].pz) {
      EXPECT_FALSE(result[i].has_extra()) << i;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<DestinationDict>(result[i].extra)) << i;
    const auto& d = std::get<DestinationDict>(result[i].extra);
    EXPECT_EQ(d.to, (Point{expected[i].pz->x, expected[i].pz->y})) << i;
    EXPECT_EQ(d.zoom, expected[i].pz->zoom) << i;
    EXPECT_EQ(d.color, expected[i].color) << i;
    EXPECT_FALSE(d.bold || d.italic) << i;
  }
}

// The progress line is printed even when there are no entries, so callers that compare console
// output can rely on it.
TEST(MakeNewToc, EmptyOutlineStillPrintsItsLine) {
  CapturedOutput out;
  EXPECT_TRUE(make_newtoc({}, {}, {}).empty());
  EXPECT_EQ(out.text(), "しおりデータを作成しています。\n");
}

}  // namespace
}  // namespace brevant
