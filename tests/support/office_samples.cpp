#include "support/office_samples.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace brevant::test {
namespace fs = std::filesystem;

namespace {

const char* kSoffice = "/usr/lib/libreoffice/program/soffice";

const char* kText = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text>
<text:h text:outline-level="1">Chapter 1</text:h><text:p>First page</text:p>
<text:h text:style-name="PB" text:outline-level="1">Chapter 2</text:h><text:p>Second page</text:p>
</office:text></office:body></office:document>
)";

std::string row(const std::string& style, const std::string& text) {
  return "<table:table-row table:style-name=\"" + style +
         "\"><table:table-cell office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell></table:table-row>\n";
}

// A sheet of `pages` pages: one row per page, a manual break before each
// row but the first.
std::string sheet(const std::string& name, int pages, bool shown = true) {
  std::string s = "<table:table table:name=\"" + name + "\" table:style-name=\"" +
                  (shown ? "ta1" : "ta2") + "\"><table:table-column/>\n";
  for (int i = 0; i < pages; ++i) s += row(i == 0 ? "ro1" : "ro2", name + std::to_string(i + 1));
  return s + "</table:table>\n";
}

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

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

bool office_available() { return fs::exists(kSoffice); }

std::map<std::string, std::string> make_office_samples(const std::string& folder,
                                                       const std::string& stem) {
  const fs::path dir(folder);
  const fs::path work = dir / ".samples";
  fs::create_directories(work);
  const fs::path text = work / (stem + ".fodt");
  const fs::path book = work / (stem + ".fods");
  const fs::path pres = work / (stem + ".fodp");
  write(text, kText);
  write(book, workbook());
  write(pres, kPresentation);

  const std::vector<std::pair<std::string, fs::path>> jobs = {
      {"docx", text}, {"doc", text}, {"xlsx", book}, {"xls", book}, {"pptx", pres}, {"ppt", pres}};
  std::vector<pid_t> pids;
  for (const auto& [fmt, src] : jobs) {
    // One profile per process: two offices on one profile conflict.
    pids.push_back(spawn({kSoffice, "-env:UserInstallation=file://" + (work / ("profile_" + fmt)).string(),
                          "--headless", "--norestore", "--convert-to", fmt, "--outdir", folder,
                          src.string()}));
  }
  for (pid_t pid : pids)
    if (pid > 0) ::waitpid(pid, nullptr, 0);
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

}  // namespace brevant::test
