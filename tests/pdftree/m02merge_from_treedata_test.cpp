#include "pdftree/m02merge_from_treedata.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pdftree/m01make_treedata.h"
#include "pdftree/m04file_name_replace.h"
#include "platform/console.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A PDF whose root page tree node (object 2) is `pages`; objects 10, 12, ...
// are `good` pages showing "<label> p1", "<label> p2", ...; `more` are further
// objects (inner tree nodes, broken kids).
void write_tree_pdf(const std::string& path, const std::string& label, int good,
                    const std::string& pages, std::vector<std::pair<int, std::string>> more = {}) {
  std::vector<std::pair<int, std::string>> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, pages},
      {3, "<< /Font << /F1 4 0 R >> >>"},
      {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  };
  for (int i = 0; i < good; ++i)
    objs.push_back({10 + 2 * i, "<< /Type /Page /MediaBox [0 0 400 400] /Resources 3 0 R "
                                "/Contents " + std::to_string(11 + 2 * i) + " 0 R >>"});
  for (int i = 0; i < good; ++i)
    objs.push_back({11 + 2 * i, test::text_stream(label + " p" + std::to_string(i + 1), 20, 200)});
  for (auto& o : more) objs.push_back(std::move(o));
  fs::create_directories(fs::path(path).parent_path());
  test::write_raw_pdf(path, objs);
}

// A PDF whose page i shows "<label> p<i>" so that merged pages can be traced
// back to their file.
void make_labeled_pdf(const std::string& path, const std::string& label, int pages) {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  write_tree_pdf(path, label, pages,
                 "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
}

// Pages nodes nested `depth` deep as direct objects around `inner`: deeper
// than a PDF parser reads.
std::string nested_direct(int depth, const std::string& inner) {
  std::string node = inner;
  for (int i = 0; i < depth; ++i) node = "<< /Type /Pages /Kids [" + node + "] /Count 1 >>";
  return node;
}

// Texts of each page of a saved document.
std::vector<std::string> page_texts(const std::string& file, int pages) {
  std::vector<std::string> out;
  for (int i = 1; i <= pages; ++i) {
    std::string t = test::page_text(file, i);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
    out.push_back(t);
  }
  return out;
}

FolderTreeRow row(const std::string& path, std::int64_t pages) {
  FolderTreeRow r;
  r.page_count = pages;
  r.full_path = path;
  r.sortpath = path;
  r.levels = {fs::path(path).filename().string()};
  return r;
}

}  // namespace

TEST(MergePdfsFromDf, LinesPerRowAndPagesInTableOrder) {
  TempDir dir;
  make_labeled_pdf(dir / "a.pdf", "A", 2);
  make_labeled_pdf(dir / "b.PDF", "B", 1);
  test::write_file(dir / "empty.PDF", "");
  test::write_file(dir / "damaged.pdf", "%PDF-1.4\nthis is no pdf\n");
  test::write_file(dir / "notes.txt", "text");
  fs::create_directories(dir / "folder");
  make_labeled_pdf(dir / "c.pdf", "C", 3);

  // Rows in this order (the merge follows the table as it is given).
  FolderTreeTable table;
  table.has_page_all = true;
  std::int64_t sum = 0;
  for (auto [name, pages] : std::vector<std::pair<std::string, int>>{
           {"a.pdf", 2}, {"folder", 0}, {"empty.PDF", 0}, {"damaged.pdf", 0},
           {"missing.pdf", 0}, {"notes.txt", 0}, {"b.PDF", 1}, {"c.pdf", 3}}) {
    table.rows.push_back(row(dir / name, pages));
    table.rows.back().page_all = sum;
    sum += pages;
  }
  const FolderTreeTable before = table;

  CapturedOutput out;
  engine::Document doc = merge_pdfs_from_df(table);
  EXPECT_EQ(table, before);  // the table is not changed
  const std::string skip = "（存在しない・PDFでない・空ファイル）";
  std::string text = out.text();
  std::string want_head = "\u3000" "8 のPDFファイルを結合しています。\n"
                          "\u26A0\uFE0F スキップ: " + dir / "folder" + skip + "\n"
                          "\u26A0\uFE0F スキップ: " + dir / "empty.PDF" + skip + "\n"
                          "\u26A0\uFE0F エラー: " + dir / "damaged.pdf" + " の読み込みに失敗しました → ";
  ASSERT_EQ(text.substr(0, want_head.size()), want_head) << text;
  std::size_t eol = text.find('\n', want_head.size());
  ASSERT_NE(eol, std::string::npos);
  EXPECT_GT(eol, want_head.size()) << "the engine's error text follows the arrow";
  EXPECT_EQ(text.substr(eol + 1),
            "\u26A0\uFE0F スキップ: " + dir / "missing.pdf" + skip + "\n"
            "\u26A0\uFE0F スキップ: " + dir / "notes.txt" + skip + "\n");

  ASSERT_EQ(doc.page_count(), 6);
  doc.save(dir / "out.pdf", SaveOptions{});
  EXPECT_EQ(page_texts(dir / "out.pdf", 6),
            (std::vector<std::string>{"A p1", "A p2", "B p1", "C p1", "C p2", "C p3"}));
}

TEST(MergePdfsFromDf, AllRowsSkippedGivesAnEmptyDocument) {
  TempDir dir;
  fs::create_directories(dir / "nothing");
  CapturedOutput out;
  auto [table, levels] = build_tree_data(dir / "nothing");
  engine::Document doc = merge_pdfs_from_df(prepare_treedata_for_merge(table));
  EXPECT_EQ(doc.page_count(), 0);
  EXPECT_EQ(out.text(), "\u3000" "1 のPDFファイルを結合しています。\n"
                        "\u26A0\uFE0F スキップ: " + dir / "nothing" +
                            "（存在しない・PDFでない・空ファイル）\n");
}

TEST(MergePdfsFromDf, PasswordFileGetsTheErrorLine) {
  TempDir dir;
  make_labeled_pdf(dir / "plain.pdf", "P", 2);
  fs::create_directories(dir / "R");
  ASSERT_TRUE(test::encrypt_pdf(dir / "plain.pdf", dir / "R/locked.pdf", "secret", "owner"));
  ASSERT_TRUE(test::encrypt_pdf(dir / "plain.pdf", dir / "R/owner.pdf", "", "owner"));
  CapturedOutput out;
  auto [table, levels] = build_tree_data(dir / "R");
  FolderTreeTable merged;
  engine::Document doc = merge_pdfs_from_df(prepare_treedata_for_merge(table), merged);
  EXPECT_EQ(doc.page_count(), 2);
  EXPECT_NE(out.text().find("\u26A0\uFE0F エラー: " + dir / "R/locked.pdf" +
                            " の読み込みに失敗しました → document is encrypted with a user "
                            "password; its pages cannot be read\n"),
            std::string::npos)
      << out.text();
  ASSERT_EQ(merged.rows.size(), 2u);
  EXPECT_EQ(merged.rows[0].page_count, 0);  // locked.pdf added nothing
  EXPECT_EQ(merged.rows[1].page_all, 0);    // so owner.pdf starts at page 0
  EXPECT_EQ(merged.rows[1].page_count, 2);
}

// Files whose page tree points at page objects that are missing or broken
// count pages they cannot give: one that gives none gets the error line
// with how many, one that gives some is merged with them and says how many
// it lost; the table follows the pages really merged.
TEST(MergePdfsFromDf, PagesTheFileCannotGiveAreReported) {
  TempDir dir;
  std::string r = dir / "R";
  write_tree_pdf(r + "/01good.pdf", "A", 1, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
  write_tree_pdf(r + "/02missing.pdf", "-", 0, "<< /Type /Pages /Kids [99 0 R] /Count 1 >>");
  write_tree_pdf(r + "/03not_dicts.pdf", "-", 0, "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>",
                 {{5, "42"}, {6, "[1 2 3]"}, {7, "/Page"}});
  write_tree_pdf(r + "/04mixed.pdf", "M", 2,
                 "<< /Type /Pages /Kids [98 0 R 10 0 R 99 0 R 12 0 R 97 0 R] /Count 5 >>");
  write_tree_pdf(r + "/05too_deep.pdf", "-", 0, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
                 {{5, nested_direct(300, "<< /Type /Page /MediaBox [0 0 400 400] >>")}});
  // 300 levels of indirect tree nodes are a sound tree: every page comes.
  std::vector<std::pair<int, std::string>> chain;
  for (int i = 0; i < 300; ++i) {
    std::string kids = i == 299 ? "10 0 R 12 0 R" : std::to_string(101 + i) + " 0 R";
    chain.push_back({100 + i, "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>"});
  }
  write_tree_pdf(r + "/06deep.pdf", "D", 2, "<< /Type /Pages /Kids [100 0 R] /Count 2 >>", chain);
  write_tree_pdf(r + "/07deep_mixed.pdf", "E", 1, "<< /Type /Pages /Kids [5 0 R 10 0 R] /Count 2 >>",
                 {{5, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
                  {6, "<< /Type /Pages /Kids [99 0 R] /Count 1 >>"}});
  write_tree_pdf(r + "/08last.pdf", "Z", 1, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");

  FolderTreeTable df;
  {
    CapturedOutput counting;
    df = prepare_treedata_for_merge(build_tree_data(r).first);
    EXPECT_EQ(counting.text(), "") << "every file passes the counting";
  }
  std::vector<std::int64_t> counted;
  for (const auto& row : df.rows) counted.push_back(row.page_count);
  ASSERT_EQ(counted, (std::vector<std::int64_t>{1, 1, 3, 5, 1, 2, 2, 1}));

  CapturedOutput out;
  engine::Document doc = merge_pdfs_from_df(df, df);
  const std::string failed = " の読み込みに失敗しました → ";
  const std::string partly = " の一部のページを読み込めませんでした → ";
  const std::string why = " could not be read (missing or broken in the file's page tree)\n";
  EXPECT_EQ(out.text(), "\u3000" "8 のPDFファイルを結合しています。\n"
                        "\u26A0\uFE0F エラー: " + r + "/02missing.pdf" + failed + "1 of 1 page" + why +
                        "\u26A0\uFE0F エラー: " + r + "/03not_dicts.pdf" + failed + "3 of 3 pages" + why +
                        "\u26A0\uFE0F エラー: " + r + "/04mixed.pdf" + partly + "3 of 5 pages" + why +
                        "\u26A0\uFE0F エラー: " + r + "/05too_deep.pdf" + failed + "1 of 1 page" + why +
                        "\u26A0\uFE0F エラー: " + r + "/07deep_mixed.pdf" + partly + "1 of 2 pages" + why);
  std::vector<std::int64_t> got_counts, got_starts;
  for (const auto& row : df.rows) {
    got_counts.push_back(row.page_count);
    got_starts.push_back(*row.page_all);
  }
  EXPECT_EQ(got_counts, (std::vector<std::int64_t>{1, 0, 0, 2, 0, 2, 1, 1}));
  EXPECT_EQ(got_starts, (std::vector<std::int64_t>{0, 1, 1, 1, 3, 3, 5, 6}));

  // A second reader sees the pages that were merged, in order.
  ASSERT_EQ(doc.page_count(), 7);
  doc.save(dir / "out.pdf", SaveOptions{});
  EXPECT_EQ(test::run_program({"qpdf", "--show-npages", dir / "out.pdf"}), "7\n");
  EXPECT_EQ(page_texts(dir / "out.pdf", 7),
            (std::vector<std::string>{"A p1", "M p1", "M p2", "D p1", "D p2", "E p1", "Z p1"}));
}

// A file that appends another number of pages than it was counted with must
// not shift the rows after it: the corrected table follows the real pages.
TEST(MergePdfsFromDf, CorrectedTableKeepsEveryRowOnItsOwnPages) {
  TempDir dir;
  std::string r = dir / "R";
  make_labeled_pdf(r + "/1shrinks.pdf", "S", 3);
  test::write_file(r + "/2grows.pdf", "");  // counts 0 pages now
  make_labeled_pdf(r + "/3gone.pdf", "G", 2);
  make_labeled_pdf(r + "/4last.pdf", "L", 2);
  fs::create_directories(r + "/5folder");
  make_labeled_pdf(r + "/6after.pdf", "F", 1);

  CapturedOutput out;
  auto [built, levels] = build_tree_data(r);
  FolderTreeTable df = prepare_treedata_for_merge(built);
  std::vector<std::int64_t> counted, starts;
  for (const auto& row : df.rows) counted.push_back(row.page_count);
  EXPECT_EQ(counted, (std::vector<std::int64_t>{3, 0, 2, 2, 0, 1}));

  // The files change between counting and merging.
  make_labeled_pdf(r + "/1shrinks.pdf", "S", 1);
  make_labeled_pdf(r + "/2grows.pdf", "W", 2);
  fs::remove(r + "/3gone.pdf");

  FolderTreeTable original = df;
  engine::Document doc = merge_pdfs_from_df(df, df);  // the table corrected in place
  ASSERT_EQ(doc.page_count(), 6);
  std::vector<std::int64_t> got_counts, got_starts;
  for (const auto& row : df.rows) {
    got_counts.push_back(row.page_count);
    got_starts.push_back(*row.page_all);
  }
  EXPECT_EQ(got_counts, (std::vector<std::int64_t>{1, 2, 0, 2, 0, 1}));
  EXPECT_EQ(got_starts, (std::vector<std::int64_t>{0, 1, 3, 3, 5, 5}));
  // Everything else of the table is as it was.
  for (std::size_t i = 0; i < df.rows.size(); ++i) {
    EXPECT_EQ(df.rows[i].full_path, original.rows[i].full_path);
    EXPECT_EQ(df.rows[i].levels, original.rows[i].levels);
  }
  doc.save(dir / "out.pdf", SaveOptions{});
  std::vector<std::string> pages = page_texts(dir / "out.pdf", 6);
  EXPECT_EQ(pages, (std::vector<std::string>{"S p1", "W p1", "W p2", "L p1", "L p2", "F p1"}));
  // Each row's first page, read from the corrected table, is its own.
  EXPECT_EQ(pages[*df.rows[3].page_all], "L p1");
  EXPECT_EQ(pages[*df.rows[5].page_all], "F p1");
}
