/*
 * Checks how the outlines of source files are hung below their file bookmarks in a merged
 * document. The first tests give add_children_to_existing_toc a small outline and a hand-made
 * dictionary. The BookmarkTree tests run the whole path on a real folder: build the table, merge
 * the files, write folder and file bookmarks, then add the children collected by get_each_pdf_toc.
 * A dictionary key must equal a bookmark's page and title exactly, so both sides have to come from
 * the same prepared table.
 */
#include "pdftree/m22add_child_toc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/outline.h"
#include "pdftree/m01make_treedata.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/m03make_bookmark.h"
#include "pdftree/m04file_name_replace.h"
#include "platform/console.h"
#include "support/fixtures.h"
#include "support/qpdf_bookmarks.h"
#include "support/toc_entries.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;

namespace {

using brevant::test::E;
using brevant::test::describe;

// The outline is set on the open document and not saved, so merged.pdf on disk stays without it
// and can be written anew for the next case.
Document with_outline(const TempDir& dir, int pages, const Toc& toc) {
  test::make_pdf(dir / "merged.pdf", pages);
  Document doc = Document::open(dir / "merged.pdf");
  write_outline(doc, toc);
  return doc;
}

// A PDF of `pages` pages with its own outline.
void source(const std::string& path, int pages, const Toc& toc) {
  test::make_pdf(path, pages);
  Document doc = Document::open(path);
  write_outline(doc, toc);
  doc.save(path + ".tmp", SaveOptions{});
  doc.close();
  std::filesystem::rename(path + ".tmp", path);
}

// The bookmark steps on folder `r` as a run takes them (table, merge,
// folder and file bookmarks, the files' own outlines as children); saves
// the result as `out` and returns its page count.
int bookmark_folder(const std::string& r, const std::string& out) {
  auto [built, max_levels] = build_tree_data(r);
  // Preparation fills in the running page totals. The bookmarks and the dictionary keys both
  // depend on them, so the same df goes to all three later steps.
  FolderTreeTable df = prepare_treedata_for_merge(built);
  Document doc = merge_pdfs_from_df(df);
  doc = add_bookmarks_to_pdf(df, max_levels, std::move(doc));
  doc = add_children_to_existing_toc(std::move(doc), get_each_pdf_toc(df));
  doc.save(out, SaveOptions{});
  return doc.page_count();
}

// The outline as qpdf reads it, in the simple form.
Toc qpdf_outline(const std::string& path) {
  Toc toc;
  for (const auto& item : test::qpdf_bookmarks(path))
    toc.push_back(E(item.level, item.title, item.page));
  return toc;
}

}  // namespace

TEST(AddChildren, InsertsSourceOutlinesBelowTheirFiles) {
  struct Case {
    const char* what;
    int pages;
    Toc outline;
    std::vector<std::pair<TocKey, Toc>> dict;
    Toc want;
  };
  // A child's level is its own plus that of the file's bookmark, and its page is the file's first
  // page plus its own minus 1. "Scope" (level 2, page 2) below "y.pdf" (level 2, page 3) becomes
  // level 4, page 4. In the case past the end, 3 + 5 - 1 = 7 is cut to the last page, 4.
  const std::vector<Case> cases = {
      {"worked example", 10,
       {E(1, "B", 3), E(2, "y.pdf", 3), E(1, "b.pdf", 7)},
       {{{3, "y.pdf"}, {E(1, "Introduction", 1), E(2, "Scope", 2)}},
        {{7, "b.pdf"}, {E(1, "Summary", 2)}}},
       {E(1, "B", 3), E(2, "y.pdf", 3), E(3, "Introduction", 3), E(4, "Scope", 4),
        E(1, "b.pdf", 7), E(2, "Summary", 8)}},
      {"first and last page of the file", 6,
       {E(1, "f.pdf", 2), E(1, "g.pdf", 6)},
       {{{2, "f.pdf"}, {E(1, "start", 1), E(1, "end", 4)}}},
       {E(1, "f.pdf", 2), E(2, "start", 2), E(2, "end", 5), E(1, "g.pdf", 6)}},
      {"a child without a target leads to its file's first page", 6,
       {E(1, "f.pdf", 3), E(1, "g.pdf", 6)},
       {{{3, "f.pdf"}, {E(1, "group", -1), E(2, "item", 2)}}},
       {E(1, "f.pdf", 3), E(2, "group", 3), E(3, "item", 4), E(1, "g.pdf", 6)}},
      {"a child past the end of the document leads to its last page", 4,
       {E(1, "f.pdf", 3)},
       {{{3, "f.pdf"}, {E(1, "late", 5)}}},
       {E(1, "f.pdf", 3), E(2, "late", 4)}},
      {"keys that match no bookmark are dropped", 4,
       {E(1, "f.pdf", 1)},
       {{{2, "f.pdf"}, {E(1, "wrong page", 1)}}, {{1, "F.pdf"}, {E(1, "wrong case", 1)}}},
       {E(1, "f.pdf", 1)}},
      {"a folder named like its first file gets the outline too", 4,
       {E(1, "plan.pdf", 1), E(2, "plan.pdf", 1)},
       {{{1, "plan.pdf"}, {E(1, "x", 2)}}},
       {E(1, "plan.pdf", 1), E(2, "x", 2), E(2, "plan.pdf", 1), E(3, "x", 2)}},
      {"no bookmarks stay no bookmarks", 4, {}, {{{1, "f.pdf"}, {E(1, "x", 1)}}}, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TocDict d;
    for (const auto& [key, toc] : c.dict) d.set(key.page, key.title, toc);
    Document doc = add_children_to_existing_toc(with_outline(dir, c.pages, c.outline), d);
    EXPECT_EQ(read_outline(doc), c.want) << describe(read_outline(doc));
  }
}

// Even an empty dictionary makes the step write the whole outline again, so positions, zooms and
// colours set earlier are lost. It therefore has to run before any step that sets them.
TEST(AddChildren, EveryEntryIsWrittenWithoutItsFourthItem) {
  TempDir dir;
  DestinationDict styled;
  styled.to = Point{10, 10};
  styled.zoom = 3;
  styled.color = Rgb{1, 0, 0};
  Document doc = with_outline(dir, 3, {TocEntry{1, "A", 1, styled}, TocEntry{2, "f.pdf", 2, 0.0}});
  doc = add_children_to_existing_toc(std::move(doc), TocDict{});
  Toc full = read_outline(doc, false);
  ASSERT_EQ(full.size(), 2u);
  for (const auto& e : full) {
    const auto& d = std::get<DestinationDict>(e.extra);
    // Both entries end at the same default point, whether they started with a full destination or
    // with a bare number.
    EXPECT_EQ(d.to, (Point{72, 36})) << e.title;
    EXPECT_EQ(d.zoom, 0);
    EXPECT_FALSE(d.color);
  }
  EXPECT_EQ(read_outline(doc), (Toc{E(1, "A", 1), E(2, "f.pdf", 2)}));
}

// The files fill pages 1-2 (A1), 3-5 (y), 6 (z) and 7-10 (b), which makes 10 in all; "付録" on
// source page 4 lands on 7 + 4 - 1 = 10. Upper-case names sort before lower-case ones, and the
// empty folder gets no bookmark.
TEST(BookmarkTree, FolderFileAndSourceBookmarksFromAFolder) {
  TempDir dir;
  const std::string r = dir / "R";
  test::make_pdf(r + "/A1.pdf", 2);
  source(r + "/B/y.pdf", 3, {E(1, "Introduction", 1), E(2, "Scope", 2)});
  std::filesystem::create_directories(r + "/Empty");
  test::make_pdf(r + "/a/z.pdf", 1);
  source(r + "/b.pdf", 4, {E(1, "概要", 2), E(1, "付録", 4)});

  CapturedOutput quiet;
  EXPECT_EQ(bookmark_folder(r, dir / "out.pdf"), 10);

  const Toc want = {E(1, "A1.pdf", 1), E(1, "B", 3),   E(2, "y.pdf", 3), E(3, "Introduction", 3),
                    E(4, "Scope", 4),  E(1, "a", 6),   E(2, "z.pdf", 6), E(1, "b.pdf", 7),
                    E(2, "概要", 8),   E(2, "付録", 10)};
  Document back = Document::open(dir / "out.pdf");
  EXPECT_EQ(read_outline(back), want) << describe(read_outline(back));
  EXPECT_EQ(qpdf_outline(dir / "out.pdf"), want);
  // open level 1: every bookmark with children is closed
  for (const auto& item : test::qpdf_bookmarks(dir / "out.pdf"))
    if (item.count) {
      EXPECT_LT(*item.count, 0) << item.title;
    }
}

TEST(BookmarkTree, NamesThatAreNotUtf8KeepTheirTitlesAndOwnBookmarks) {
  // Names as archives made on Japanese Windows unpack: Shift_JIS bytes,
  // and one name with a stray byte that no encoding explains.
  TempDir dir;
  const std::string r = dir / "R";
  // 工事/検査記録.pdf
  source(r + "/\x8D\x48\x8E\x96/\x8C\x9F\x8D\xB8\x8B\x4C\x98\x5E.pdf", 2,
         {E(1, "Intro", 1), E(2, "Detail", 2)});
  // A hex escape takes in every hex digit that follows. It ends here because "n" is not one; a
  // name going on with a letter from a to f would need the literal split.
  source(r + "/bad\xFFname.pdf", 1, {E(1, "Only", 1)});
  test::make_pdf(r + "/ok.pdf", 1);
  // The second byte of 表 in Shift_JIS is 0x5C, the ASCII backslash, so this name also shows
  // whether a byte is mistaken for a path separator or an escape.
  test::write_file(r + "/\x95\x5C.pdf", "not a pdf");  // 表.pdf

  CapturedOutput out;
  // The broken file adds neither pages nor a bookmark, so the total is 2 + 1 + 1 = 4.
  EXPECT_EQ(bookmark_folder(r, dir / "out.pdf"), 4);
  EXPECT_EQ(qpdf_outline(dir / "out.pdf"),
            (Toc{E(1, "bad\uFFFDname.pdf", 1), E(2, "Only", 1), E(1, "ok.pdf", 2),
                 E(1, "工事", 3), E(2, "検査記録.pdf", 3), E(3, "Intro", 3), E(4, "Detail", 4)}));
  // The table's and the outline step's lines name the broken file as text.
  int named = 0;
  for (const std::string& line : test::lines_of(out.text())) {
    if (line.starts_with("Error opening ") || line.starts_with("[エラー]")) {
      EXPECT_NE(line.find(r + "/表.pdf"), std::string::npos) << line;
      // The raw bytes must not reach the console, where they would not be valid UTF-8.
      EXPECT_EQ(line.find("\x95\x5C"), std::string::npos) << line;
      ++named;
    }
  }
  // The same file is reported twice, once when the table is built and once when the outlines are
  // read. The count also keeps the loop from passing with no matching line at all.
  EXPECT_EQ(named, 2) << out.text();
}
