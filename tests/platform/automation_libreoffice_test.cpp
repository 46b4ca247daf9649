// The LibreOffice backend driven call for call like the converters do.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "engine/document.h"
#include "platform/automation.h"
#include "platform/automation_cleanup.h"
#include "platform/automation_libreoffice.h"
#include "support/fixtures.h"
#include "support/office_hooks.h"
#include "support/office_samples.h"

namespace brevant::automation {
namespace {

namespace fs = std::filesystem;

// The office's messages lose what says nothing to a user: the source
// positions after them and the lines that follow the first.
TEST(LibreOfficeBackend, OfficeMessagesWithoutSourcePositions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Binary URP bridge disposed during call at ./binaryurp/source/bridge.cxx:615",
       "Binary URP bridge disposed during call"},
      {"SfxBaseModel::impl_store <file:///a/b.pdf> failed: 0xc10(Error Area:Io Class:Write "
       "Code:16) at ./sfx2/source/doc/sfxbasemodel.cxx:3207 at "
       "./sfx2/source/doc/sfxbasemodel.cxx:1783",
       "SfxBaseModel::impl_store <file:///a/b.pdf> failed: 0xc10(Error Area:Io Class:Write Code:16)"},
      {"Unsupported URL <file:///a.docx>: \"type detection aborted\" at "
       "/build/framework/source/loadenv/loadenv.cxx:189",
       "Unsupported URL <file:///a.docx>: \"type detection aborted\""},
      {"first line\nat ./x.cxx:1 second", "first line"},
      {"nothing to cut at all", "nothing to cut at all"},
  };
  for (const auto& [raw, plain] : cases) EXPECT_EQ(office_message(raw), plain) << raw;
}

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
       "cannot open " + samples["xlsx"] + ": the file is damaged or is not a Word document"},
      {"a missing file",
       [&] {
         office->create("Excel.Application")
             .get("Workbooks")
             .as_object()
             .call("Open", {dir / "missing.xlsx"});
       },
       "cannot open " + dir / "missing.xlsx" + ": No such file or directory"},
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

// The state letter of a process ("R", "S", "T" when stopped ...).
std::string state_of(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(") ");
  return close == std::string::npos ? "" : stat.substr(close + 2, 1);
}

// The office pipe socket of a process whose command line accepts on a pipe.
std::string socket_of(pid_t pid) {
  std::string cmdline = test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  const std::string key = "--accept=pipe,name=";
  const size_t at = cmdline.find(key);
  if (at == std::string::npos) return "";
  const size_t end = cmdline.find(';', at);
  return office_pipe_socket(cmdline.substr(at + key.size(), end - at - key.size()));
}

// A Word document of two pages, made by the office.
std::string word_sample(const test::TempDir& dir) {
  auto made = test::make_office_samples(dir / "made", "a", {"docx"});
  return made.count("docx") ? made["docx"] : "";
}

// A call that gets no answer (the office is stopped) fails once its
// deadline has passed: the office is killed and started again, the failed
// call says so, and objects of the killed office are gone. (Conversions in
// the new office are the next test's; under this short deadline they could
// fail on a busy machine.)
TEST(LibreOfficeBackend, ACallPastItsDeadlineStopsTheOffice) {
  if (!libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", (dir / "tmp").c_str());
  fs::create_directories(dir / "tmp");
  const std::string doc = word_sample(dir);
  ASSERT_NE(doc, "");
  LibreOfficeSettings settings;
  settings.call_deadline_seconds = 2;
  auto office = make_libreoffice_backend(settings);
  office->co_initialize();
  Object word = office->create("Word.Application");
  const std::vector<pid_t> first = test::processes_naming(dir / "tmp/brevant-office-");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(::kill(first[0], SIGSTOP), 0);
  ASSERT_TRUE(test::eventually([&] { return state_of(first[0]) == "T"; }));

  try {
    word.get("Documents").as_object().call("Open", {doc});
    ADD_FAILURE() << "no error";
  } catch (const ApplicationEndedError& e) {
    EXPECT_STREQ(e.what(),
                 "the office did not answer within 2 s during the conversion of this file; it "
                 "was stopped and restarted");
  }
  const std::vector<pid_t> second = test::processes_naming(dir / "tmp/brevant-office-");
  ASSERT_EQ(second.size(), 1u) << "the stopped office is still running";
  EXPECT_NE(second[0], first[0]);
  EXPECT_THROW(word.get("Documents").as_object().call("Open", {doc}), ApplicationEndedError);
  word.call("Quit");  // what the stopped office held is gone: nothing to close
  office->co_uninitialize();
  office.reset();
  EXPECT_TRUE(test::processes_naming(dir / "tmp").empty());
}

// An office killed in the middle of a call: the call fails saying so (the
// write to its closed socket does not end this process, whose SIGPIPE is
// left at its default), nothing is written at the target, the office is
// started again for the next conversion, and once the backend is gone no
// office, socket or folder of either office is left.
TEST(LibreOfficeBackend, AnOfficeThatEndsDuringACallIsRestarted) {
  if (!libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  test::TempDir dir;
  const std::string tmp = dir / "tmp";
  test::EnvVar tmpdir("TMPDIR", tmp.c_str());
  fs::create_directories(tmp);
  const std::string doc = word_sample(dir);
  ASSERT_NE(doc, "");

  auto office = make_libreoffice_backend();
  office->co_initialize();
  Object word = office->create("Word.Application");
  Object opened = word.get("Documents").as_object().call("Open", {doc}).as_object();
  const std::vector<pid_t> first = test::processes_naming(tmp + "/brevant-office-");
  ASSERT_EQ(first.size(), 1u);
  const std::string first_socket = socket_of(first[0]);
  ASSERT_TRUE(fs::exists(first_socket)) << first_socket;
  ASSERT_EQ(::kill(first[0], SIGKILL), 0);
  try {
    opened.call("SaveAs", {dir / "a.pdf"}, {{"FileFormat", 17}});
    ADD_FAILURE() << "no error";
  } catch (const ApplicationEndedError& e) {
    EXPECT_STREQ(e.what(), "the office process ended during the conversion of this file and was restarted");
  }
  word.call("Quit");
  EXPECT_EQ(test::names_in(dir.str()), (std::set<std::string>{"made", "tmp"}));
  EXPECT_FALSE(fs::exists(first_socket));

  const std::vector<pid_t> second = test::processes_naming(tmp + "/brevant-office-");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  const std::string second_socket = socket_of(second[0]);
  Object again = office->create("Word.Application");
  Object doc2 = again.get("Documents").as_object().call("Open", {doc}).as_object();
  doc2.call("SaveAs", {dir / "a.pdf"}, {{"FileFormat", 17}});
  again.call("Quit");
  EXPECT_EQ(pages_of(dir / "a.pdf"), 2);
  office->co_uninitialize();

  // The backend survives SIGPIPE without ignoring it: a program started
  // now still gets the default.
  struct sigaction pipe_action {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &pipe_action), 0);
  EXPECT_NE(pipe_action.sa_handler, SIG_IGN);
  int status = -1;
  const std::string ignored =
      test::run_program({"/bin/sh", "-c", "grep '^SigIgn:' /proc/self/status"}, &status);
  EXPECT_EQ(status, 0);
  const unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ignored;

  office.reset();
  EXPECT_TRUE(test::processes_naming(tmp).empty());
  EXPECT_TRUE(test::names_in(tmp).empty()) << "the office left files in its temporary folder";
  EXPECT_FALSE(fs::exists(second_socket));
}

}  // namespace
}  // namespace brevant::automation
