// The whole conversion with the installed office: Word, Excel and PowerPoint
// files that the test makes itself, copied and converted as a run does.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/document.h"
#include "engine/outline.h"
#include "platform/automation_libreoffice.h"
#include "platform/console.h"
#include "platform/confirm.h"
#include "prep/m40office2pdf.h"
#include "prep/m43infolder_w_e2pdf.h"
#include "prep/m44temp_convert.h"
#include "support/fixtures.h"
#include "support/office_samples.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> titles_and_pages(const std::string& pdf) {
  std::vector<std::string> out;
  for (const auto& e : read_outline(engine::Document::open(pdf)))
    out.push_back(e.title + "@" + std::to_string(e.page));
  return out;
}

int pages(const std::string& pdf) { return engine::Document::open(pdf).page_count(); }

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// One test on purpose: the office process starts once and serves every case.
TEST(OfficeConversionWithLibreOffice, ConvertsEveryFormatInTheTemporaryCopy) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  const fs::path in = dir.path() / "in";
  auto made = test::make_office_samples((dir.path() / "made").string());
  auto made_ja = test::make_office_samples((dir.path() / "made_ja").string(), "報告書");
  ASSERT_EQ(made.size(), 6u);
  ASSERT_TRUE(made_ja.count("docx"));
  for (const auto& [ext, path] : made) {
    fs::create_directories(in / ext);
    fs::rename(path, in / ext / ("sample." + ext));
  }
  fs::create_directories(in / "ja");
  fs::rename(made_ja["docx"], in / "ja" / "報告書.docx");
  // A workbook under a Word name: Word's open fails.
  fs::create_directories(in / "wrong");
  fs::copy_file(in / "xlsx" / "sample.xlsx", in / "wrong" / "book.docx");
  test::make_pdf((in / "plain.pdf").string(), 1);

  const int old_pause = set_conversion_pause_ms(0);
  auto old_dialog = set_confirmation_dialog([](const std::string&) {});

  std::string printed;
  std::string temp;
  {
    CapturedOutput out;
    temp = copy_all_folders_to_temp(in.string(), (dir.path() / "out" / "result.pdf").string(),
                                    false);
    printed = out.text();
  }
  const fs::path t(temp);

  // Text documents: both pages; Word's open failure is the Word line.
  EXPECT_EQ(pages((t / "docx/sample.pdf").string()), 2);
  EXPECT_EQ(pages((t / "doc/sample.pdf").string()), 2);
  EXPECT_EQ(pages((t / "ja/報告書.pdf").string()), 2);
  EXPECT_TRUE(has_line(printed, "変換が完了しました: " + (t / "ja/報告書.pdf").string())) << printed;
  EXPECT_NE(printed.find("Word変換エラー: " + (t / "wrong/book.docx").string() +
                         " is not a text document\n変換が完了しました: " +
                         (t / "wrong/book.pdf").string() + "\n"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(fs::exists(t / "wrong/book.pdf"));

  // Workbooks: one PDF, a bookmark per sheet at its first page; the empty
  // and the hidden sheet give their own export failure lines.
  for (const char* ext : {"xlsx", "xls"}) {
    SCOPED_TRACE(ext);
    const std::string pdf = (t / ext / "sample.pdf").string();
    EXPECT_EQ(pages(pdf), 6);
    EXPECT_EQ(titles_and_pages(pdf), (std::vector<std::string>{"A@1", "B@3", "C@6"}));
  }
  EXPECT_NE(printed.find("エクスポート失敗: Empty, エラー: the sheet is empty; nothing to export\n"
                         "エクスポート失敗: Hidden, エラー: the sheet is hidden; nothing to export\n"
                         "変換が完了しました: " +
                         (t / "xlsx/sample.pdf").string() + "\n"),
            std::string::npos)
      << printed;
  for (const char* sheet_pdf : {"A_0.pdf", "B_1.pdf", "C_2.pdf", "Empty_3.pdf", "Hidden_4.pdf"})
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / sheet_pdf)) << sheet_pdf;

  // Presentations converted without slide bookmarks.
  for (const char* ext : {"pptx", "ppt"}) {
    SCOPED_TRACE(ext);
    const std::string pdf = (t / ext / "sample.pdf").string();
    EXPECT_EQ(pages(pdf), 2);
    EXPECT_TRUE(titles_and_pages(pdf).empty());
    EXPECT_FALSE(fs::exists(pdf + ".no_bookmarks.pdf"));
  }

  // With slide bookmarks the PDF keeps what the export wrote.
  {
    CapturedOutput out;
    convert_to_pdf((t / "pptx/sample.pptx").string(), true);
    EXPECT_EQ(out.text(), "変換が完了しました: " + (t / "pptx/sample.pdf").string() + "\n");
  }
  EXPECT_EQ(titles_and_pages((t / "pptx/sample.pdf").string()).size(), 2u);

  EXPECT_TRUE(has_line(printed, "対応していないファイル形式です。（対応形式: .doc, .docx, .xls, "
                                ".xlsx, .ppt, .pptx）"));
  EXPECT_TRUE(has_line(printed, "PDF変換処理が完了しました。"));

  set_confirmation_dialog(old_dialog);
  set_conversion_pause_ms(old_pause);
}

}  // namespace
}  // namespace brevant
