// The converters against the scripted automation backend: call order,
// printed lines, the failure rows, the sheet merge and the outline removal.
#include "prep/m40office2pdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "engine/document.h"
#include "engine/outline.h"
#include "platform/automation.h"
#include "platform/automation_fake.h"
#include "platform/automation_libreoffice.h"
#include "platform/console.h"
#include "support/fixtures.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using automation::FakeBackend;
using automation::FakeFile;
using automation::FakeSheet;
using Lines = std::vector<std::string>;

// Expected for a path whose extension is not one of the six, and also for names such as ".docx"
// and "..xlsx", where nothing but dots stands before the last dot.
const std::string kUnsupported =
    "対応していないファイル形式です。（対応形式: .doc, .docx, .xls, .xlsx, .ppt, .pptx）";
// Ends the output of a conversion even when the converter printed an error line before it, so it
// does not prove that a PDF was written; tests that care check the file as well. It is missing
// when the failure comes from CoInitialize or Quit.
const std::string kDone = "変換が完了しました: ";

// A scratch folder, the fake backend installed and the system temporary
// folder pointed at a sub-folder (where the sheet PDFs go).
class ConverterTest : public ::testing::Test {
 protected:
  // The folder has to exist before TMPDIR names it, since the sheet export makes its own folder
  // below it. The backend that was installed before is kept so that TearDown can put it back.
  void SetUp() override {
    fs::create_directories(sys_tmp());
    tmpdir_.emplace("TMPDIR", sys_tmp().c_str());
    previous_ = automation::set_backend(fake_);
  }
  // Puts back the backend from before the fixture, whichever one is installed by now, so tests may
  // replace the fake and leave it in place when they end. Both steps run while dir_ still exists.
  void TearDown() override {
    automation::set_backend(previous_);
    tmpdir_.reset();
  }
  std::string sys_tmp() const { return dir_ / "systmp"; }
  // Writes placeholder bytes, because the fake never needs a real document: page counts and sheets
  // come from set_file, which is matched by file name without its folder. A missing source would
  // end in the "does not exist" line before any automation call.
  std::string source(const std::string& name) {
    const std::string p = dir_ / name;
    test::write_file(p, "office file");
    return p;
  }
  // The folder of the sheet PDFs as the export call of `sheet` names it:
  // a folder of the process's own below the system temporary folder.
  std::string sheet_folder(const std::string& sheet) {
    // What follows this prefix in the recorded call is the target path, so "call Sheet
    // A.ExportAsFixedFormat 0, <folder>/A_0.pdf" yields <folder>. The folder's name differs
    // between runs, which is why expected call lists are built from it instead of a constant.
    const std::string prefix = "call Sheet " + sheet + ".ExportAsFixedFormat 0, ";
    const Lines calls = fake_->calls_starting(prefix);
    // Without an export there is no front() to read; the empty result then makes the caller's
    // comparison fail instead of crashing the test.
    if (calls.empty()) return "";
    const fs::path folder = fs::path(calls.front().substr(prefix.size())).parent_path();
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(folder.parent_path(), fs::path(sys_tmp()));
    EXPECT_TRUE(folder.filename().string().starts_with("brevant-sheets-")) << folder;
    return folder.string();
  }
  // Runs one conversion and returns just what it printed, split into lines. Calls on the fake are
  // not cleared here, so a test that converts twice sees the calls of both runs together.
  Lines convert(const std::string& path, bool slide_bookmarks = true) {
    CapturedOutput out;
    convert_to_pdf(path, slide_bookmarks);
    return test::lines_of(out.text());
  }

  // Declared first and therefore destroyed last, after the members that depend on paths inside it.
  test::TempDir dir_;
  // Shared with the automation layer through set_backend. Assigning a new fake here has no effect
  // on conversions until set_backend is called with it too.
  std::shared_ptr<FakeBackend> fake_ = std::make_shared<FakeBackend>();

 private:
  std::shared_ptr<automation::Backend> previous_;
  // Optional so that the variable can be set in SetUp, once the folder exists, and ended in
  // TearDown rather than at construction and destruction of the fixture.
  std::optional<test::EnvVar> tmpdir_;
};

// Covers the choice made before any automation starts: does the file exist, is the extension
// supported, is it a lock file. Only a path that passes all three may create an application, and
// it must be the one for its extension.
TEST_F(ConverterTest, DispatchFollowsTheLowerCasedExtension) {
  // A folder with a document's name: it exists, but is not a file, so it must give the same line
  // as a missing path.
  fs::create_directories(dir_ / "folder.docx");
  struct Case {
    std::string name;  // file made in the scratch folder ("" for none)
    std::string path;  // path handed over
    Lines lines;
    std::string progid;        // application created, "" for none
    // The content matters only for "~$" names, where size tells a lock file from a document: 1024
    // bytes are still skipped, 1025 are converted. The extension is judged first, so "~$notes.txt"
    // is reported as unsupported although it has the size of a lock file.
    std::string content = "x";
  };
  const std::string d = dir_.str();
  const std::string lock = "Officeで開いている文書のロックファイルのため、スキップします。";
  const std::string owner(162, '\x01');  // what Word keeps beside an open document
  const std::vector<Case> cases = {
      {"report.DOCX", d + "/report.DOCX", {kDone + d + "/report.pdf"}, "Word.Application"},
      {"old.doc", d + "/old.doc", {kDone + d + "/old.pdf"}, "Word.Application"},
      {"a.b.Xlsx", d + "/a.b.Xlsx", {kDone + d + "/a.b.pdf"}, "Excel.Application"},
      {"book.xls", d + "/book.xls", {kDone + d + "/book.pdf"}, "Excel.Application"},
      {"slides.PPTX", d + "/slides.PPTX", {kDone + d + "/slides.pdf"}, "PowerPoint.Application"},
      {"deck.ppt", d + "/deck.ppt", {kDone + d + "/deck.pdf"}, "PowerPoint.Application"},
      {"notes.txt", d + "/notes.txt", {kUnsupported}, ""},
      {"plain.pdf", d + "/plain.pdf", {kUnsupported}, ""},
      {"noext", d + "/noext", {kUnsupported}, ""},
      {".docx", d + "/.docx", {kUnsupported}, ""},
      {"..xlsx", d + "/..xlsx", {kUnsupported}, ""},
      // Lock files of open documents; a larger "~$" file is a document.
      {"~$報告書.docx", d + "/~$報告書.docx", {lock}, "", owner},
      {"~$ok.xlsx", d + "/~$ok.xlsx", {lock}, "", owner},
      {"~$ides.PPT", d + "/~$ides.PPT", {lock}, "", std::string(1024, 'x')},
      {"~$notes.txt", d + "/~$notes.txt", {kUnsupported}, "", owner},
      {"~$large.docx", d + "/~$large.docx", {kDone + d + "/~$large.pdf"}, "Word.Application",
       std::string(1025, 'x')},
      {"", d + "/missing.docx", {"指定されたファイルが存在しません。"}, ""},
      {"", d + "/folder.docx", {"指定されたファイルが存在しません。"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The rows with an empty name make no file, which leaves "missing.docx" absent and
    // "folder.docx" a folder.
    if (!c.name.empty()) test::write_file(dir_ / c.name, c.content);
    // The fake is shared by all rows, so without this the calls of an earlier row would be counted
    // for this one.
    fake_->clear_calls();
    EXPECT_EQ(convert(c.path), c.lines);
    Lines created = fake_->calls_starting("create ");
    // A refused path must not touch automation at all, not even with CoInitialize, so the whole
    // call list is checked here and not only the "create" calls.
    if (c.progid.empty())
      EXPECT_TRUE(fake_->calls().empty());
    else
      EXPECT_EQ(created, Lines{"create " + c.progid});
  }
  EXPECT_FALSE(fs::exists(dir_ / "notes.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "noext.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "~$報告書.pdf"));
}

// The printed line repeats the path as it was given, while the application receives an absolute
// path with "sub/.." resolved. The call list also fixes the order of release: the Documents
// collection right after Open, the document after Close, the application after Quit, and
// CoUninitialize last.
TEST_F(ConverterTest, WordCallsInOrderWithAbsolutePaths) {
  source("sub/report.docx");
  fake_->set_file("report.docx", FakeFile{3, {}});
  // The working directory belongs to the whole process, so it is put back straight after the
  // conversion; later tests would otherwise run inside a scratch folder that is about to be
  // removed.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  Lines lines = convert("sub/../sub/report.docx");
  fs::current_path(cwd);
  const std::string d = dir_.str();
  EXPECT_EQ(lines, Lines{kDone + "sub/../sub/report.pdf"});
  EXPECT_EQ(fake_->calls(), (Lines{
                                "CoInitialize",
                                "create Word.Application",
                                "put Word.Application.Visible false",
                                "put Word.Application.DisplayAlerts false",
                                "get Word.Application.Documents",
                                "call Documents.Open " + d + "/sub/report.docx",
                                "release Documents",
                                "call Document.SaveAs " + d + "/sub/report.pdf, FileFormat=17",
                                "call Document.Close",
                                "release Document",
                                "call Word.Application.Quit",
                                "release Word.Application",
                                "CoUninitialize",
                            }));
  // Three pages, as set for report.docx, show that the PDF at the expected path came from this
  // document.
  EXPECT_EQ(engine::Document::open(d + "/sub/report.pdf").page_count(), 3);
}

// Differs from the Word sequence in that Visible is set to true, DisplayAlerts is not touched, and
// the presentation is opened with WithWindow=false instead.
TEST_F(ConverterTest, PowerPointCallsInOrder) {
  const std::string in = source("deck.pptx");
  const std::string d = dir_.str();
  EXPECT_EQ(convert(in), Lines{kDone + d + "/deck.pdf"});
  EXPECT_EQ(fake_->calls(), (Lines{
                                "CoInitialize",
                                "create PowerPoint.Application",
                                "put PowerPoint.Application.Visible true",
                                "get PowerPoint.Application.Presentations",
                                "call Presentations.Open " + in + ", WithWindow=false",
                                "release Presentations",
                                "call Presentation.SaveAs " + d + "/deck.pdf, 32",
                                "call Presentation.Close",
                                "release Presentation",
                                "call PowerPoint.Application.Quit",
                                "release PowerPoint.Application",
                                "CoUninitialize",
                            }));
}

TEST_F(ConverterTest, SlideBookmarksAreKeptOrRemoved) {
  const std::string in = source("deck.pptx");
  const std::string pdf = dir_ / "deck.pdf";
  fake_->set_file("deck.pptx", FakeFile{2, {}});

  // With bookmarks kept, the result must equal the export byte for byte, so even rewriting the PDF
  // without changing its outline would fail the comparison below.
  convert(in, true);
  const std::string as_exported = dir_ / "expected.pdf";
  automation::write_fake_pdf(as_exported, 2, true);
  EXPECT_EQ(test::read_file(pdf), test::read_file(as_exported));

  // Converts over the PDF of the first run. The outline must be gone both as the reader sees it
  // and from the raw bytes, and the intermediate file beside the PDF must not remain.
  EXPECT_EQ(convert(in, false), Lines{kDone + pdf});
  engine::Document doc = engine::Document::open(pdf);
  EXPECT_EQ(doc.page_count(), 2);
  EXPECT_TRUE(read_outline(doc).empty());
  EXPECT_EQ(test::read_file(pdf).find("/Outlines"), std::string::npos);
  EXPECT_FALSE(fs::exists(pdf + ".no_bookmarks.pdf"));
}

TEST_F(ConverterTest, WorkbookSheetsBecomeOneBookmarkedPdf) {
  const std::string in = source("book.xlsx");
  // With 2, 3 and 1 pages the bookmarks fall on page 1, page 1 + 2 = 3 and page 3 + 3 = 6, and the
  // total is 6. Different counts make a wrong order or offset visible.
  fake_->set_file("book.xlsx", FakeFile{1, {{"A", 2}, {"B", 3}, {"C", 1}}});
  const std::string d = dir_.str();
  EXPECT_EQ(convert(in), Lines{kDone + d + "/book.pdf"});
  const std::string t = sheet_folder("A");
  // The Sheets collection is released as soon as its items are listed, but the sheets themselves
  // are held until the last export is done. The workbook is closed with false only after that.
  EXPECT_EQ(fake_->calls(), (Lines{
                                "CoInitialize",
                                "create Excel.Application",
                                "put Excel.Application.DisplayAlerts false",
                                "put Excel.Application.Visible false",
                                "get Excel.Application.Workbooks",
                                "call Workbooks.Open " + in,
                                "release Workbooks",
                                "get Workbook.Sheets",
                                "items Sheets",
                                "release Sheets",
                                "get Sheet A.Name",
                                "call Sheet A.ExportAsFixedFormat 0, " + t + "/A_0.pdf",
                                "get Sheet B.Name",
                                "call Sheet B.ExportAsFixedFormat 0, " + t + "/B_1.pdf",
                                "get Sheet C.Name",
                                "call Sheet C.ExportAsFixedFormat 0, " + t + "/C_2.pdf",
                                "release Sheet A",
                                "release Sheet B",
                                "release Sheet C",
                                "call Workbook.Close false",
                                "release Workbook",
                                "call Excel.Application.Quit",
                                "release Excel.Application",
                                "CoUninitialize",
                            }));
  engine::Document doc = engine::Document::open(d + "/book.pdf");
  EXPECT_EQ(doc.page_count(), 6);
  EXPECT_EQ(read_outline(doc), (Toc{{1, "A", 1, {}}, {1, "B", 3, {}}, {1, "C", 6, {}}}));
  // Explicit views: left 72, top = page height - 36, zoom kept.
  EXPECT_NE(test::read_file(d + "/book.pdf").find("/XYZ 72 806 0"), std::string::npos);
  // Checks the folder as well as the files: deleting only the three sheet PDFs would leave an
  // empty brevant-sheets- folder here.
  EXPECT_TRUE(fs::is_empty(sys_tmp())) << "sheet PDFs or their folder left behind";
}

// Another program converting at the same time exports its sheets under the
// same names; its sheet PDF in the system temporary folder is neither
// written over nor deleted, and ours do not mix with it.
TEST_F(ConverterTest, SheetPdfsOfAnotherProgramAreLeftAlone) {
  const std::string in = source("book.xlsx");
  fake_->set_file("book.xlsx", FakeFile{1, {{"A", 2}, {"B", 1}}});
  const std::string theirs = sys_tmp() + "/A_0.pdf";
  // Five pages, so that a mix-up shows: ours come to 2 + 1 = 3, while taking this file for sheet A
  // would give 6.
  test::make_pdf(theirs, 5);
  const std::string before = test::read_file(theirs);
  EXPECT_EQ(convert(in), Lines{kDone + dir_ / "book.pdf"});
  EXPECT_EQ(test::read_file(theirs), before);
  EXPECT_EQ(engine::Document::open(dir_ / "book.pdf").page_count(), 3);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(sys_tmp())) left.push_back(e.path().string());
  // Equality with the one foreign path also proves that our own export folder was removed.
  EXPECT_EQ(left, std::vector<std::string>{theirs});
}

// A failed export costs only that sheet: its line is printed and the loop goes on. If no sheet is
// left, the merge has no pages to save and the whole workbook fails.
TEST_F(ConverterTest, SheetExportFailuresSkipTheSheet) {
  const std::string in = source("book.xlsx");
  const std::string out = dir_ / "book.pdf";
  fake_->set_file("book.xlsx", FakeFile{1, {{"A", 2}, {"B", 3}, {"C", 1}}});

  fake_->fail_at("call Sheet B.ExportAsFixedFormat", "boom");
  EXPECT_EQ(convert(in), (Lines{"エクスポート失敗: B, エラー: boom", kDone + out}));
  // C moves up to page 3, right after A's two pages, since B adds none.
  EXPECT_EQ(read_outline(engine::Document::open(out)),
            (Toc{{1, "A", 1, {}}, {1, "C", 3, {}}}));
  // The number in the file name is the sheet's position in the workbook, not a count of successful
  // exports, so C stays C_2 although B failed.
  EXPECT_EQ(fake_->calls_starting("call Sheet C.").front(),
            "call Sheet C.ExportAsFixedFormat 0, " + sheet_folder("A") + "/C_2.pdf");

  // Removes the first run's result; otherwise the check that the second run writes no PDF could
  // not hold.
  fs::remove(out);
  // Scripted failures add up: B still fails with "boom" from before, so now all three sheets fail.
  fake_->fail_at("call Sheet A.ExportAsFixedFormat", "no A");
  fake_->fail_at("call Sheet C.ExportAsFixedFormat", "no C");
  EXPECT_EQ(convert(in), (Lines{"エクスポート失敗: A, エラー: no A", "エクスポート失敗: B, エラー: boom",
                                "エクスポート失敗: C, エラー: no C",
                                "Excel変換エラー: cannot save with zero pages", kDone + out}));
  EXPECT_FALSE(fs::exists(out));
  // Two, because the calls of both conversions are still recorded: Quit ran once in each, also in
  // the run that failed.
  EXPECT_EQ(fake_->calls_starting("call Excel.Application.Quit").size(), 2u);
}

// When the application's process ends during a workbook, the whole file
// fails with one line (no export failure line for the sheet it was on),
// the sheets exported before are removed with their folder, and the
// clean-up still runs.
TEST_F(ConverterTest, AnApplicationThatEndsFailsTheWholeWorkbook) {
  const std::string in = source("book.xlsx");
  const std::string out = dir_ / "book.pdf";
  // The end comes during an export, between two exports, and after all of them. In the last case
  // three good sheet PDFs already exist, and still no book.pdf may be left.
  for (const char* step : {"call Sheet B.ExportAsFixedFormat", "get Sheet C.Name",
                           "call Workbook.Close"}) {
    SCOPED_TRACE(step);
    // A fresh fake for each step, as the scripted end and the recorded calls must not carry over.
    // The fixture's fake is installed again at the end of the loop body.
    auto fake = std::make_shared<FakeBackend>();
    auto previous = automation::set_backend(fake);
    fake->set_file("book.xlsx", FakeFile{1, {{"A", 2}, {"B", 3}, {"C", 1}}});
    fake->end_application_at(step, "the application ended");
    EXPECT_EQ(convert(in), (Lines{"Excel変換エラー: the application ended", kDone + out}));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(sys_tmp())) << "sheet PDFs or their folder left behind";
    EXPECT_EQ(fake->calls_starting("call Excel.Application.Quit").size(), 1u);
    EXPECT_EQ(fake->calls().back(), "CoUninitialize");
    automation::set_backend(previous);
  }
}

// Where a step fails decides the printed lines and which clean-up runs.
TEST_F(ConverterTest, FailureRows) {
  struct Case {
    std::string what;
    std::string file;
    std::vector<std::pair<std::string, std::string>> fail;  // prefix, message
    Lines lines;
    // False when creating the application failed, since there is nothing to quit. A Quit that
    // itself fails still counts, because the fake records the call.
    bool quit;           // Quit called
    // False when CoInitialize failed, and also when Quit failed, because that error leaves the
    // clean-up before CoUninitialize is reached.
    bool uninitialized;  // CoUninitialize called
  };
  const std::string d = dir_.str();
  // Prefix for errors that no converter catches, here those of CoInitialize and Quit. They end the
  // conversion without the completion line, whereas a converter's own error line is followed by
  // it. When a save and then Quit fail, both prefixes appear, in that order.
  const std::string err = "変換中にエラーが発生しました: ";
  const std::vector<Case> cases = {
      {"CoInitialize", "a.docx", {{"CoInitialize", "no COM"}}, {err + "no COM"}, false, false},
      {"creating Word", "a.docx", {{"create", "no Word"}},
       {"Word変換エラー: no Word", kDone + d + "/a.pdf"}, false, true},
      {"creating Excel", "a.xlsx", {{"create", "no Excel"}},
       {"Excel変換エラー: no Excel", kDone + d + "/a.pdf"}, false, true},
      {"creating PowerPoint", "a.pptx", {{"create", "no PowerPoint"}},
       {"PowerPoint変換エラー: no PowerPoint", kDone + d + "/a.pdf"}, false, true},
      {"Word's Visible", "a.docx", {{"put Word.Application.Visible", "denied"}},
       {"Word変換エラー: denied", kDone + d + "/a.pdf"}, true, true},
      {"opening a document", "a.docx", {{"call Documents.Open", "cannot open"}},
       {"Word変換エラー: cannot open", kDone + d + "/a.pdf"}, true, true},
      {"saving a document", "a.docx", {{"call Document.SaveAs", "disk full"}},
       {"Word変換エラー: disk full", kDone + d + "/a.pdf"}, true, true},
      {"opening a workbook", "a.xls", {{"call Workbooks.Open", "corrupt"}},
       {"Excel変換エラー: corrupt", kDone + d + "/a.pdf"}, true, true},
      {"reading a sheet name", "a.xlsx", {{"get Sheet Sheet1.Name", "no name"}},
       {"Excel変換エラー: no name", kDone + d + "/a.pdf"}, true, true},
      {"closing a workbook", "a.xlsx", {{"call Workbook.Close", "busy"}},
       {"Excel変換エラー: busy", kDone + d + "/a.pdf"}, true, true},
      {"opening a presentation", "a.ppt", {{"call Presentations.Open", "locked"}},
       {"PowerPoint変換エラー: locked", kDone + d + "/a.pdf"}, true, true},
      {"Quit after success", "a.docx", {{"call Word.Application.Quit", "quit failed"}},
       {err + "quit failed"}, true, false},
      {"Quit after a caught error", "a.pptx",
       {{"call Presentation.SaveAs", "save failed"},
        {"call PowerPoint.Application.Quit", "quit failed"}},
       {"PowerPoint変換エラー: save failed", err + "quit failed"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the failures and calls of the row before; the new fake must also be installed, since
    // convert() reaches it only through the automation layer.
    fake_ = std::make_shared<FakeBackend>();
    automation::set_backend(fake_);
    for (const auto& [prefix, message] : c.fail) fake_->fail_at(prefix, message);
    fs::remove(dir_ / "a.pdf");
    EXPECT_EQ(convert(source(c.file)), c.lines);
    bool quit = false;
    // The size check keeps size() - 5 from wrapping around on a short entry.
    for (const auto& l : fake_->calls_starting("call "))
      quit = quit || (l.size() >= 5 && l.compare(l.size() - 5, 5, ".Quit") == 0);
    EXPECT_EQ(quit, c.quit);
    Lines all = fake_->calls();
    EXPECT_EQ(!all.empty() && all.back() == "CoUninitialize", c.uninitialized);
    if (c.uninitialized) {
      // Every object that was used was released before CoUninitialize.
      std::set<std::string> used, released;
      // Collects object names from the log. "put Word.Application.Visible false" gives the member
      // "Word.Application.Visible", and cutting at its last dot leaves "Word.Application", the
      // same text that follows "release ".
      for (const auto& l : all) {
        size_t sp = l.find(' ');
        // CoInitialize and CoUninitialize carry no object and have no space.
        if (sp == std::string::npos) continue;
        const std::string kind = l.substr(0, sp);
        if (kind == "release") released.insert(l.substr(sp + 1));
        if (kind != "get" && kind != "put" && kind != "call") continue;
        std::string member = l.substr(sp + 1, l.find(' ', sp + 1) - sp - 1);
        // Sheet objects have a space in their name, so the general rule would stop at "Sheet". For
        // "get Sheet Sheet1.Name" this takes "Sheet Sheet1" up to the first dot and adds a dot,
        // which the cut at the last dot then removes again.
        if (l.rfind("get Sheet ", 0) == 0 || l.rfind("call Sheet ", 0) == 0)
          member = l.substr(sp + 1, l.find('.') - sp - 1) + ".";
        used.insert(member.substr(0, member.rfind('.')));
      }
      for (const auto& u : used) EXPECT_TRUE(released.count(u)) << u;
    }
  }
}

TEST_F(ConverterTest, WithoutAnOfficeEachConverterPrintsItsPrefix) {
  // A program folder that does not exist makes creating the application fail whether or not the
  // machine has an office. TearDown puts the earlier backend back.
  automation::set_backend(automation::make_libreoffice_backend({"/nonexistent/program"}));
  const std::string why = "LibreOffice is not installed (no /nonexistent/program/soffice.bin)";
  const std::string d = dir_.str();
  EXPECT_EQ(convert(source("a.docx")),
            (Lines{"Word変換エラー: cannot create Word.Application: " + why, kDone + d + "/a.pdf"}));
  EXPECT_EQ(convert(source("b.xls")),
            (Lines{"Excel変換エラー: cannot create Excel.Application: " + why, kDone + d + "/b.pdf"}));
  EXPECT_EQ(convert(source("c.ppt")), (Lines{"PowerPoint変換エラー: cannot create PowerPoint.Application: " + why,
                                             kDone + d + "/c.pdf"}));
  // An unsupported extension is refused before an office is needed, so its message does not
  // change.
  EXPECT_EQ(convert(source("d.txt")), Lines{kUnsupported});
}

TEST_F(ConverterTest, OutlineRemovalFailureIsThePowerPointError) {
  const std::string in = source("deck.pptx");
  fake_->set_file("deck.pptx", FakeFile{0, {}});  // exports a PDF without pages
  // Bookmarks must be off here: the export itself succeeds, and the error arises only when the
  // outline removal tries to save a PDF without pages.
  EXPECT_EQ(convert(in, false), (Lines{"PowerPoint変換エラー: cannot save with zero pages",
                                       kDone + dir_ / "deck.pdf"}));
  EXPECT_FALSE(fs::exists(dir_ / "deck.pdf.no_bookmarks.pdf"));
  EXPECT_EQ(fake_->calls_starting("call PowerPoint.Application.Quit").size(), 1u);
}

TEST_F(ConverterTest, MergeFailureKeepsTheSheetPdfs) {
  const std::string a = dir_ / "A_0.pdf";
  test::make_pdf(a, 1);
  const std::string bad = dir_ / "B_1.pdf";
  test::write_file(bad, "not a pdf");
  const std::string out = dir_ / "book.pdf";
  // The readable sheet comes first on purpose: a merge that deleted each input once it was
  // appended would lose A before failing on B. Inputs may go only after the result is saved.
  EXPECT_THROW(merge_pdfs_with_bookmarks({{"A", a}, {"B", bad}}, out), engine::FileDataError);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(bad));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ConverterTest, MergeDropsTheSheetsOwnOutlines) {
  const std::string a = dir_ / "A_0.pdf";
  automation::write_fake_pdf(a, 2, true);  // has "Slide 1", "Slide 2"
  const std::string c = dir_ / "C_1.pdf";
  test::make_pdf(c, 1);
  const std::string out = dir_ / "book.pdf";
  merge_pdfs_with_bookmarks({{"集計", a}, {"C", c}}, out);
  // Only the titles passed in remain, not A's own slide entries, and C starts at page 3 after A's
  // two pages. After a successful merge both inputs are deleted.
  EXPECT_EQ(read_outline(engine::Document::open(out)),
            (Toc{{1, "集計", 1, {}}, {1, "C", 3, {}}}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(c));
}

TEST_F(ConverterTest, OutlineRemovalOfAnUnreadableFileChangesNothing) {
  const std::string pdf = dir_ / "broken.pdf";
  test::write_file(pdf, "not a pdf");
  // The original may be replaced only once the new file is complete, so a failed read must leave
  // its bytes as they were and no intermediate file beside it.
  EXPECT_ANY_THROW(remove_pdf_bookmarks(pdf));
  EXPECT_EQ(test::read_file(pdf), "not a pdf");
  EXPECT_FALSE(fs::exists(pdf + ".no_bookmarks.pdf"));

  // A PDF without an outline is rewritten all the same.
  const std::string plain = dir_ / "plain.pdf";
  test::make_pdf(plain, 2);
  remove_pdf_bookmarks(plain);
  EXPECT_EQ(engine::Document::open(plain).page_count(), 2);
  EXPECT_FALSE(fs::exists(plain + ".no_bookmarks.pdf"));
}

}  // namespace
}  // namespace brevant
