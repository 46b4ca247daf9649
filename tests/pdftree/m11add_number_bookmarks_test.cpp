/*
 * Checks the page counts appended to bookmark titles. toc_with_page_counts works on a plain
 * outline and the number of pages, and add_page_number_to_bookmarks applies the same to a document
 * and writes the outline back. Levels and pages stay as they were; only the titles change.
 */
#include "pdftree/m11add_number_bookmarks.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/fixtures.h"

namespace brevant {
namespace {

std::vector<std::string> titles(const Toc& toc) {
  std::vector<std::string> out;
  for (const auto& e : toc) out.push_back(e.title);
  return out;
}

TEST(PageCounts, SpanUpToTheNextBookmarkOfTheSameOrAHigherLevel) {
  // The count is the page of the next entry at the same or a higher level minus the entry's own
  // page; without such an entry, page_count + 1 stands in. "A" on page 1 is followed by "B" on
  // page 7, giving 6, and "c.pdf" gives 10 + 1 - 7 = 4. Results are not clamped: page -1 takes
  // part as a number, so "a" gives -1 - 2 = -3 and "nowhere" gives 3 + 1 + 1 = 5.
  struct {
    const char* name;
    Toc toc;
    int page_count;
    std::vector<std::string> titles;
  } cases[] = {
      {"folders and files",
       {{1, "A", 1, {}}, {2, "a.pdf", 1, {}}, {2, "b.pdf", 4, {}}, {1, "B", 7, {}},
        {2, "c.pdf", 7, {}}},
       10,
       {"A_6", "a.pdf_3", "b.pdf_3", "B_4", "c.pdf_4"}},
      {"only deeper bookmarks follow: up to the end",
       {{1, "A", 2, {}}, {2, "x", 3, {}}, {3, "y", 5, {}}},
       8,
       {"A_7", "x_6", "y_4"}},
      {"the last child counts to the next file",
       {{1, "f.pdf", 1, {}}, {2, "c1", 1, {}}, {2, "c2", 3, {}}, {1, "g.pdf", 6, {}}},
       6,
       {"f.pdf_5", "c1_2", "c2_3", "g.pdf_1"}},
      {"same page: _0",
       {{1, "a.pdf", 4, {}}, {1, "b.pdf", 4, {}}},
       4,
       {"a.pdf_0", "b.pdf_1"}},
      {"out of page order: negative",
       {{1, "f.pdf", 1, {}}, {2, "late", 5, {}}, {2, "early", 3, {}}},
       6,
       {"f.pdf_6", "late_-2", "early_4"}},
      {"a bookmark leading nowhere",
       {{1, "a", 2, {}}, {1, "nowhere", -1, {}}},
       3,
       {"a_-3", "nowhere_5"}},
  };
  for (const auto& c : cases) {
    Toc out = toc_with_page_counts(c.toc, c.page_count);
    EXPECT_EQ(titles(out), c.titles) << c.name;
    ASSERT_EQ(out.size(), c.toc.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].level, c.toc[i].level) << c.name;
      EXPECT_EQ(out[i].page, c.toc[i].page) << c.name;
      EXPECT_FALSE(out[i].has_extra()) << c.name;
    }
  }
  EXPECT_TRUE(toc_with_page_counts({}, 5).empty());
}

TEST(PageCountsInDocument, TitlesWrittenBackAndReadAfterReopen) {
  test::TempDir dir;
  test::make_pdf(dir / "in.pdf", 10);
  engine::Document doc = engine::Document::open(dir / "in.pdf");
  write_outline(doc, {{1, "A", 1, {}}, {2, "a.pdf", 1, {}}, {2, "b.pdf", 4, {}}, {1, "B", 7, {}},
                      {2, "c.pdf", 7, {}}});
  std::string printed;
  {
    CapturedOutput out;
    doc = add_page_number_to_bookmarks(std::move(doc));
    printed = out.text();
  }
  // Unlike the restyling step, this one prints nothing.
  EXPECT_EQ(printed, "");
  doc.save(dir / "out.pdf", SaveOptions{});
  // Reopening shows that the new titles reached the saved file and not just the document in
  // memory.
  engine::Document reopened = engine::Document::open(dir / "out.pdf");
  EXPECT_EQ(read_outline(reopened),
            (Toc{{1, "A_6", 1, {}}, {2, "a.pdf_3", 1, {}}, {2, "b.pdf_3", 4, {}},
                 {1, "B_4", 7, {}}, {2, "c.pdf_4", 7, {}}}));

  // in.pdf still has no bookmarks, since the outline above was saved to out.pdf only.
  engine::Document empty = engine::Document::open(dir / "in.pdf");
  empty = add_page_number_to_bookmarks(std::move(empty));
  EXPECT_TRUE(read_outline(empty).empty());
}

}  // namespace
}  // namespace brevant
