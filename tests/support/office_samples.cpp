/*
 * Makes office documents for tests: it writes flat ODF texts into a work folder below the target
 * folder, then has LibreOffice convert them or store them with a password through a Basic macro.
 * The functions that make samples share one path: write the sources, start the office through
 * run() with a profile inside the work folder, and look at which files appeared. Errors of the
 * office are not reported as they happen; a document that is absent or empty afterwards is left
 * out of the answer.
 */
#include "support/office_samples.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; run() passes it on so that the office gets the
// test's environment.
extern char** environ;

namespace brevant::test {
namespace fs = std::filesystem;

namespace {

// A full path, since posix_spawn does not search PATH; it is also the argv[0] of each command.
const char* kSoffice = "/usr/lib/libreoffice/program/soffice";

// The heading of chapter 2 has the style PB, whose page break starts the second page however much
// text would fit on the first.
const char* kText = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text>
<text:h text:outline-level="1">Chapter 1</text:h><text:p>First page</text:p>
<text:h text:style-name="PB" text:outline-level="1">Chapter 2</text:h><text:p>Second page</text:p>
</office:text></office:body></office:document>
)";

// The style decides about the page break: workbook() defines ro1 without a forced one and ro2 with
// one before the row. The text goes into the XML unescaped, so it must hold no markup characters.
std::string row(const std::string& style, const std::string& text) {
  return "<table:table-row table:style-name=\"" + style +
         "\"><table:table-cell office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell></table:table-row>\n";
}

// A sheet of `pages` pages: one row per page, a manual break before each
// row but the first.
std::string sheet(const std::string& name, int pages, bool shown = true) {
  // Style ta1 shows the table and ta2 hides it; workbook() defines both.
  std::string s = "<table:table table:name=\"" + name + "\" table:style-name=\"" +
                  (shown ? "ta1" : "ta2") + "\"><table:table-column/>\n";
  // The cell text is the sheet's name and the page number: sheet("B", 3) gives B1 in ro1, then B2
  // and B3 in ro2, hence three pages.
  for (int i = 0; i < pages; ++i) s += row(i == 0 ? "ro1" : "ro2", name + std::to_string(i + 1));
  return s + "</table:table>\n";
}

// The shown sheets with text give 2 + 3 + 1 = 6 pages. Empty is shown but its only cell has no
// content; Hidden has a row with text in a table that is not displayed.
std::string workbook() {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties fo:break-before="auto"/></style:style>
<style:style style:name="ro2" style:family="table-row"><style:table-row-properties fo:break-before="page"/></style:style>
<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>
<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
)") + sheet("A", 2) + sheet("B", 3) + sheet("C", 1) +
         "<table:table table:name=\"Empty\" table:style-name=\"ta1\"><table:table-column/>"
         "<table:table-row table:style-name=\"ro1\"><table:table-cell/></table:table-row></table:table>\n" +
         sheet("Hidden", 1, false) + "</office:spreadsheet></office:body></office:document>\n";
}

const char* kPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>
<draw:page draw:name="First"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box></draw:frame></draw:page>
<draw:page draw:name="Second"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>Slide two</text:p></draw:text-box></draw:frame></draw:page>
</office:presentation></office:body></office:document>
)";

// The temporary stream closes at the end of the statement, so the text is in the file before an
// office starts on it. The folder must exist already; a failed write throws nothing.
void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a program in its own process group and waits for it; a program
// that has not ended after a long while (a safety net only) is killed with
// its group.
void run(std::vector<std::vector<std::string>> jobs) {
  // All jobs start before the first wait, so they run side by side. Callers that need an order
  // call run() once per step.
  std::vector<pid_t> pids;
  for (auto& args : jobs) {
    std::vector<char*> argv;
    // posix_spawn wants char* arguments, so these point into the strings of `jobs`, which outlive
    // the call; a null pointer ends the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With no group id set it is 0, which puts the child into a new group whose id is its own pid.
    // The kill of -pid below relies on this to reach processes that the program started in turn.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    // A program that cannot be started is just not waited for; the caller notices by the file it
    // did not make.
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0) pids.push_back(pid);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // One deadline for the whole call, not five minutes per job. Once it has passed, a job still
  // running when its turn comes is killed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (pid_t pid : pids) {
    // waitpid gives 0 while the child runs, its pid once it has ended and -1 on an error, so the
    // last two both end the loop. WNOHANG leaves room to look at the clock between polls.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::string profile_url(const fs::path& dir) { return "-env:UserInstallation=file://" + dir.string(); }

// A Basic routine of the profile: stores a document with a password,
// through the key of the Office Open XML encryption ("ooxml") or the
// password that the binary formats take.
const char* kProtectModule = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Protect(src As String, dst As String, filt As String, how As String, pass As String)
  On Error Goto Done
  Dim load(0) As New com.sun.star.beans.PropertyValue
  load(0).Name = &quot;Hidden&quot;
  load(0).Value = True
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(src), &quot;_blank&quot;, 0, load())
  Dim key(1) As New com.sun.star.beans.NamedValue
  key(0).Name = &quot;OOXPassword&quot;
  key(0).Value = pass
  key(1).Name = &quot;CryptoType&quot;
  key(1).Value = &quot;Standard&quot;
  Dim store(1) As New com.sun.star.beans.PropertyValue
  store(0).Name = &quot;FilterName&quot;
  store(0).Value = filt
  If how = &quot;ooxml&quot; Then
    store(1).Name = &quot;EncryptionData&quot;
    store(1).Value = key()
  Else
    store(1).Name = &quot;Password&quot;
    store(1).Value = pass
  End If
  doc.storeToURL(ConvertToURL(dst), store())
  doc.close(True)
Done:
End Sub
</script:module>
)";

}  // namespace

// Looks for the program file only, without starting it.
bool office_available() { return fs::exists(kSoffice); }

std::map<std::string, std::string> make_office_samples(const std::string& folder,
                                                       const std::string& stem,
                                                       const std::vector<std::string>& formats) {
  const fs::path dir(folder);
  // Sources and profiles go with this folder in one remove_all, while the converted files are
  // written straight to `folder` and stay.
  const fs::path work = dir / ".samples";
  fs::create_directories(work);
  // The office names its output after the source, so the stem set here is what turns sample.fodt
  // into sample.docx.
  const fs::path text = work / (stem + ".fodt");
  const fs::path book = work / (stem + ".fods");
  const fs::path pres = work / (stem + ".fodp");
  write(text, kText);
  write(book, workbook());
  write(pres, kPresentation);

  std::vector<std::pair<std::string, fs::path>> jobs;
  // An extension outside this table selects nothing and so is absent from the result. With formats
  // {"xls"} one pair is left, xls with the workbook, and one office starts.
  for (const auto& job : std::vector<std::pair<std::string, fs::path>>{
           {"docx", text}, {"doc", text}, {"xlsx", book}, {"xls", book}, {"pptx", pres}, {"ppt", pres}})
    if (formats.empty() || std::find(formats.begin(), formats.end(), job.first) != formats.end())
      jobs.push_back(job);
  std::vector<std::vector<std::string>> commands;
  for (const auto& [fmt, src] : jobs) {
    // One profile per process: two offices on one profile conflict.
    commands.push_back({kSoffice, profile_url(work / ("profile_" + fmt)), "--headless",
                        "--norestore", "--convert-to", fmt, "--outdir", folder, src.string()});
  }
  run(commands);
  // The overload with an error code keeps a failed clean-up from throwing, which would lose the
  // paths of the samples already made.
  std::error_code ec;
  fs::remove_all(work, ec);

  // The exit status says nothing: judge by the files.
  std::map<std::string, std::string> out;
  for (const auto& [fmt, src] : jobs) {
    const fs::path p = dir / (stem + "." + fmt);
    if (fs::exists(p) && fs::file_size(p) > 0) out[fmt] = p.string();
  }
  return out;
}

std::string make_large_text_document(const std::string& folder, const std::string& stem) {
  const fs::path dir(folder);
  const fs::path work = dir / ".large";
  fs::create_directories(work);
  std::string paragraphs;
  // 100 paragraphs of 60 characters, U+4E00 to U+656F, none repeated, so that each one adds a
  // glyph of its own to the embedded font.
  for (char32_t first = 0x4E00; first < 0x4E00 + 6000; first += 60) {
    paragraphs += "<text:p>";
    for (char32_t c = first; c < first + 60; ++c) {  // three UTF-8 bytes each
      // The first byte carries the top 4 bits, the next two 6 bits each: U+4E00 becomes E4 B8 80.
      // This form holds from U+0800 to U+FFFF, which covers the range used here.
      paragraphs += static_cast<char>(0xE0 | (c >> 12));
      paragraphs += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      paragraphs += static_cast<char>(0x80 | (c & 0x3F));
    }
    paragraphs += "</text:p>";
  }
  const fs::path text = work / (stem + ".fodt");
  write(text, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>)" +
                  paragraphs + "</office:text></office:body></office:document>\n");
  run({{kSoffice, profile_url(work / "profile"), "--headless", "--norestore", "--convert-to", "docx",
        "--outdir", folder, text.string()}});
  std::error_code ec;
  fs::remove_all(work, ec);
  const fs::path p = dir / (stem + ".docx");
  return fs::exists(p) && fs::file_size(p) > 0 ? p.string() : "";
}

}  // namespace brevant::test

namespace brevant::test {

std::map<std::string, std::string> make_protected_office_samples(const std::string& folder,
                                                                 const std::string& stem) {
  const fs::path dir(folder);
  const fs::path work = dir / ".protected";
  // One profile for all the runs below, since the macro must be in the profile that the later
  // offices start with.
  const fs::path profile = work / "profile";
  fs::create_directories(work);
  const fs::path text = work / (stem + ".fodt");
  write(text, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text><text:p>Secret</text:p></office:text></office:body></office:document>
)");
  const fs::path book = work / (stem + ".fods");
  write(book, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet><table:table table:name="S"><table:table-row><table:table-cell office:value-type="string"><text:p>Secret</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>
)");
  // The first start makes the profile (and its Basic library); the routine
  // goes in afterwards, then runs once per file.
  run({{kSoffice, profile_url(profile), "--headless", "--norestore", "--terminate_after_init"}});
  // This has to follow the first run: write() creates no folders, and the one for the Standard
  // library comes from the office's own start.
  write(profile / "user/basic/Standard/Module1.xba", kProtectModule);
  struct Job {
    std::string ext;
    // `filter` is the export filter's name and `how` picks the branch in Protect: "ooxml" sets
    // EncryptionData, another value sets Password.
    fs::path src;
    std::string filter, how;
  };
  const std::vector<Job> jobs = {{"docx", text, "MS Word 2007 XML", "ooxml"},
                                 {"xls", book, "MS Excel 97", "binary"}};
  std::map<std::string, std::string> out;
  for (const auto& j : jobs) {
    const fs::path target = dir / (stem + "." + j.ext);
    // One run() per file, as both use the same profile and run() returns only when the office has
    // ended. The arguments follow the order of Protect (src, dst, filt, how, pass) and stand in
    // double quotes, so the paths must not contain any.
    run({{kSoffice, profile_url(profile), "--headless", "--norestore",
          "macro:///Standard.Module1.Protect(\"" + j.src.string() + "\",\"" + target.string() +
              "\",\"" + j.filter + "\",\"" + j.how + "\",\"" + kSamplePassword + "\")"}});
    // Protect jumps to its end on an error without a message, so the file is the only sign of
    // success.
    if (fs::exists(target) && fs::file_size(target) > 0) out[j.ext] = target.string();
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return out;
}

}  // namespace brevant::test
