/*
 * Checks how add_bookmarks_to_pdf turns the rows of a folder tree table into outline entries of a
 * merged PDF. The helpers build rows, wrap them in a table and make a document with a given number
 * of pages; the call takes the document by value and hands it back, and the outline is then read
 * and compared. A row's page_all is the 0-based page where it starts, while outline entries count
 * pages from 1. Two tests start from a document that already has bookmarks, and the last compares
 * the result with a reference that writes bookmarks one at a time.
 */
#include "pdftree/m03make_bookmark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/outline.h"
#include "support/bookmark_reference.h"
#include "support/fixtures.h"
#include "support/toc_entries.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;

namespace {

using brevant::test::E;
using brevant::test::describe;

using Cells = std::vector<std::optional<std::string>>;

// page_all is optional because a row may have no start page; the tests pass null for that case.
// The cells are moved into the row, so the caller's copy is given up.
FolderTreeRow row(std::optional<std::int64_t> page_all, std::int64_t page_count, Cells levels) {
  FolderTreeRow r;
  r.page_all = page_all;
  r.page_count = page_count;
  r.levels = std::move(levels);
  return r;
}

// The flag is set by hand because these rows already carry their page_all and do not pass through
// prepare_treedata_for_merge, which would set it.
FolderTreeTable table(std::vector<FolderTreeRow> rows) {
  FolderTreeTable t;
  t.has_page_all = true;
  t.rows = std::move(rows);
  return t;
}

// Writes the same file name on each call, so the cases of one test can share a directory. Callers
// declare dir before the Document so that it outlives it.
Document pages(const TempDir& dir, int n) {
  test::make_pdf(dir / "merged.pdf", n);
  return Document::open(dir / "merged.pdf");
}

// Short name for an empty cell or a missing page_all, to keep the row tables readable.
const std::nullopt_t null = std::nullopt;

}  // namespace

TEST(AddBookmarks, WorkedExampleOfTheFolderTree) {
  // R\A1.pdf (2), R\B\y.pdf (3), R\Empty (0), R\a\z.pdf (1), R\b.pdf (4)
  FolderTreeTable t = table({
      row(0, 2, {"A1.pdf", null}),
      row(2, 3, {"B", "y.pdf"}),
      row(5, 0, {"Empty", null}),
      row(5, 1, {"a", "z.pdf"}),
      row(6, 4, {"b.pdf", null}),
  });
  TempDir dir;
  Document doc = add_bookmarks_to_pdf(t, 2, pages(dir, 10));
  // Page numbers are page_all + 1: y.pdf starts at 2 and lands on page 3. "Empty" has no pages, so
  // it gets no entry and "a" starts at the same page_all of 5, giving page 6. "B" and "a" are
  // folders, so each gets an entry on the page of its first file.
  const Toc want = {E(1, "A1.pdf", 1), E(1, "B", 3), E(2, "y.pdf", 3),
                    E(1, "a", 6),      E(2, "z.pdf", 6), E(1, "b.pdf", 7)};
  EXPECT_EQ(read_outline(doc), want) << describe(read_outline(doc));

  // Only the last entry keeps its landing distance 0 (at the page top); the
  // others land 36 points below the top, as plain entries do.
  Toc full = read_outline(doc, false);
  ASSERT_EQ(full.size(), want.size());
  for (size_t i = 0; i < full.size(); ++i) {
    const auto& d = std::get<DestinationDict>(full[i].extra);
    ASSERT_TRUE(d.to);
    EXPECT_EQ(d.to->y, i + 1 == full.size() ? 0 : 36) << i;
    EXPECT_EQ(d.to->x, 72);
  }
}

TEST(AddBookmarks, WhichLevelsMakeBookmarks) {
  struct Case {
    const char* what;
    int max_levels;
    std::vector<FolderTreeRow> rows;
    Toc want;
  };
  // Each case runs on a 3-page document, so page_all 0 to 2 is valid: 2 gives page 3, while 3, -1
  // and null give no bookmark. A level gets an entry when its text differs from the last
  // bookmarked row or when a level above it changed, which is why "X" appears again under "Q". A
  // skipped row does not count as the last one: after the empty "B" row, "A" is not repeated
  // before g.pdf.
  const std::vector<Case> cases = {
      {"two files in one folder", 2,
       {row(0, 1, {"A", "f.pdf"}), row(1, 1, {"A", "g.pdf"})},
       {E(1, "A", 1), E(2, "f.pdf", 1), E(2, "g.pdf", 2)}},
      {"same folder name under new parents", 3,
       {row(0, 1, {"P", "X", "f.pdf"}), row(1, 1, {"Q", "X", "g.pdf"})},
       {E(1, "P", 1), E(2, "X", 1), E(3, "f.pdf", 1), E(1, "Q", 2), E(2, "X", 2),
        E(3, "g.pdf", 2)}},
      {"equal consecutive file names make one bookmark", 2,
       {row(0, 2, {"A", "f.pdf"}), row(2, 1, {"A", "f.pdf"})},
       {E(1, "A", 1), E(2, "f.pdf", 1)}},
      {"rows without bookmarks keep the state", 2,
       {row(0, 1, {"A", "f.pdf"}), row(1, 0, {"B", "x.pdf"}), row(1, 1, {"A", "g.pdf"})},
       {E(1, "A", 1), E(2, "f.pdf", 1), E(2, "g.pdf", 2)}},
      {"page all outside the document or missing", 2,
       {row(0, 1, {"A", "f.pdf"}), row(3, 1, {"B", "late.pdf"}), row(-1, 1, {"C", "neg.pdf"}),
        row(null, 1, {"D", "none.pdf"}), row(2, 1, {"A", "g.pdf"})},
       {E(1, "A", 1), E(2, "f.pdf", 1), E(2, "g.pdf", 3)}},
      {"a folder is bookmarked at its first file with pages", 2,
       {row(0, 0, {"A", "empty.pdf"}), row(0, 2, {"A", "f.pdf"})},
       {E(1, "A", 1), E(2, "f.pdf", 1)}},
      {"empty text and null make none", 3,
       {row(0, 1, {"A", "X", "f.pdf"}), row(1, 1, {"A", "", null}), row(2, 1, {"A", null, null})},
       {E(1, "A", 1), E(2, "X", 1), E(3, "f.pdf", 1)}},
      {"all rows without pages", 2, {row(0, 0, {"A", null}), row(0, 0, {"B", null})}, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderTreeTable t = table(c.rows);
    Document doc = add_bookmarks_to_pdf(t, c.max_levels, pages(dir, 3));
    EXPECT_EQ(read_outline(doc), c.want) << describe(read_outline(doc));
  }
}

TEST(AddBookmarks, LevelJumpsAreRefusedByTheWrite) {
  struct Case {
    std::vector<FolderTreeRow> rows;
    std::string message;
  };
  // Missing or empty levels are skipped without moving deeper ones up, so {"A", "", "f.pdf"} gives
  // levels 1 and 3, which the outline write rejects. The number in the message is the 0-based
  // index of the outline entry, not of the table row: that last case has a single table row but
  // fails at entry 1.
  const std::vector<Case> cases = {
      // empty text at level 1: the first bookmark would be at level 2
      {{row(0, 1, {"", "f.pdf", null})}, "hierarchy level of item 0 must be 1"},
      // level 3 right after level 1
      {{row(0, 1, {"a.pdf", null, null}), row(1, 1, {"", "", "deep.pdf"})},
       "bad hierarchy level in row 1"},
      {{row(0, 1, {"A", "", "f.pdf"})}, "bad hierarchy level in row 1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      add_bookmarks_to_pdf(table(c.rows), 3, pages(dir, 3));
      // Reached only when nothing was thrown, so an accepted level jump fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(AddBookmarks, AppendsToAnOutlineAlreadyThere) {
  TempDir dir;
  Document doc = pages(dir, 3);
  write_outline(doc, {E(1, "cover", 1), E(2, "inner", 2)});
  // The old outline ends at level 2 and the new entries restart at level 1, so "A" becomes a
  // sibling of "cover" and not a child of "inner".
  doc = add_bookmarks_to_pdf(table({row(1, 2, {"A", "f.pdf"})}), 2, std::move(doc));
  EXPECT_EQ(read_outline(doc),
            (Toc{E(1, "cover", 1), E(2, "inner", 2), E(1, "A", 2), E(2, "f.pdf", 2)}));
}

TEST(AddBookmarks, NothingToAddLeavesTheOutlineUntouched) {
  TempDir dir;
  Document doc = pages(dir, 3);
  // A landing point and zoom that plain entries do not have, so rebuilding the outline from plain
  // entries would show up as a difference.
  DestinationDict d;
  d.to = Point{5, 5};
  d.zoom = 2;
  const Toc before = {TocEntry{1, "styled", 2, d}};
  write_outline(doc, before);
  // Both sides of the comparison come from read_outline, so the test does not depend on the reader
  // returning exactly the dictionary that was written.
  Toc full_before = read_outline(doc, false);
  doc = add_bookmarks_to_pdf(table({row(0, 0, {"A", null})}), 2, std::move(doc));
  EXPECT_EQ(read_outline(doc, false), full_before);
}

TEST(AddBookmarks, SameOutlineAsOneWritePerBookmark) {
  // Folders of varying depth, repeated names, rows without pages.
  std::vector<FolderTreeRow> rows;
  // "A" stands both last and first, so neighbouring rows such as i = 9 and i = 10 share their top
  // folder and must not repeat its bookmark.
  const char* names[] = {"A", "B", "A", "工事", "A"};
  int page = 0;
  for (int i = 0; i < 40; ++i) {
    Cells cells = {names[i % 5], names[(i / 3) % 5], "f" + std::to_string(i % 7) + ".pdf", null};
    if (i % 4 == 0) cells = {names[i % 5], "f" + std::to_string(i) + ".pdf", null, null};
    // Pushes the file name down to level 4 under "deep"; the copy must come before the overwrite.
    // For i = 9 the cells become A, 工事, deep, f2.pdf.
    if (i % 9 == 0) cells[3] = cells[2], cells[2] = "deep";
    // When i is a multiple of both 4 and 9 (0 and 36), cell 2 was null before the shift, so level
    // 4 needs a name of its own.
    if (cells[3] == std::nullopt && i % 9 == 0) cells[3] = "x.pdf";
    std::int64_t count = i % 6 == 5 ? 0 : 1 + i % 3;
    rows.push_back(row(page, count, cells));
    // Running 0-based start page of the next row; after the loop it is the total, which sizes the
    // document so that each start page exists.
    page += static_cast<int>(count);
  }
  FolderTreeTable t = table(rows);
  TempDir dir;
  test::make_pdf(dir / "m.pdf", page);
  Document a = Document::open(dir / "m.pdf");
  Document b = Document::open(dir / "m.pdf");
  write_outline(a, {E(1, "existing", 2), E(2, "child", 3)});
  write_outline(b, {E(1, "existing", 2), E(2, "child", 3)});
  a = add_bookmarks_to_pdf(t, 4, std::move(a));
  b = test::one_write_per_bookmark(t, 4, std::move(b));
  Toc fa = read_outline(a, false);
  // Keeps the comparison below from passing on two nearly empty outlines.
  EXPECT_GT(fa.size(), 30u);
  EXPECT_EQ(fa, read_outline(b, false)) << describe(fa);
}
