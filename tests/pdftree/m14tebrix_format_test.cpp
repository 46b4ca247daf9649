#include "pdftree/m14tebrix_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/outline.h"
#include "pdftree/m01make_treedata.h"
#include "pdftree/m04file_name_replace.h"
#include "pdftree/m10set_newtoc.h"
#include "pdftree/m11add_number_bookmarks.h"
#include "pdftree/m15bookmark_title_cleanup.h"
#include "platform/console.h"
#include "support/fixtures.h"
#include "support/qpdf_bookmarks.h"

namespace brevant {
namespace {

TEST(TebrixCellRule, ModifyName) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0001-【鑑】報告書.pdf", "ｶ鑑_報告書.pdf"},
      {"0002-【本文】報告書.pdf", "報告書.pdf"},
      {"【本文】0002-報告書.pdf", "報告書.pdf"},  // the marker goes before the number test
      {"0003-【添付01】写真.pdf", "ﾃ01_写真.pdf"},
      {"0004-【添付1】図.pdf", "ﾃ1_図.pdf"},
      {"0005-【添付123】図.pdf", "ﾃ123_図.pdf"},
      {"【添付１２】図.pdf", "ﾃ１２_図.pdf"},         // full-width digits count
      {"【添付】図.pdf", "【添付】図.pdf"},           // no digits: no marker
      {"【添付1】【添付2】図.pdf", "ﾃ1_ﾃ2_図.pdf"},  // every occurrence
      {"【本文】a【本文】.pdf", "a.pdf"},
      {"【鑑】【鑑】.pdf", "ｶ鑑_ｶ鑑_.pdf"},
      {"01-提出書類", "提出書類"},
      {"０１-提出書類", "提出書類"},  // full-width folder number
      {"0001-資料", "0001-資料"},     // 00 followed by a digit, not "-"
      {"01-資料.pdf", "01-資料.pdf"},  // file names lose only 00, two digits, "-"
      {"0123-資料.pdf", "0123-資料.pdf"},
      {"00123-資料.pdf", "00123-資料.pdf"},
      {"00１２-資料.pdf", "資料.pdf"},       // full-width digits after "00"
      {"０００１-資料.pdf", "０００１-資料.pdf"},  // "00" itself is plain zeros
      {"0001-【鑑】資料.PDF", "0001-【鑑】資料.PDF"},  // upper case: folder rule only
      {"01-【鑑】資料.Pdf", "【鑑】資料.Pdf"},
      {"報告【鑑】.pdf", "報告ｶ鑑_.pdf"},
      {"a01-b", "a01-b"},  // only at the very start
      {"1-資料", "1-資料"},
      {"01-01-資料", "01-資料"},  // at most once
      {"", ""},
      {"01-", "01-"},  // a rule never empties a name
      {"０９-", "０９-"},
      {"/home/u/01-提出/0001-【鑑】報告書.pdf", "/home/u/01-提出/0001-ｶ鑑_報告書.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(modify_name(std::string(c.in)), c.out) << c.in;
  EXPECT_EQ(modify_name(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(modify_name(std::optional<std::string>("01-A")), "A");
}

FolderTreeRow row(std::int64_t pages, std::string full, std::string sort,
                  std::vector<std::optional<std::string>> levels) {
  FolderTreeRow r;
  r.page_count = pages;
  r.full_path = std::move(full);
  r.sortpath = std::move(sort);
  r.levels = std::move(levels);
  return r;
}

TEST(TebrixTableRewrite, EveryColumnButFullPath) {
  FolderTreeTable in;
  in.rows = {
      row(3, "/r/01-提出書類/0001-【鑑】報告書.pdf", "/r/01-提出書類/0001-【鑑】報告書.pdf",
          {"01-提出書類", "0001-【鑑】報告書.pdf", std::nullopt}),
      row(0, "/r/01-空", "/r/01-空", {"01-空", std::nullopt, std::nullopt}),
      row(2, "/r/【鑑】x/a.PDF", "/r/【鑑】x/a.PDF", {"【鑑】x", "a.PDF", std::nullopt}),
      row(5, "/r/【鑑】x/01-【添付02】b.pdf", "/r/【鑑】x/01-【添付02】b.pdf",
          {"【鑑】x", "01-【添付02】b.pdf", ""}),
  };
  const FolderTreeTable copy = in;
  FolderTreeTable out = modify_pdf_names_in_all_columns(in);
  EXPECT_EQ(in, copy);  // the caller's table is untouched
  ASSERT_EQ(out.rows.size(), in.rows.size());
  EXPECT_EQ(out.has_page_all, in.has_page_all);
  for (size_t i = 0; i < in.rows.size(); ++i) {
    EXPECT_EQ(out.rows[i].full_path, in.rows[i].full_path);
    EXPECT_EQ(out.rows[i].page_count, in.rows[i].page_count);
    EXPECT_EQ(out.rows[i].page_all, in.rows[i].page_all);
    EXPECT_EQ(out.rows[i].levels.size(), in.rows[i].levels.size());
  }
  // The sort key is an absolute path: the prefix rules never match it, the
  // marker rules rewrite it (folder names included) when it ends ".pdf".
  EXPECT_EQ(out.rows[0].sortpath, "/r/01-提出書類/0001-ｶ鑑_報告書.pdf");
  EXPECT_EQ(out.rows[0].levels,
            (std::vector<std::optional<std::string>>{"提出書類", "ｶ鑑_報告書.pdf", std::nullopt}));
  EXPECT_EQ(out.rows[1].sortpath, "/r/01-空");
  EXPECT_EQ(out.rows[1].levels[0], "空");
  EXPECT_EQ(out.rows[2].sortpath, "/r/【鑑】x/a.PDF");
  EXPECT_EQ(out.rows[2].levels[1], "a.PDF");
  EXPECT_EQ(out.rows[3].sortpath, "/r/ｶ鑑_x/01-ﾃ02_b.pdf");
  EXPECT_EQ(out.rows[3].levels,
            (std::vector<std::optional<std::string>>{"【鑑】x", "01-ﾃ02_b.pdf", ""}));
}

TEST(TebrixTableRewrite, RewrittenSortKeysOrderByCodePoint) {
  std::vector<std::string> keys = {"/r/【鑑】報告書.pdf", "/r/【本文】報告書.pdf",
                                   "/r/【添付01】写真.pdf", "/r/【添付10】写真.pdf",
                                   "/r/【添付2】写真.pdf"};
  for (auto& k : keys) k = modify_name(k);
  std::sort(keys.begin(), keys.end());  // UTF-8 byte order is code-point order
  EXPECT_EQ(keys, (std::vector<std::string>{"/r/報告書.pdf", "/r/ｶ鑑_報告書.pdf",
                                            "/r/ﾃ01_写真.pdf", "/r/ﾃ10_写真.pdf",
                                            "/r/ﾃ2_写真.pdf"}));
}

// The rewritten sort keys through the real build, rewrite and sort of a
// folder of exports: without sequence numbers the markers decide the order
// (code points; attachment numbers as text), with them the numbers do.
TEST(TebrixTableRewrite, FolderOfExportsMergesInRewrittenOrder) {
  struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> levels;  // "Level 1" after preparation
  } cases[] = {
      {"markers only",
       {"【鑑】報告書.pdf", "【本文】報告書.pdf", "【添付01】写真.pdf", "【添付10】写真.pdf",
        "【添付2】写真.pdf"},
       {"報告書.pdf", "ｶ鑑_報告書.pdf", "ﾃ01_写真.pdf", "ﾃ10_写真.pdf", "ﾃ2_写真.pdf"}},
      {"sequence numbers",
       {"0003-【本文】報告書.pdf", "0001-【添付01】写真.pdf", "0002-【鑑】報告書.pdf"},
       {"ﾃ01_写真.pdf", "ｶ鑑_報告書.pdf", "報告書.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    int pages = 1;
    for (const std::string& f : c.files) test::make_pdf(dir / ("R/" + f), pages++);
    auto [table, max_levels] = build_tree_data(dir / "R");
    ASSERT_EQ(max_levels, 1);
    FolderTreeTable prepared = prepare_treedata_for_merge(modify_pdf_names_in_all_columns(table));
    ASSERT_EQ(prepared.rows.size(), c.levels.size());
    std::int64_t sum = 0;
    for (size_t i = 0; i < prepared.rows.size(); ++i) {
      const FolderTreeRow& r = prepared.rows[i];
      EXPECT_EQ(r.levels[0], c.levels[i]) << i;
      EXPECT_EQ(r.page_all, sum) << i;
      sum += r.page_count;
      // Each row still opens its own file and keeps its own page count.
      EXPECT_EQ(r.page_count, engine::Document::open(r.full_path).page_count()) << i;
    }
  }
}

TEST(TebrixFinalRewrite, LastBookmarkTitle) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ｶ鑑_報告書.pdf", "打_報告書.pdf"},
      {"ｶ鑑_", "打_"},
      {"ﾃ01_写真.pdf", "写真.pdf"},
      {"ﾃ1_図.pdf", "ﾃ1_図.pdf"},      // one digit stays
      {"ﾃ123_図.pdf", "ﾃ123_図.pdf"},  // three digits stay
      {"ﾃ12_", "ﾃ12_"},                // four characters: not longer than four
      {"ﾃ12_x", "x"},
      {"ﾃ１２_x", "x"},  // full-width digits
      {"ﾃ²③_x", "x"},    // superscript and circled digits count here
      {"ﾃ½1_x", "ﾃ½1_x"},  // a vulgar fraction is no digit
      {"ﾃ一二_x", "ﾃ一二_x"},
      {"ﾃ12-x", "ﾃ12-x"},
      {"報告ｶ鑑_.pdf", "報告ｶ鑑_.pdf"},  // only at the start
      {"x ﾃ01_写真", "x ﾃ01_写真"},
      {"0001-【鑑】報告書.pdf", "0001-【鑑】報告書.pdf"},  // markers untouched
      {"提出書類", "提出書類"},
      {"", ""},
      {"01-", "01-"},  // a rule never empties a name
      {"０９-", "０９-"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_bookmark_title(c.in), c.out) << c.in;
}

TEST(TebrixFinalRewrite, EveryEntryKeepsLevelAndPage) {
  Toc toc = {{1, "提出書類", 1, {}}, {2, "ｶ鑑_報告書.pdf", 1, {}}, {3, "ﾃ01_節", 2, {}},
             {2, "ﾃ01_写真.pdf", -1, {}}};
  Toc out = last_bookmarks_renamed(toc);
  EXPECT_EQ(out, (Toc{{1, "提出書類", 1, {}}, {2, "打_報告書.pdf", 1, {}}, {3, "節", 2, {}},
                      {2, "写真.pdf", -1, {}}}));
  EXPECT_TRUE(last_bookmarks_renamed({}).empty());
}

TEST(TebrixFinalRewriteInDocument, EveryBookmarkRewrittenAndKeptAfterReopen) {
  test::TempDir dir;
  test::make_pdf(dir / "in.pdf", 4);
  engine::Document doc = engine::Document::open(dir / "in.pdf");
  write_outline(doc, {{1, "ｶ鑑_提出", 1, {}},
                      {2, "ｶ鑑_報告書.pdf", 1, {}},
                      {3, "ﾃ01_節", 2, {}},
                      {2, "ﾃ01_写真.pdf", 3, {}},
                      {2, "ﾃ1_図.pdf", 4, {}}});
  std::string printed;
  {
    CapturedOutput out;
    doc = last_bookmarks_rename(std::move(doc));
    printed = out.text();
  }
  EXPECT_EQ(printed, "");
  doc.save(dir / "out.pdf", SaveOptions{});
  engine::Document reopened = engine::Document::open(dir / "out.pdf");
  EXPECT_EQ(read_outline(reopened),
            (Toc{{1, "打_提出", 1, {}}, {2, "打_報告書.pdf", 1, {}}, {3, "節", 2, {}},
                 {2, "写真.pdf", 3, {}}, {2, "ﾃ1_図.pdf", 4, {}}}));

  engine::Document empty = engine::Document::open(dir / "in.pdf");
  empty = last_bookmarks_rename(std::move(empty));
  EXPECT_TRUE(read_outline(empty).empty());
}

// The bookmark finishing steps in the order a run calls them: final
// rewrite, page counts, save and reopen, destinations and colours, ".pdf"
// removal.
TEST(TebrixFinalRewriteInDocument, WholeFinishingChain) {
  test::TempDir dir;
  test::make_pdf(dir / "in.pdf", 10);
  engine::Document doc = engine::Document::open(dir / "in.pdf");
  write_outline(doc, {{1, "提出書類", 1, {}},
                      {2, "ｶ鑑_報告書.pdf", 1, {}},
                      {2, "ﾃ01_写真.pdf", 4, {}},
                      {1, "資料", 7, {}},
                      {2, "c.PDF", 7, {}}});
  doc = last_bookmarks_rename(std::move(doc));
  doc = add_page_number_to_bookmarks(std::move(doc));
  doc.save(dir / "temp.pdf", SaveOptions{});
  doc = engine::Document::open(dir / "temp.pdf");
  {
    CapturedOutput quiet;
    doc = set_newtoc(std::move(doc), 1.0, 1.0, 99, 330, 210, true);
  }
  doc = remove_pdf_extension_from_bookmarks(std::move(doc), 99);
  doc.save(dir / "out.pdf", SaveOptions{});

  struct {
    const char* title;
    std::vector<double> color;
  } expected[] = {{"提出書類_6", {0, 0, 0}},
                  {"打_報告書_3", {0.7, 0, 0}},
                  {"写真_3", {0, 0, 0.7}},
                  {"資料_4", {0, 0, 0}},
                  {"c_4", {0, 0, 0}}};
  auto items = test::qpdf_bookmarks(dir / "out.pdf");
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].title, expected[i].title);
    EXPECT_EQ(items[i].color, expected[i].color) << expected[i].title;
    EXPECT_EQ(items[i].kind, "/XYZ") << expected[i].title;
  }
  EXPECT_GT(items[0].count.value_or(0), 0);
  EXPECT_GT(items[3].count.value_or(0), 0);
}

}  // namespace
}  // namespace brevant
