// The LibreOffice backend driven call for call like the converters do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/document.h"
#include "platform/automation.h"
#include "platform/automation_libreoffice.h"
#include "support/fixtures.h"
#include "support/office_samples.h"

namespace brevant::automation {
namespace {

namespace fs = std::filesystem;

TEST(LibreOfficeBackend, WithoutAnOfficeCreatingAnApplicationFailsClearly) {
  auto b = make_libreoffice_backend({"/nonexistent/office/program"});
  b->co_initialize();
  try {
    b->create("Word.Application");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(),
                 "cannot create Word.Application: LibreOffice is not installed (no "
                 "/nonexistent/office/program/soffice.bin)");
  }
  b->co_uninitialize();
}

int pages_of(const std::string& path) { return engine::Document::open(path).page_count(); }

// One office process serves the whole test: starting it costs seconds.
TEST(LibreOfficeBackend, AnswersTheConvertersCallsForEveryFormat) {
  if (!libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  auto samples = test::make_office_samples(dir.str());
  ASSERT_EQ(samples.size(), 6u) << "the office could not make every sample";
  auto office = make_libreoffice_backend();
  office->co_initialize();

  for (const char* ext : {"docx", "doc"}) {
    SCOPED_TRACE(ext);
    Object word = office->create("Word.Application");
    word.put("Visible", false);
    word.put("DisplayAlerts", false);
    Object doc = word.get("Documents").as_object().call("Open", {samples[ext]}).as_object();
    const std::string out = dir / (std::string("word_") + ext + ".pdf");
    doc.call("SaveAs", {out}, {{"FileFormat", 17}});
    doc.call("Close");
    word.call("Quit");
    EXPECT_EQ(pages_of(out), 2);
  }

  for (const char* ext : {"pptx", "ppt"}) {
    SCOPED_TRACE(ext);
    Object ppt = office->create("PowerPoint.Application");
    ppt.put("Visible", true);
    Object pres = ppt.get("Presentations")
                      .as_object()
                      .call("Open", {samples[ext]}, {{"WithWindow", false}})
                      .as_object();
    const std::string out = dir / (std::string("slides_") + ext + ".pdf");
    pres.call("SaveAs", {out, 32});
    pres.call("Close");
    ppt.call("Quit");
    EXPECT_EQ(pages_of(out), 2);
  }

  for (const char* ext : {"xlsx", "xls"}) {
    SCOPED_TRACE(ext);
    Object excel = office->create("Excel.Application");
    excel.put("DisplayAlerts", false);
    excel.put("Visible", false);
    Object wb = excel.get("Workbooks").as_object().call("Open", {samples[ext]}).as_object();
    std::vector<std::string> names;
    std::vector<std::string> results;
    int index = 0;
    for (const Object& sheet : wb.get("Sheets").as_object().items()) {
      names.push_back(sheet.get("Name").as_string());
      const std::string out = dir / (std::string(ext) + "_" + std::to_string(index++) + ".pdf");
      try {
        sheet.call("ExportAsFixedFormat", {0, out});
        results.push_back(std::to_string(pages_of(out)));
      } catch (const AutomationError& e) {
        results.push_back(e.what());
        EXPECT_FALSE(fs::exists(out));
      }
    }
    wb.call("Close", {false});
    excel.call("Quit");
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "Empty", "Hidden"}));
    EXPECT_EQ(results, (std::vector<std::string>{"2", "3", "1",
                                                 "the sheet is empty; nothing to export",
                                                 "the sheet is hidden; nothing to export"}));
  }

  struct Bad {
    const char* what;
    std::function<void()> run;
    std::string error_part;
  };
  const std::vector<Bad> bad = {
      {"a workbook opened as a text document",
       [&] {
         office->create("Word.Application").get("Documents").as_object().call("Open", {samples["xlsx"]});
       },
       " is not a text document"},
      {"a missing file",
       [&] {
         office->create("Excel.Application")
             .get("Workbooks")
             .as_object()
             .call("Open", {dir / "missing.xlsx"});
       },
       ""},
      {"a format other than PDF",
       [&] {
         Object doc = office->create("Word.Application")
                          .get("Documents")
                          .as_object()
                          .call("Open", {samples["docx"]})
                          .as_object();
         doc.call("SaveAs", {dir / "x.pdf"}, {{"FileFormat", 16}});
       },
       "FileFormat 17"},
      {"an unknown named argument",
       [&] {
         office->create("Word.Application")
             .get("Documents")
             .as_object()
             .call("Open", {samples["docx"]}, {{"WithWindow", false}});
       },
       "unknown named argument WithWindow"},
      {"an unknown ProgID", [&] { office->create("Access.Application"); }, "Access.Application"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_NE(std::string(e.what()), "");
      EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
    }
  }
  office->co_uninitialize();
}

// Office processes started by this test process that are still running.
int offices_of_this_process() {
  const std::string mark = "pipe,name=brevant_" + std::to_string(getpid()) + "_";
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string cmdline = test::read_file((e.path() / "cmdline").string());
    std::string stat = test::read_file((e.path() / "stat").string());
    const bool zombie = stat.find(") Z ") != std::string::npos;
    if (!zombie && cmdline.find(mark) != std::string::npos) ++n;
  }
  return n;
}

// A call past its deadline kills the office; the failed call says so and the
// next call runs in a fresh office process.
TEST(LibreOfficeBackend, ACallPastItsDeadlineStopsTheOffice) {
  if (!libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  const std::string doc = dir / "a.fodt";
  test::write_file(doc,
                   "<?xml version=\"1.0\"?><office:document "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                   "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body>"
                   "<office:text><text:p>x</text:p></office:text></office:body></office:document>");
  LibreOfficeSettings settings;
  settings.call_deadline_seconds = 0;
  auto office = make_libreoffice_backend(settings);
  office->co_initialize();
  Object word = office->create("Word.Application");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      word.get("Documents").as_object().call("Open", {doc});
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("the office did not answer within 0 s and was stopped", 0), 0u)
          << e.what();
    }
    EXPECT_EQ(offices_of_this_process(), 0) << "the stopped office is still running";
  }
  office->co_uninitialize();
}

}  // namespace
}  // namespace brevant::automation
