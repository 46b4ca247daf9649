/*
 * Checks how a folder on disk becomes a table of PDF rows with page counts, start pages and name
 * parts. The tests lay out files in a temporary folder and mostly call build_tree_data, which
 * walks the folder and counts pages. Some pass the result to prepare_treedata_for_merge, which
 * orders the rows and fills in page_all, and the last one goes on to the merge itself. Files that
 * fail to open are not fatal: they stay in the table with 0 pages and leave a line on the console.
 * For that reason a CapturedOutput has to exist before the call whose lines are to be compared.
 */
#include "pdftree/m01make_treedata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <limits.h>

#include "engine/errors.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/m04file_name_replace.h"
#include "platform/console.h"
#include "support/blocking_inputs.h"
#include "support/fixtures.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::test::lines_of;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Levels = std::vector<std::optional<std::string>>;

// The folder of the worked example: R with b.pdf, A1.pdf, notes.txt and the
// sub-folders a (z.pdf), B (y.pdf) and Empty.
std::string make_worked_example(const TempDir& dir) {
  // The page counts 4, 2, 1 and 3 all differ, so a row that lands in the wrong place also shows up
  // as a wrong running sum.
  std::string r = dir / "R";
  test::make_pdf(r + "/b.pdf", 4);
  test::make_pdf(r + "/A1.pdf", 2);
  test::write_file(r + "/notes.txt", "notes");
  test::make_pdf(r + "/a/z.pdf", 1);
  test::make_pdf(r + "/B/y.pdf", 3);
  fs::create_directories(r + "/Empty");
  return r;
}

}  // namespace

TEST(FolderTreeTable, WorkedExample) {
  TempDir dir;
  std::string r = make_worked_example(dir);

  // Walk order puts the PDFs lying directly in a folder before its sub-folders. Empty holds
  // neither a PDF nor a sub-folder, so its own path stands in for it, while notes.txt leaves no
  // trace.
  EXPECT_EQ(collect_pdf_paths(r),
            (std::vector<std::string>{r + "/A1.pdf", r + "/b.pdf", r + "/B/y.pdf", r + "/Empty",
                                      r + "/a/z.pdf"}));

  CapturedOutput out;
  auto [table, max_levels] = build_tree_data(r);
  // The deepest path below R has two parts (B, y.pdf), so shorter ones such as A1.pdf are padded
  // with nullopt to the same length.
  EXPECT_EQ(max_levels, 2);
  EXPECT_FALSE(table.has_page_all);
  ASSERT_EQ(table.rows.size(), 5u);
  EXPECT_EQ(table.rows[0].levels, (Levels{"A1.pdf", std::nullopt}));
  EXPECT_EQ(table.rows[2].levels, (Levels{"B", "y.pdf"}));

  // Preparing sorts by path, capitals before small letters, and sets page_all to the pages of the
  // rows before it: 0, 0+2=2, 2+3=5, 5+0=5, 5+1=6. Empty adds no pages, so it shares start 5 with
  // a/z.pdf.
  FolderTreeTable prepared = prepare_treedata_for_merge(table);
  EXPECT_EQ(out.text(), "");
  struct Want {
    std::string path;
    std::int64_t page_all, page_count;
    Levels levels;
  } want[] = {
      {r + "/A1.pdf", 0, 2, {"A1.pdf", std::nullopt}},
      {r + "/B/y.pdf", 2, 3, {"B", "y.pdf"}},
      {r + "/Empty", 5, 0, {"Empty", std::nullopt}},
      {r + "/a/z.pdf", 5, 1, {"a", "z.pdf"}},
      {r + "/b.pdf", 6, 4, {"b.pdf", std::nullopt}},
  };
  // These two checks stop the test on failure, because the loop below indexes prepared.rows by the
  // size of want.
  ASSERT_TRUE(prepared.has_page_all);
  ASSERT_EQ(prepared.rows.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].path);
    const FolderTreeRow& row = prepared.rows[i];
    EXPECT_EQ(row.full_path, want[i].path);
    EXPECT_EQ(row.sortpath, want[i].path);
    EXPECT_EQ(row.page_all, want[i].page_all);
    EXPECT_EQ(row.page_count, want[i].page_count);
    EXPECT_EQ(row.levels, want[i].levels);
  }
  // The argument stays as it was.
  EXPECT_EQ(table.rows[1].full_path, r + "/b.pdf");
  EXPECT_FALSE(table.rows[1].page_all.has_value());
}

TEST(FolderTreeTable, BrokenFilesPrintOneLineEachAndCountZero) {
  TempDir dir;
  std::string r = dir / "R";
  test::make_pdf(r + "/good.pdf", 2);
  test::write_file(r + "/empty.pdf", "");
  test::write_file(r + "/text.pdf", "just some text, renamed\n");
  std::string whole;
  test::make_pdf(dir / "whole.pdf", 3);
  whole = test::read_file(dir / "whole.pdf");
  // cut off in the middle of the page tree
  test::write_file(r + "/truncated.pdf",
                   "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                   "2 0 obj\n<< /Type /Pages /Kids [3 0 R");
  // A readable page tree with no pages also counts 0, but it opens without failing and so must not
  // print an error line.
  test::write_raw_pdf(r + "/zero.pdf", {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  // A password does not prevent counting: both encrypted copies are expected with the 3 pages of
  // whole.pdf and without an error line, even the one that needs a user password.
  ASSERT_TRUE(test::encrypt_pdf(dir / "whole.pdf", r + "/user.pdf", "secret", "owner"));
  ASSERT_TRUE(test::encrypt_pdf(dir / "whole.pdf", r + "/owner.pdf", "", "owner"));
  // folder.pdf has a sub-folder, so it gets no row and is never opened as a PDF. The row goes to
  // inner, which holds only a text file and counts 0 silently.
  fs::create_directories(r + "/folder.pdf/inner");
  test::write_file(r + "/folder.pdf/inner/readme.txt", "x");
  test::make_pdf(r + "/UPPER.PDF", 1);

  CapturedOutput out;
  auto [table, max_levels] = build_tree_data(r);
  std::map<std::string, std::int64_t> counts;
  // The +1 also drops the separator after r, leaving paths relative to it. A map is enough here
  // because the order of the rows is not under test.
  for (const auto& row : table.rows) counts[row.full_path.substr(r.size() + 1)] = row.page_count;
  std::map<std::string, std::int64_t> want = {
      {"UPPER.PDF", 1},   {"empty.pdf", 0}, {"good.pdf", 2}, {"owner.pdf", 3},
      {"text.pdf", 0},    {"truncated.pdf", 0},
      {"user.pdf", 3},    {"zero.pdf", 0},  {"folder.pdf/inner", 0},
  };
  EXPECT_EQ(counts, want);

  // One "Error opening <path>: <text>" line per file that fails, in walk order.
  std::vector<std::string> lines = lines_of(out.text());
  std::vector<std::string> failing;
  for (const std::string& l : lines) {
    // Stops the test on a line with another beginning, since the substr below cuts off exactly
    // this prefix.
    ASSERT_EQ(l.rfind("Error opening " + r + "/", 0), 0u) << l;
    std::string rest = l.substr(std::string("Error opening ").size() + r.size() + 1);
    // The first ": " ends the path; this works because no file name in this test contains that
    // pair.
    std::size_t colon = rest.find(": ");
    ASSERT_NE(colon, std::string::npos) << l;
    EXPECT_GT(rest.size(), colon + 2) << "error text missing: " << l;
    failing.push_back(rest.substr(0, colon));
  }
  // Comparing a vector checks the order of the lines too. zero.pdf and folder.pdf/inner are absent
  // although they count 0, so a zero count alone is no sign of failure.
  EXPECT_EQ(failing, (std::vector<std::string>{"empty.pdf", "text.pdf", "truncated.pdf"}));
}

// Unlike folder.pdf with its inner folder above, old.pdf is empty, so it gets a row itself; its
// name then makes the count try to open it, which fails and prints one line.
TEST(FolderTreeTable, FolderNamedLikeAPdfIsOpenedAsAFileAndCountsZero) {
  TempDir dir;
  std::string r = dir / "R";
  fs::create_directories(r + "/old.pdf");
  CapturedOutput out;
  auto [table, max_levels] = build_tree_data(r);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].full_path, r + "/old.pdf");
  EXPECT_EQ(table.rows[0].page_count, 0);
  // One level without padding: no path below R is deeper than one part.
  EXPECT_EQ(table.rows[0].levels, (Levels{"old.pdf"}));
  EXPECT_EQ(lines_of(out.text()).size(), 1u);
  EXPECT_EQ(out.text(), "Error opening " + r + "/old.pdf: cannot open " + r +
                            "/old.pdf: Is a directory\n");
}

TEST(FolderTreeTable, PageCountOfAMissingFile) {
  TempDir dir;
  CapturedOutput out;
  EXPECT_EQ(get_pdf_page_count(dir / "missing.pdf"), 0);
  // rfind with start position 0 can only match at the very beginning, so this is a "starts with"
  // test.
  EXPECT_EQ(out.text().rfind("Error opening " + dir / "missing.pdf" + ": ", 0), 0u);
  EXPECT_NE(out.text().find("No such file"), std::string::npos) << out.text();
}

// A named pipe, a device or a socket under a PDF name is a row of 0 pages
// with its error line; none of them is read or waited on.
TEST(FolderTreeTable, WhatIsNotARegularFileCountsZero) {
  TempDir dir;
  std::string r = dir / "R";
  test::make_pdf(r + "/good.pdf", 2);
  test::make_blocking_inputs(r);
  // Opening a pipe for reading normally waits for a writer, so a faulty build could hang. Running
  // it through output_of_child turns a missing result into a failed assertion. Only one string
  // comes back, so the rows and the captured lines are joined inside the lambda.
  std::optional<std::string> report = test::output_of_child([&] {
    CapturedOutput out;
    auto [table, max_levels] = build_tree_data(r);
    std::string text;
    for (const auto& row : table.rows)
      text += row.full_path.substr(r.size() + 1) + " " + std::to_string(row.page_count) + "\n";
    return text + out.text();
  });
  ASSERT_TRUE(report) << "the table was not built";
  // The path appears twice because the error text after "Error opening <path>: " names the file
  // again. For link_to_pipe.pdf the kind is that of the link's target, while the name stays the
  // link's own.
  auto line = [&](const std::string& name, const std::string& kind) {
    return "Error opening " + r + "/" + name + ": cannot open " + r + "/" + name + ": it is " +
           kind + ", not a regular file\n";
  };
  EXPECT_EQ(*report, "good.pdf 2\nlink_to_pipe.pdf 0\npipe.pdf 0\nsocket.pdf 0\nzero.pdf 0\n" +
                         line("link_to_pipe.pdf", "a named pipe") + line("pipe.pdf", "a named pipe") +
                         line("socket.pdf", "a socket") + line("zero.pdf", "a character device"));
}

TEST(FolderTreeTable, ChosenFolderRowsAndPaths) {
  TempDir dir;
  struct Case {
    std::string name;
    std::function<std::string()> make;  // returns the folder passed to the build
    std::vector<std::string> paths;     // relative to dir
    // Left empty for the cases where the chosen folder itself is the row; the loop then works out
    // the expected parts from the path.
    std::vector<Levels> levels;
  };
  std::string base = dir.str();
  std::vector<Case> cases = {
      {"empty chosen folder: its own path split at separators",
       [&] { fs::create_directories(dir / "nothing"); return dir / "nothing"; },
       {"nothing"},
       {}},
      {"folder with other files only is a folder row",
       [&] { test::write_file(dir / "other/x.txt", "x"); return dir / "other"; },
       {"other"},
       {}},
      {"trailing separator: parts are still the names below it",
       [&] { test::make_pdf(dir / "trail/s/p.pdf", 1); return dir / "trail/"; },
       {"trail/s/p.pdf"},
       {{"s", "p.pdf"}}},
      {"the folder's name repeating deeper keeps its level",
       [&] { test::make_pdf(dir / "rep/rep/q.pdf", 1); return dir / "rep"; },
       {"rep/rep/q.pdf"},
       {{"rep", "q.pdf"}}},
      {"a folder holding a PDF or a sub-folder has no row of its own",
       [&] {
         test::make_pdf(dir / "mix/top.pdf", 1);
         // sub holds a sub-folder and so gets no row; deeper is empty and does.
         fs::create_directories(dir / "mix/sub/deeper");
         return dir / "mix";
       },
       {"mix/top.pdf", "mix/sub/deeper"},
       {{"top.pdf", std::nullopt}, {"sub", "deeper"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is created here, just before its build, and not when the case table is set up.
    std::string folder = c.make();
    auto [table, max_levels] = build_tree_data(folder);
    std::vector<std::string> got;
    for (const auto& row : table.rows) got.push_back(row.full_path.substr(base.size() + 1));
    EXPECT_EQ(got, c.paths);
    if (c.levels.empty()) {
      // Nothing is removed from the chosen folder's own row.
      std::vector<std::optional<std::string>> parts;
      std::string p = table.rows.at(0).full_path;
      // Splits at each '/' and keeps empty parts: "/t/R" gives "", "t" and "R", thus 3 levels. At
      // the last part e is npos, which substr takes as "up to the end".
      for (std::size_t s = 0, e; ; s = e + 1) {
        e = p.find('/', s);
        parts.emplace_back(p.substr(s, e == std::string::npos ? e : e - s));
        if (e == std::string::npos) break;
      }
      EXPECT_EQ(table.rows[0].levels, parts);
      EXPECT_EQ(max_levels, static_cast<int>(parts.size()));
    } else {
      std::vector<Levels> levels;
      for (const auto& row : table.rows) levels.push_back(row.levels);
      EXPECT_EQ(levels, c.levels);
    }
  }
}

TEST(FolderTreeTable, NoRowRaisesValueError) {
  TempDir dir;
  EXPECT_THROW(build_tree_data(dir / "does-not-exist"), ValueError);
  // Root can list a folder whatever its mode, so the unreadable case only means something for
  // other users.
  if (geteuid() != 0) {
    fs::create_directories(dir / "locked/inner");
    // locked has a sub-folder and so no row of its own, and inner cannot be listed, which leaves
    // the table without rows.
    chmod((dir / "locked/inner").c_str(), 0);
    EXPECT_THROW(build_tree_data(dir / "locked"), ValueError);
    // Makes inner listable again, which a recursive removal needs. EXPECT_THROW does not end the
    // test, so this runs even if the check fails.
    chmod((dir / "locked/inner").c_str(), 0755);
  }
}

TEST(FolderTreeTable, SymlinkedFolderCountedButNotEntered) {
  TempDir dir;
  test::make_pdf(dir / "target/t.pdf", 1);
  fs::create_directories(dir / "R");
  fs::create_directory_symlink(dir / "target", dir / "R/link");
  // R holds no PDF but a (linked) sub-folder: no row for R, nothing from the link.
  EXPECT_TRUE(collect_pdf_paths(dir / "R").empty());
  // With a PDF of its own R yields that file, and the link still adds neither a row for itself nor
  // target's t.pdf.
  test::make_pdf(dir / "R/own.pdf", 1);
  EXPECT_EQ(collect_pdf_paths(dir / "R"), (std::vector<std::string>{dir / "R/own.pdf"}));
}

TEST(FolderTreeTable, JapaneseAndLongNames) {
  TempDir dir;
  std::string r = dir / "R";
  // NAME_MAX counts bytes: 80 three-byte characters + ".pdf" = 244 bytes.
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\u5DE5";
  long_name += ".pdf";
  ASSERT_LE(long_name.size(), static_cast<std::size_t>(NAME_MAX));
  test::make_pdf(r + "/\u5DE5\u4E8B/\u691C\u67FB\u8A18\u9332.pdf", 2);
  test::make_pdf(r + "/" + long_name, 1);
  // The next three names differ right after "Plans". As '/' (0x2F) the separator would sort before
  // '1' (0x31); ranked as a backslash (0x5C) it falls between '1' and '_' (0x5F).
  test::make_pdf(r + "/Plans/p.pdf", 1);
  test::make_pdf(r + "/Plans1.pdf", 1);
  test::make_pdf(r + "/Plans_2.pdf", 1);

  CapturedOutput out;
  auto [table, max_levels] = build_tree_data(r);
  FolderTreeTable prepared = prepare_treedata_for_merge(table);
  EXPECT_EQ(out.text(), "");
  std::vector<std::string> order;
  for (const auto& row : prepared.rows) order.push_back(row.full_path.substr(r.size() + 1));
  // Code point order, the separator ranked as a backslash: "Plans1.pdf" <
  // "Plans/" < "Plans_2.pdf"; CJK (U+5DE5 ...) after ASCII.
  EXPECT_EQ(order, (std::vector<std::string>{"Plans1.pdf", "Plans/p.pdf", "Plans_2.pdf",
                                             "\u5DE5\u4E8B/\u691C\u67FB\u8A18\u9332.pdf",
                                             long_name}));
  EXPECT_EQ(prepared.rows[3].levels,
            (Levels{"\u5DE5\u4E8B", "\u691C\u67FB\u8A18\u9332.pdf"}));
  // Three one-page files come first, so this row starts at page 3; its 2 pages put the long name
  // at 5. Both names begin with U+5DE5, and the second character decides: U+4E8B is lower than
  // U+5DE5.
  EXPECT_EQ(prepared.rows[3].page_all, 3);
  EXPECT_EQ(prepared.rows[4].page_count, 1);
  EXPECT_EQ(prepared.rows[4].page_all, 5);
  EXPECT_EQ(prepared.rows[4].levels, (Levels{long_name, std::nullopt}));
}

TEST(FolderTreeTable, NamesThatAreNotUtf8BecomeTextOnce) {
  TempDir dir;
  std::string r = dir / "R";
  const std::string sjis_folder = "\x8D\x48\x8E\x96";                          // 工事
  const std::string sjis_file = "\x8C\x9F\x8D\xB8\x8B\x4C\x98\x5E.pdf";       // 検査記録.pdf
  // 0xFF cannot be decoded as text, so that single byte becomes U+FFFD and the rest of the name is
  // kept.
  const std::string stray = "bad\xFFname.pdf";
  // The second byte, 0x5C, is a backslash in ASCII. The name must still come out as one character
  // and one level, not be split there.
  const std::string broken = "\x95\x5C.pdf";                                  // 表.pdf
  test::make_pdf(r + "/" + sjis_folder + "/" + sjis_file, 2);
  test::make_pdf(r + "/" + stray, 1);
  // Not a PDF on purpose: the failed open produces an error line in which the converted name can
  // be checked.
  test::write_file(r + "/" + broken, "not a pdf");

  CapturedOutput out;
  auto [table, max_levels] = build_tree_data(r);
  FolderTreeTable prepared = prepare_treedata_for_merge(table);
  struct Want {
    std::string full_path;  // the bytes on disk
    std::string sortpath;   // text
    Levels levels;          // text
    std::int64_t page_count;
  } want[] = {
      {r + "/" + stray, r + "/bad\uFFFDname.pdf", {"bad\uFFFDname.pdf", std::nullopt}, 1},
      {r + "/" + sjis_folder + "/" + sjis_file, r + "/工事/検査記録.pdf",
       {"工事", "検査記録.pdf"}, 2},
      {r + "/" + broken, r + "/表.pdf", {"表.pdf", std::nullopt}, 0},
  };
  ASSERT_EQ(prepared.rows.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].sortpath);
    // full_path has to keep the raw bytes, since the file can only be opened under them; sortpath
    // and levels carry the converted text.
    EXPECT_EQ(prepared.rows[i].full_path, want[i].full_path);
    EXPECT_EQ(prepared.rows[i].sortpath, want[i].sortpath);
    EXPECT_EQ(prepared.rows[i].levels, want[i].levels);
    EXPECT_EQ(prepared.rows[i].page_count, want[i].page_count);
  }
  // The error line names the file as the table does.
  EXPECT_EQ(out.text().rfind("Error opening " + r + "/表.pdf: ", 0), 0u) << out.text();
  EXPECT_EQ(out.text().find(broken), std::string::npos) << out.text();

  // So do the merge's lines; the files themselves are still found.
  CapturedOutput merge_out;
  FolderTreeTable merged;
  engine::Document doc = merge_pdfs_from_df(prepared, merged);
  // 1 page from the stray name plus 2 from the Shift_JIS path; the broken file adds none.
  EXPECT_EQ(doc.page_count(), 3);
  EXPECT_NE(merge_out.text().find("\u26A0\uFE0F エラー: " + r + "/表.pdf の読み込みに失敗しました → "),
            std::string::npos)
      << merge_out.text();
  EXPECT_EQ(merge_out.text().find(broken), std::string::npos) << merge_out.text();
}
