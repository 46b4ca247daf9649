#include "pdftree/m04file_name_replace.h"

#include <gtest/gtest.h>

#include "platform/console.h"

using namespace brevant;

namespace {

FolderTreeRow row(const std::string& full, const std::string& sort, std::int64_t pages) {
  FolderTreeRow r;
  r.page_count = pages;
  r.full_path = full;
  r.sortpath = sort;
  r.levels = {full, std::nullopt};
  return r;
}

}  // namespace

TEST(PrepareTreedataForMerge, SortsBySortpathAndAddsRunningPageAll) {
  // Walk order as the table build would give it; sortpaths as a rewrite may
  // have left them (two of them equal).
  FolderTreeTable df;
  df.rows = {
      row("R/Plans_2.pdf", "R/Plans_2.pdf", 4),
      row("R/Plans1.pdf", "R/Plans1.pdf", 1),
      row("R/tie-first.pdf", "R/same", 2),
      row("R/Plans/x.pdf", "R/Plans/x.pdf", 3),
      row("R/Empty", "R/Empty", 0),
      row("R/tie-second.pdf", "R/same", 5),
      row("R/Plans", "R/Plans", 7),        // a text before the longer texts it begins
      row("R/b.pdf", "R/b.pdf", 1),
      row("R/\u5DE5.pdf", "R/\u5DE5.pdf", 1),  // U+5DE5 after every ASCII character
      row("R/a.pdf", "R/a.pdf", 1),
  };
  const FolderTreeTable before = df;
  CapturedOutput out;
  FolderTreeTable got = prepare_treedata_for_merge(df);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(df, before);
  EXPECT_TRUE(got.has_page_all);

  struct Want {
    const char* full;
    std::int64_t page_all;
  } want[] = {
      {"R/Empty", 0},          {"R/Plans", 0},  {"R/Plans1.pdf", 7}, {"R/Plans/x.pdf", 8},
      {"R/Plans_2.pdf", 11},   {"R/a.pdf", 15}, {"R/b.pdf", 16},     {"R/tie-first.pdf", 17},
      {"R/tie-second.pdf", 19}, {"R/\u5DE5.pdf", 24},
  };
  ASSERT_EQ(got.rows.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(got.rows[i].full_path, want[i].full) << i;
    EXPECT_EQ(got.rows[i].page_all, want[i].page_all) << want[i].full;
  }
  // Other columns travel with their rows.
  EXPECT_EQ(got.rows[3].levels, (std::vector<std::optional<std::string>>{"R/Plans/x.pdf", std::nullopt}));
  EXPECT_EQ(got.rows[3].page_count, 3);
}

TEST(PrepareTreedataForMerge, EmptyTableStaysEmpty) {
  FolderTreeTable got = prepare_treedata_for_merge(FolderTreeTable{});
  EXPECT_TRUE(got.rows.empty());
  EXPECT_TRUE(got.has_page_all);
}
