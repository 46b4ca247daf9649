// The whole conversion with the installed office: Word, Excel and PowerPoint
// files that the test makes itself, copied and converted as a run does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <set>

#include "engine/document.h"
#include "engine/outline.h"
#include "platform/automation_cleanup.h"
#include "platform/automation_libreoffice.h"
#include "platform/console.h"
#include "platform/confirm.h"
#include "prep/m40office2pdf.h"
#include "prep/m43infolder_w_e2pdf.h"
#include "prep/m44temp_convert.h"
#include "support/fixtures.h"
#include "support/office_hooks.h"
#include "support/office_samples.h"
#include "support/small_fs.h"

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
  // Word's lock file of the open document beside it.
  test::write_file((in / "ja" / "~$報告書.docx").string(), std::string(162, '\x01'));
  // A workbook under a Word name: Word's open fails.
  fs::create_directories(in / "wrong");
  fs::copy_file(in / "xlsx" / "sample.xlsx", in / "wrong" / "book.docx");
  test::make_pdf((in / "plain.pdf").string(), 1);
  // The user's own PDF under the name the Word document's PDF takes.
  test::make_pdf((in / "docx" / "sample.pdf").string(), 5);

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

  // Text documents: both pages; Word's open failure is the Word line. The
  // user's PDF that the document's replaced is named.
  EXPECT_EQ(pages((t / "docx/sample.pdf").string()), 2);
  EXPECT_TRUE(has_line(printed, "同名のPDFを置き換えました: " + (t / "docx/sample.pdf").string() +
                                    "（" + (t / "docx/sample.docx").string() +
                                    " から変換。元からあった同名のPDFは結合されません）"))
      << printed;
  EXPECT_EQ(pages((t / "doc/sample.pdf").string()), 2);
  EXPECT_EQ(pages((t / "ja/報告書.pdf").string()), 2);
  EXPECT_TRUE(has_line(printed, "変換が完了しました: " + (t / "ja/報告書.pdf").string())) << printed;
  EXPECT_TRUE(has_line(printed, "変換対象: " + (t / "ja/~$報告書.docx").string() +
                                    "\nOfficeで開いている文書のロックファイルのため、スキップします。"))
      << printed;
  EXPECT_FALSE(fs::exists(t / "ja/~$報告書.pdf"));
  EXPECT_NE(printed.find("Word変換エラー: cannot open " + (t / "wrong/book.docx").string() +
                         ": the file is damaged or is not a Word document (the office reads it as "
                         "Excel 2007–365)\n変換が完了しました: " +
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

// Files under Office names that are no such documents, empty files and
// password-protected documents: each prints its converter's error line
// with the reason, and nothing of it is written; a good document after
// them converts as before.
TEST(OfficeConversionWithLibreOffice, RefusesWhatItCannotConvertFaithfully) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", (dir / "tmp").c_str());
  fs::create_directories(dir / "tmp");
  test::OwnOffice office;
  const fs::path in = dir.path() / "in";
  fs::create_directories(in);
  auto made = test::make_office_samples((dir.path() / "made").string(), "sample", {"docx"});
  auto locked = test::make_protected_office_samples((dir.path() / "made").string());
  ASSERT_TRUE(made.count("docx"));
  ASSERT_EQ(locked.size(), 2u) << "the office could not make the protected samples";

  std::string random(3000, '\0');
  unsigned seed = 12345;
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string docx = test::read_file(made["docx"]);
  const std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                          "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                          "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                          "trailer<</Root 1 0 R>>\n%%EOF\n";
  const std::string word = "Word変換エラー: ", excel = "Excel変換エラー: ",
                    ppt = "PowerPoint変換エラー: ";
  const std::string not_word = "the file is damaged or is not a Word document";
  const std::string not_excel = "the file is damaged or is not an Excel workbook";
  const std::string not_ppt = "the file is damaged or is not a PowerPoint presentation";
  const std::string as_text = " (the office reads it as Text)";
  const std::string empty = "the file is empty";
  const std::string password = "the document needs a password to be opened";
  struct Case {
    std::string name;
    std::string content;
    std::string line;  // after the prefix and "cannot open <path>: "
  };
  const std::vector<Case> cases = {
      {"random.docx", random, word + not_word + as_text},
      {"random.doc", random, word + not_word + as_text},
      {"random.xls", random, excel + not_excel + as_text},
      {"random.pptx", random, ppt + not_ppt + as_text},
      {"text.docx", "plain text, not a document\n", word + not_word + as_text},
      {"text.xls", "a;b;c\n1;2;3\n", excel + not_excel + as_text},
      {"pdf.docx", pdf, word + not_word + " (the office reads it as PDF - Portable Document Format (Draw))"},
      {"cut.docx", docx.substr(0, docx.size() / 2), word + not_word + as_text},
      {"empty.doc", "", word + empty},
      {"empty.docx", "", word + empty},
      {"empty.xls", "", excel + empty},
      {"empty.xlsx", "", excel + empty},
      {"empty.ppt", "", ppt + empty},
      {"empty.pptx", "", ppt + empty},
      {"locked.docx", test::read_file(locked["docx"]), word + password},
      {"locked.xls", test::read_file(locked["xls"]), excel + password},
  };
  for (const Case& c : cases) test::write_file((in / c.name).string(), c.content);
  fs::copy_file(made["docx"], in / "zz_good.docx");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = in / c.name;
    const std::string pdf_path = (in / fs::path(c.name).stem()).string() + ".pdf";
    CapturedOutput out;
    convert_to_pdf(path.string());
    const std::string prefix = c.line.substr(0, c.line.find(": ") + 2);
    EXPECT_EQ(test::lines_of(out.text()),
              (std::vector<std::string>{prefix + "cannot open " + path.string() + ": " +
                                            c.line.substr(prefix.size()),
                                        "変換が完了しました: " + pdf_path}));
    EXPECT_FALSE(fs::exists(pdf_path));
  }
  {
    CapturedOutput out;
    convert_to_pdf((in / "zz_good.docx").string());
    EXPECT_EQ(out.text(), "変換が完了しました: " + (in / "zz_good.pdf").string() + "\n");
  }
  EXPECT_EQ(pages((in / "zz_good.pdf").string()), 2);
  std::set<std::string> expected = {"zz_good.docx", "zz_good.pdf"};
  for (const Case& c : cases) expected.insert(c.name);
  EXPECT_EQ(test::names_in(in.string()), expected);
}

// The office killed while a workbook is half exported: one line for that
// workbook, its sheet PDFs gone, and the next file converted by the office
// started again.
TEST(OfficeConversionWithLibreOffice, AnOfficeKilledInTheMiddleOfAWorkbook) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  const std::string tmp = dir / "tmp";
  test::EnvVar tmpdir("TMPDIR", tmp.c_str());
  fs::create_directories(tmp);
  auto made = test::make_office_samples(dir / "in", "sample", {"xlsx", "docx"});
  ASSERT_EQ(made.size(), 2u);

  std::vector<pid_t> killed;
  std::vector<std::string> sockets;  // the killed office's pipe sockets
  bool sheet_a_written = false;
  auto hooked = std::make_shared<test::HookedBackend>(
      automation::make_libreoffice_backend(),
      [&](const std::string& method, const std::vector<automation::Value>& args) {
        if (method != "ExportAsFixedFormat" || !killed.empty()) return;
        const std::string target = args.at(1).as_string();
        if (!target.ends_with("/B_1.pdf")) return;
        sheet_a_written = fs::exists(fs::path(target).parent_path() / "A_0.pdf");
        killed = test::processes_naming(tmp + "/brevant-office-");
        for (pid_t pid : killed) {
          for (const std::string& path : automation::office_sockets_of(pid)) sockets.push_back(path);
          ::kill(pid, SIGKILL);
        }
      });
  auto previous = automation::set_backend(hooked);
  std::string printed;
  {
    CapturedOutput out;
    convert_to_pdf(made["xlsx"]);
    convert_to_pdf(made["docx"]);
    printed = out.text();
  }
  automation::set_backend(previous);

  ASSERT_EQ(killed.size(), 1u);
  EXPECT_TRUE(sheet_a_written);
  const std::string book_pdf = dir / "in/sample.pdf";
  EXPECT_EQ(test::lines_of(printed),
            (std::vector<std::string>{
                "Excel変換エラー: the office process ended during the conversion of this file and "
                "was restarted",
                "変換が完了しました: " + book_pdf, "変換が完了しました: " + book_pdf}));
  EXPECT_EQ(pages(book_pdf), 2);  // the text document's, after the workbook failed
  // Left in the temporary folder: the new office's folder only.
  const std::set<std::string> left = test::names_in(tmp);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with("brevant-office-")) << *left.begin();
  const std::vector<pid_t> now = test::processes_naming(tmp + "/brevant-office-");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], killed[0]);
  // Its pipe sockets (the one it accepted on, and the one it made for
  // itself) are gone with it.
  EXPECT_GE(sockets.size(), 2u);
  for (const std::string& path : sockets) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
}

// An export into a full folder fails with the converter's line and leaves
// no partial PDF there that the merge could take for the file's pages.
TEST(OfficeConversionWithLibreOffice, AFullDiskLeavesNoPartialPdf) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", (dir / "tmp").c_str());
  fs::create_directories(dir / "tmp");
  test::OwnOffice office;
  auto made = test::make_office_samples(dir / "made", "sample", {"docx", "pptx", "xlsx"});
  ASSERT_EQ(made.size(), 3u);
  test::SmallFileSystem small(1 << 20);
  // The office writes its files itself: only a real full disk shows what
  // it leaves.
  if (!small.mounted()) GTEST_SKIP() << small.how();
  std::set<std::string> names = {"filler"};
  for (const auto& [ext, path] : made) {
    fs::copy_file(path, small / ("sample." + ext));
    names.insert("sample." + ext);
  }
  small.fill();
  const std::string no_space =
      "cannot write " + small / "sample.pdf" + ": no space left on the device holding " + small.str();
  for (const auto& [ext, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"docx", "Word変換エラー: "}, {"pptx", "PowerPoint変換エラー: "}, {"xlsx", "Excel変換エラー: "}}) {
    SCOPED_TRACE(ext);
    CapturedOutput out;
    convert_to_pdf(small / ("sample." + ext));
    const std::vector<std::string> lines = test::lines_of(out.text());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], prefix + no_space) << out.text();
    EXPECT_EQ(lines.back(), "変換が完了しました: " + small / "sample.pdf");
  }
  EXPECT_EQ(test::names_in(small.str()), names);
}

// An export that runs out of room part of the way says so and names the
// user's file, although removing its partial file gives that room back.
TEST(OfficeConversionWithLibreOffice, AnExportThatFillsTheDiskSaysSo) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", (dir / "tmp").c_str());
  fs::create_directories(dir / "tmp");
  test::OwnOffice office;
  // Mounted before the office starts, so that the office sees it too.
  test::SmallFileSystem small(8 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.how();
  const std::string large = test::make_large_text_document(dir / "made");
  ASSERT_FALSE(large.empty());
  // How large its PDF is where there is room.
  {
    CapturedOutput quiet;
    convert_to_pdf(large);
  }
  const std::uintmax_t pdf_size = fs::file_size(dir / "made/large.pdf");
  ASSERT_GT(pdf_size, 2u << 20) << "the PDF is too small to fill the disk part of the way";
  fs::copy_file(large, small / "a_big.docx");
  // Room for half of the PDF: more than a full disk leaves.
  {
    struct statvfs st;
    ASSERT_EQ(::statvfs(small.str().c_str(), &st), 0);
    const std::uintmax_t room = static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(room, pdf_size);
    test::write_file(small / "filler", std::string(room - pdf_size / 2, 'f'));
  }
  CapturedOutput out;
  convert_to_pdf(small / "a_big.docx");
  EXPECT_EQ(test::lines_of(out.text()),
            (std::vector<std::string>{"Word変換エラー: cannot write " + small / "a_big.pdf" +
                                          ": no space left on the device holding " + small.str(),
                                      "変換が完了しました: " + small / "a_big.pdf"}));
  EXPECT_EQ(test::names_in(small.str()), (std::set<std::string>{"a_big.docx", "filler"}));
}

}  // namespace
}  // namespace brevant
