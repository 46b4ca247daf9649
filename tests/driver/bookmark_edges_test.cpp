// Folder trees whose bookmarks are easily lost on the way through the whole
// pipeline (table, merge, bookmarks, temporary PDF read back, destinations,
// page counts, ".pdf" removal): very deep trees and outlines, and names
// that the Tebrix rules would empty.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/document.h"
#include "engine/outline.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "support/page_check.h"

using namespace brevant;
using brevant::test::OutlineItem;
using brevant::test::TempDir;

TEST(CreatePdf, DeepFoldersAndDeepSourceOutlinesKeepEveryLevel) {
  constexpr int kFolders = 300;     // folders above the deep file
  constexpr int kOwnLevels = 1000;  // depth of the deep file's own outline
  TempDir dir;
  const std::string root = dir / "R";
  std::string deep = root;
  for (int i = 0; i < kFolders; ++i) deep += "/d";
  // The deep file g.pdf: 2 pages, its own outline one chain of kOwnLevels.
  std::filesystem::create_directories(deep);
  test::make_pdf(dir / "g.pdf", 2);
  {
    engine::Document g = engine::Document::open(dir / "g.pdf");
    Toc own;
    for (int i = 0; i < kOwnLevels; ++i)
      own.push_back({i + 1, "s" + std::to_string(i), i % 2 + 1, {}});
    write_outline(g, own);
    g.save(deep + "/g.pdf", SaveOptions{});
  }
  test::make_pdf(root + "/z.pdf", 1);

  struct Case {
    const char* what;
    bool add_page;
    bool expand_all;
  } cases[] = {{"plain", false, false}, {"page counts, all open", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RunOptions o;
    o.add_page = c.add_page;
    o.expand_all = c.expand_all;
    const std::string out = dir / "out.pdf";
    {
      CapturedOutput quiet;
      test::run_create_pdf(root, out, o);
    }
    auto suffix = [&](int pages) { return c.add_page ? "_" + std::to_string(pages) : ""; };
    std::vector<OutlineItem> want;
    for (int i = 0; i < kFolders; ++i) want.push_back({i + 1, "d" + suffix(2), 1});
    want.push_back({kFolders + 1, "g" + suffix(2), 1});
    for (int i = 0; i < kOwnLevels; ++i) {
      // pages 1 and 2 in turn, each counted up to the last bookmark "z"
      const int page = i % 2 + 1;
      want.push_back({kFolders + 2 + i, "s" + std::to_string(i) + suffix(3 - page), page});
    }
    want.push_back({1, "z" + suffix(1), 3});

    std::vector<OutlineItem> got = test::poppler_outline(out);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "entry " << i;
    // Every bookmark got its destination, the deepest as well.
    engine::Document back = engine::Document::open(out);
    Toc toc = read_outline(back, false);
    ASSERT_EQ(toc.size(), want.size());
    for (const TocEntry& e : toc)
      ASSERT_EQ(std::get<DestinationDict>(e.extra).kind, DestinationDict::Kind::GoTo) << e.title;
  }
}

TEST(CreatePdf, TebrixRulesNeverEmptyAFolderName) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<OutlineItem> want;
  } cases[] = {
      {"the folder sorts first",
       {"01-/a.pdf", "02-B/b.pdf"},
       {{1, "01-", 1}, {2, "a", 1}, {1, "B", 2}, {2, "b", 2}}},
      {"the folder follows another",
       {"00-A/x.pdf", "01-/y.pdf"},
       {{1, "A", 1}, {2, "x", 1}, {1, "01-", 2}, {2, "y", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& f : c.files) test::make_pdf(dir / ("R/" + f), 1);
    test::RunOptions o;
    o.tebrix_format = true;
    {
      CapturedOutput quiet;
      test::run_create_pdf(dir / "R", dir / "out.pdf", o);
    }
    EXPECT_EQ(test::poppler_outline(dir / "out.pdf"), c.want);
  }
}
