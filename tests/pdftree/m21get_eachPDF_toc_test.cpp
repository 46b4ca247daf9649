/*
 * Checks how the outlines of the PDF files in a folder table are collected into a dictionary keyed
 * by first page and title. Each test writes small files, builds table rows by hand, runs
 * get_each_pdf_toc and looks at both the dictionary and the captured console output. Rows fall
 * into three groups: those whose outline is stored, those skipped without a word, and those that
 * print one error line while the run goes on. The stored page numbers stay those of the source
 * file; only the key refers to the merged document.
 */
#include "pdftree/m21get_eachPDF_toc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/outline.h"
#include "platform/console.h"
#include "support/blocking_inputs.h"
#include "support/fixtures.h"
#include "support/pdf_samples.h"
#include "support/toc_entries.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

using brevant::test::E;

using Cells = std::vector<std::optional<std::string>>;

// page_all is the number of pages before the file, so the key page is one higher: a row with 2
// gives key page 3. It is optional here so that a test can leave it out. The sort key simply
// repeats the path, and the page count is fixed at 1 whatever the file holds.
FolderTreeRow row(std::optional<std::int64_t> page_all, std::string path, Cells levels) {
  FolderTreeRow r;
  r.page_all = page_all;
  r.page_count = 1;
  r.full_path = path;
  r.sortpath = path;
  r.levels = std::move(levels);
  return r;
}

// A PDF of `pages` pages with the given outline (none when empty).
void pdf_with_outline(const std::string& path, int pages, const Toc& toc) {
  test::make_pdf(path, pages);
  if (toc.empty()) return;
  Document doc = Document::open(path);
  write_outline(doc, toc);
  // The document was opened from this path, so it is saved under a second name and closed before
  // the rename puts the new file in its place.
  doc.save(path + ".tmp", SaveOptions{});
  doc.close();
  fs::rename(path + ".tmp", path);
}

const std::nullopt_t null = std::nullopt;

}  // namespace

// Of seven rows two give entries: y.pdf under page 2 + 1 = 3 and PLAN.PDF under 5 + 1 = 6, which
// shows that the extension may be in upper case. The entry "nowhere" keeps its page -1, because
// targets are not resolved at this stage.
TEST(GetEachPdfToc, FilesOutlinesUnderFirstPageAndTitle) {
  TempDir dir;
  const Toc y = {E(1, "Introduction", 1), E(2, "Scope", 2)};
  const Toc plan = {E(1, "計画", 2), E(1, "nowhere", -1)};
  pdf_with_outline(dir / "R/B/y.pdf", 3, y);
  pdf_with_outline(dir / "R/A1.pdf", 2, {});
  pdf_with_outline(dir / "R/PLAN.PDF", 2, plan);
  fs::create_directories(dir / "R/Empty");
  FolderTreeTable t;
  t.has_page_all = true;
  t.rows = {
      row(0, dir / "R/A1.pdf", {"A1.pdf", null}),      // no bookmarks
      row(2, dir / "R/B/y.pdf", {"B", "y.pdf"}),
      row(5, dir / "R/Empty", {"Empty", null}),        // folder row
      row(5, dir / "R/PLAN.PDF", {"PLAN.PDF", null}),
      row(null, dir / "R/B/y.pdf", {"B", "y.pdf"}),    // no "Page All"
      row(7, "", {"gone.pdf", null}),                  // no path
      row(8, dir / "R/deleted.pdf", {"deleted.pdf", null}),
  };
  CapturedOutput out;
  TocDict d = get_each_pdf_toc(t);
  // A folder row, a missing "Page All", an empty path and a file that no longer exists are all
  // passed over silently, unlike the unreadable files in the next test.
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d.items()[0].first, (TocKey{3, "y.pdf"}));
  EXPECT_EQ(d.items()[0].second, y);
  EXPECT_EQ(d.items()[1].first, (TocKey{6, "PLAN.PDF"}));
  EXPECT_EQ(d.items()[1].second, plan);
  ASSERT_NE(d.find(3, "y.pdf"), nullptr);
  // Titles are matched with their case, so "Y.pdf" does not find "y.pdf".
  EXPECT_EQ(d.find(3, "Y.pdf"), nullptr);
  EXPECT_EQ(d.find(1, "A1.pdf"), nullptr);
}

TEST(GetEachPdfToc, UnreadableFilesPrintOneLineEach) {
  TempDir dir;
  test::write_file(dir / "R/bad.pdf", "%PDF-1.4\nthis is not a pdf body\n");
  fs::create_directories(dir / "R/folder.pdf");
  // The row for "notes" has "plan.pdf" as its deepest cell naming a PDF, so it is taken for a file
  // row, and opening the folder then gives an error line. The "Empty" folder above has no such
  // cell and is skipped.
  fs::create_directories(dir / "R/plan.pdf/notes");
  pdf_with_outline(dir / "R/ok.pdf", 1, {E(1, "ok", 1)});
  pdf_with_outline(dir / "plain.pdf", 1, {E(1, "secret", 1)});
  ASSERT_TRUE(test::encrypt_pdf(dir / "plain.pdf", dir / "R/locked.pdf", "user", "owner"));
  FolderTreeTable t;
  t.rows = {
      row(0, dir / "R/bad.pdf", {"bad.pdf"}),
      row(0, dir / "R/folder.pdf", {"folder.pdf"}),
      // a folder row below a folder named like a PDF file
      row(0, dir / "R/plan.pdf/notes", {"plan.pdf", "notes"}),
      row(0, dir / "R/locked.pdf", {"locked.pdf"}),  // user password
      row(0, dir / "R/ok.pdf", {"ok.pdf"}),
  };
  CapturedOutput out;
  TocDict d = get_each_pdf_toc(t);
  // The readable file is the last row, so finding it proves that four failures in a row did not
  // end the loop.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NE(d.find(1, "ok.pdf"), nullptr);
  std::vector<std::string> lines;
  std::string text = out.text();
  for (size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
    lines.push_back(text.substr(pos, nl - pos));
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::string prefix = "[エラー] PDFを処理中に問題が発生しました: ";
  const std::vector<std::string> paths = {dir / "R/bad.pdf", dir / "R/folder.pdf",
                                          dir / "R/plan.pdf/notes", dir / "R/locked.pdf"};
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    EXPECT_EQ(lines[i].rfind(prefix + paths[i] + " - ", 0), 0u);
    EXPECT_GT(lines[i].size(), prefix.size() + paths[i].size() + 3);  // the error text
  }
}

// A named pipe, a device or a socket where a file row points gets the error
// line with what it is; it is neither read nor waited on.
TEST(GetEachPdfToc, WhatIsNotARegularFileGetsTheErrorLine) {
  TempDir dir;
  std::string r = dir / "R";
  pdf_with_outline(r + "/ok.pdf", 1, {E(1, "ok", 1)});
  std::vector<std::string> names = test::make_blocking_inputs(r);
  FolderTreeTable t;
  for (const std::string& name : names) t.rows.push_back(row(0, r + "/" + name, {name}));
  t.rows.push_back(row(0, r + "/ok.pdf", {"ok.pdf"}));
  // Opening a named pipe can wait for a writer without end, so the call runs in a child process.
  // Its dictionary lives in the child's memory, so the lambda packs the size and the lookup into
  // the returned text.
  std::optional<std::string> report = test::output_of_child([&] {
    CapturedOutput out;
    TocDict d = get_each_pdf_toc(t);
    return out.text() + std::to_string(d.size()) + (d.find(1, "ok.pdf") ? " ok.pdf" : "");
  });
  ASSERT_TRUE(report) << "the outlines were not read";
  const std::vector<std::string> kinds = {"a named pipe", "a character device", "a socket",
                                          "a named pipe"};
  std::string want;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string path = r + "/" + names[i];
    want += "[エラー] PDFを処理中に問題が発生しました: " + path + " - cannot open " + path +
            ": it is " + kinds[i] + ", not a regular file\n";
  }
  EXPECT_EQ(*report, want + "1 ok.pdf");
}

TEST(GetEachPdfToc, TitleIsTheDeepestCellNamingAPdf) {
  TempDir dir;
  pdf_with_outline(dir / "x.pdf", 1, {E(1, "in x", 1)});
  FolderTreeTable t;
  t.rows = {row(4, dir / "x.pdf", {"old.pdf", "x.pdf", null})};
  TocDict d = get_each_pdf_toc(t);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.items()[0].first, (TocKey{5, "x.pdf"}));
}

// Both "a.pdf" rows with an outline have the key {1, "a.pdf"}. The later one replaces the value
// but keeps the first one's position ahead of "b.pdf", and the third file, having no outline, must
// not erase what is stored.
TEST(GetEachPdfToc, LaterRowWithTheSameKeyReplacesTheEarlier) {
  TempDir dir;
  pdf_with_outline(dir / "1/a.pdf", 1, {E(1, "first", 1)});
  pdf_with_outline(dir / "b.pdf", 1, {E(1, "between", 1)});
  pdf_with_outline(dir / "2/a.pdf", 2, {E(1, "second", 2)});
  pdf_with_outline(dir / "3/a.pdf", 1, {});
  FolderTreeTable t;
  t.rows = {
      row(0, dir / "1/a.pdf", {"1", "a.pdf"}),
      row(3, dir / "b.pdf", {"b.pdf", null}),
      row(0, dir / "2/a.pdf", {"2", "a.pdf"}),
      row(0, dir / "3/a.pdf", {"3", "a.pdf"}),  // no outline: keeps the one stored
  };
  TocDict d = get_each_pdf_toc(t);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d.items()[0].first, (TocKey{1, "a.pdf"}));  // keeps its place
  EXPECT_EQ(d.items()[0].second, (Toc{E(1, "second", 2)}));
  EXPECT_EQ(d.items()[1].first, (TocKey{4, "b.pdf"}));
}

// The outline is written as raw objects to get a cycle. Walking it without remembering visited
// items would not end; here "a" is not listed again, neither after "b" nor as its child.
TEST(GetEachPdfToc, LoopingSourceOutlineGivesItsEntriesOnce) {
  TempDir dir;
  // a -> b -> a through /Next, and b's child points back at a
  test::write_raw_pdf(dir / "loop.pdf",
                      {{1, "<</Type/Catalog/Pages 2 0 R/Outlines 5 0 R>>"},
                       {2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"},
                       {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"},
                       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"},
                       {5, "<</Type/Outlines/First 6 0 R/Last 7 0 R>>"},
                       {6, "<</Title(a)/Parent 5 0 R/Next 7 0 R/Dest[3 0 R/Fit]>>"},
                       {7, "<</Title(b)/Parent 5 0 R/Next 6 0 R/First 6 0 R/Dest[4 0 R/Fit]>>"}});
  FolderTreeTable t;
  t.rows = {row(9, dir / "loop.pdf", {"loop.pdf"})};
  CapturedOutput out;
  TocDict d = get_each_pdf_toc(t);
  EXPECT_EQ(out.text(), "");
  ASSERT_NE(d.find(10, "loop.pdf"), nullptr);
  EXPECT_EQ(*d.find(10, "loop.pdf"), (Toc{E(1, "a", 1), E(1, "b", 2)}));
}
