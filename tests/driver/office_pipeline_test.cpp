// A whole run with the Office-conversion option on, through the installed
// office: the copy beside the output, the conversion of Word, Excel and
// PowerPoint files in nested folders, the merge in path order with the
// converted files' own bookmarks under their file bookmarks, and the removal
// of the temporary folder after its question. Results are read with qpdf and
// poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "pipeline_support.h"
#include "platform/automation_libreoffice.h"
#include "platform/console.h"
#include "prep/m43infolder_w_e2pdf.h"
#include "support/office_samples.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Mark {
  int level;
  std::string title;
  int page;
  bool operator==(const Mark&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Mark& m) {
  return os << m.level << " " << m.title << " @" << m.page;
}

// Every file below `root` (relative paths), sorted.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// The lines printed after each "変換対象: " line, by converted path.
std::map<std::string, std::vector<std::string>> conversion_reports(
    const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> out;
  std::string current;
  for (const auto& line : lines) {
    if (line.starts_with("変換対象: ")) {
      current = line.substr(std::string("変換対象: ").size());
      out[current];
    } else if (line == "PDF変換処理が完了しました。") {
      current.clear();
    } else if (!current.empty()) {
      out[current].push_back(line);
    }
  }
  return out;
}

const char* kUnsupported =
    "対応していないファイル形式です。（対応形式: .doc, .docx, .xls, .xlsx, .ppt, .pptx）";

}  // namespace

// One test on purpose: the office process starts once and serves every case.
TEST(OfficePipeline, ConvertsMergesInPathOrderAndRemovesTheCopy) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  auto made = test::make_office_samples(dir / "made");
  ASSERT_TRUE(made.count("docx") && made.count("xlsx") && made.count("pptx"));
  auto locked = test::make_protected_office_samples(dir / "made");
  ASSERT_TRUE(locked.count("docx"));

  // The chosen folder; the Office files sort among the PDFs by their names.
  const fs::path in = dir.path() / "in";
  fs::create_directories(in / "01_設計");
  fs::create_directories(in / "02_集計/sub");
  fs::copy_file(made["docx"], in / "01_設計/01_仕様書.docx");
  test::make_pdf((in / "01_設計/02_図面.pdf").string(), 1);
  fs::copy_file(made["xlsx"], in / "02_集計/book.xlsx");
  fs::copy_file(made["pptx"], in / "02_集計/sub/slides.pptx");
  test::make_pdf((in / "03_表紙.pdf").string(), 1, 842, 595);
  // Beside them, files that give no pages: a Word document cut short, an
  // empty presentation, text under an Excel name, a protected document.
  const std::string docx = test::read_file(made["docx"]);
  test::write_file((in / "01_設計/03_壊れた.docx").string(), docx.substr(0, docx.size() / 2));
  test::write_file((in / "02_集計/empty.pptx").string(), "");
  test::write_file((in / "02_集計/notes.xls").string(), "a\tb\n1\t2\n");
  fs::copy_file(locked["docx"], in / "02_集計/sub/locked.docx");
  const std::vector<std::string> chosen_before = files_below(in);

  // No pause after each converted file; put back however the test ends.
  struct NoPause {
    int previous = set_conversion_pause_ms(0);
    ~NoPause() { set_conversion_pause_ms(previous); }
  } no_pause;

  struct Case {
    const char* name;
    bool ppt_slide_bookmarks;
    bool left_by_failed_run;  // a temporary folder with a stale PDF is there already
  };
  const Case cases[] = {
      {"slide bookmarks kept", true, false},
      {"slide bookmarks dropped, temporary folder of a failed run in the way", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path out_dir = dir.path() / (k.ppt_slide_bookmarks ? "out_kept" : "out_dropped");
    const std::string out = (out_dir / "結果.pdf").string();
    const std::string temp = (out_dir / "temp_folder").string();
    fs::create_directories(out_dir);
    if (k.left_by_failed_run) test::make_pdf(temp + "/old/stale.pdf", 4);

    test::PipelineSandbox sandbox;
    // At the removal question the output is complete and the copy still there.
    bool output_done_at_question = false, copy_there_at_question = false;
    sandbox.answer = [&](const std::string& message) {
      if (message.ends_with("を削除します。\nよろしいですか。")) {
        output_done_at_question = fs::exists(out) && !fs::exists(out_dir / "結果temp.PDF");
        copy_there_at_question = fs::exists(temp + "/01_設計/01_仕様書.pdf");
      }
    };
    test::RunOptions o;
    o.exist_w_e_file = true;
    o.ppt_slide_bookmarks = k.ppt_slide_bookmarks;
    std::string printed;
    {
      CapturedOutput capture;
      test::run_create_pdf(in.string(), out, o);
      printed = capture.text();
    }
    const std::vector<std::string> lines = test::lines_of(printed);

    // The questions: overwrite (only when something stood there), then removal.
    std::vector<std::string> questions;
    if (k.left_by_failed_run)
      questions.push_back("暫定フォルダの" + temp + "が既に存在します。\n上書きして続けてよいですか。");
    questions.push_back(temp + "を削除します。\nよろしいですか。");
    EXPECT_EQ(sandbox.asked, questions);
    EXPECT_TRUE(output_done_at_question);
    EXPECT_TRUE(copy_there_at_question);

    // Nothing temporary stays; the chosen folder is as it was.
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(out_dir / "結果temp.PDF"));
    EXPECT_EQ(files_below(in), chosen_before);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(test::page_mode(out), "/UseOutlines");
    int status = -1;
    test::run_program({"qpdf", "--check", out}, &status);
    EXPECT_EQ(status, 0);

    // Pages in sorted path order: Word 2, drawing 1, workbook 6 (A 2, B 3,
    // C 1), slides 2, cover 1 (the sample PDFs say "Page 1"). pdftotext
    // separates pages by form feeds.
    std::vector<std::string> page_texts;
    {
      std::string text = test::run_program({"pdftotext", "-layout", out, "-"});
      std::size_t start = 0;
      for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
        page_texts.push_back(text.substr(start, ff - start));
    }
    ASSERT_EQ(page_texts.size(), 12u) << printed;
    const std::vector<std::string> expected_text = {
        "First page", "Second page", "Page 1", "A1",        "A2",        "B1",
        "B2",         "B3",          "C1",     "Slide one", "Slide two", "Page 1"};
    for (std::size_t i = 0; i < expected_text.size(); ++i)
      EXPECT_NE(page_texts[i].find(expected_text[i]), std::string::npos)
          << "page " << i + 1 << ": " << page_texts[i];

    // Bookmarks: folders, files without ".pdf", and under each converted file
    // the bookmarks its conversion wrote.
    std::vector<Mark> expected = {
        {1, "01_設計", 1},  {2, "01_仕様書", 1}, {3, "Chapter 1", 1}, {3, "Chapter 2", 2},
        {2, "02_図面", 3},  {1, "02_集計", 4},   {2, "book", 4},      {3, "A", 4},
        {3, "B", 6},        {3, "C", 9},         {2, "sub", 10},      {3, "slides", 10}};
    if (k.ppt_slide_bookmarks) {
      expected.push_back({4, "Slide 1", 10});
      expected.push_back({4, "Slide 2", 11});
    }
    expected.push_back({1, "03_表紙", 12});
    std::vector<Mark> marks;
    for (const auto& b : test::qpdf_bookmarks(out)) marks.push_back({b.level, b.title, b.page});
    EXPECT_EQ(marks, expected);

    // The driver's lines in order, with the copy's lines in their place.
    const std::vector<std::string> own = {
        "選択されたフォルダ: " + in.string(),
        "OfficeファイルをPDFに変換するため、一時フォルダへコピーしています。",
        "フォルダのパス: " + out_dir.string(),
        "PDF変換処理が完了しました。",
        "すべてのPDFファイルは正常に読み込めます。",
        "フォルダー構造を解析しています。",
        "しおり順とページ位置を計算しています。",
        "PDFファイルを結合しています。",
        "親しおりを追加しています。",
        "結合前PDFが持つしおりを取得しています。",
        "結合前PDFのしおりを子しおりとして追加しています。",
        "一時PDFを保存しています。",
        "一時PDFを開き直しています。",
        "しおりのクリック位置、ズーム倍率、展開階層を設定しています。",
        "しおり名の末尾にある.pdfを削除しています。",
        "最終PDFを保存しています。",
        "一時PDFを削除しています。",
        "PDF作成が完了しました: " + out};
    const std::set<std::string> own_set(own.begin(), own.end());
    std::vector<std::string> own_printed;
    for (const auto& l : lines)
      if (own_set.count(l)) own_printed.push_back(l);
    EXPECT_EQ(own_printed, own) << printed;
    // Between the copy's first and last line: only the conversion walk.
    auto first = std::find(lines.begin(), lines.end(), own[2]);
    auto last = std::find(lines.begin(), lines.end(), own[3]);
    ASSERT_TRUE(first != lines.end() && last != lines.end() && first < last) << printed;
    for (auto it = first + 1; it != last; ++it)
      EXPECT_TRUE(it->starts_with("変換対象: ") || it->starts_with("変換が完了しました: ") ||
                  it->starts_with("エクスポート失敗: ") || it->starts_with("Word変換エラー: ") ||
                  it->starts_with("Excel変換エラー: ") ||
                  it->starts_with("PowerPoint変換エラー: ") || *it == kUnsupported)
          << *it;

    // Every file of the copy was handed to the converter once, and each
    // reported what became of it.
    const std::map<std::string, std::vector<std::string>> reports = {
        {temp + "/01_設計/01_仕様書.docx", {"変換が完了しました: " + temp + "/01_設計/01_仕様書.pdf"}},
        {temp + "/01_設計/02_図面.pdf", {kUnsupported}},
        {temp + "/02_集計/book.xlsx",
         {"エクスポート失敗: Empty, エラー: the sheet is empty; nothing to export",
          "エクスポート失敗: Hidden, エラー: the sheet is hidden; nothing to export",
          "変換が完了しました: " + temp + "/02_集計/book.pdf"}},
        {temp + "/02_集計/sub/slides.pptx",
         {"変換が完了しました: " + temp + "/02_集計/sub/slides.pdf"}},
        {temp + "/03_表紙.pdf", {kUnsupported}},
        {temp + "/01_設計/03_壊れた.docx",
         {"Word変換エラー: cannot open " + temp +
              "/01_設計/03_壊れた.docx: the file is damaged or is not a Word document (the office "
              "reads it as Text)",
          "変換が完了しました: " + temp + "/01_設計/03_壊れた.pdf"}},
        {temp + "/02_集計/empty.pptx",
         {"PowerPoint変換エラー: cannot open " + temp + "/02_集計/empty.pptx: the file is empty",
          "変換が完了しました: " + temp + "/02_集計/empty.pdf"}},
        {temp + "/02_集計/notes.xls",
         {"Excel変換エラー: cannot open " + temp +
              "/02_集計/notes.xls: the file is damaged or is not an Excel workbook (the office "
              "reads it as Text)",
          "変換が完了しました: " + temp + "/02_集計/notes.pdf"}},
        {temp + "/02_集計/sub/locked.docx",
         {"Word変換エラー: cannot open " + temp +
              "/02_集計/sub/locked.docx: the document needs a password to be opened",
          "変換が完了しました: " + temp + "/02_集計/sub/locked.pdf"}}};
    EXPECT_EQ(conversion_reports(std::vector<std::string>(first, last + 1)), reports);
  }
}
