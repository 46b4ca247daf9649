#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/vovaduzi2.h"
#include "platform/automation_cleanup.h"
#include "platform/automation_libreoffice.h"
#include "platform/startup_log.h"
#include "support/fixtures.h"
#include "support/office_hooks.h"
#include "support/office_samples.h"

using namespace brevant;
using brevant::test::EnvVar;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the probe program with `mode`; returns its exit status.
int probe(const std::string& mode, const std::vector<std::string>& env, std::string* err = nullptr) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back("sh");
  argv.push_back("-c");
  argv.push_back(std::string("exec \"$0\" \"$1\" 2>\"$2\""));
  argv.push_back(STARTUP_PROBE);
  argv.push_back(mode);
  argv.push_back(err ? "/dev/stderr" : "/dev/null");
  int status = -1;
  test::run_program(argv, &status);
  return status;
}

const std::regex kStamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// Splits the log into entries at each time stamp that starts a line.
std::vector<std::string> entries(const std::string& log) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t next = log.find("\r\n[", pos);
    std::size_t end = next == std::string::npos ? log.size() : next + 2;
    out.push_back(log.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace

// The start-up's entries and exit statuses: a normal end, a cancelled
// selection, a Quit, a component that fails to come up and an error that
// leaves main.
TEST(StartUp, EntriesAndExitStatuses) {
  struct Case {
    std::string mode;
    int status;
    std::string error_kind;  // empty: no error entry
    std::string thrower;     // a function the error entry's stack must name
  };
  const std::vector<Case> cases = {
      {"ok", 0, "", ""},
      {"cancel", 1, "", ""},
      {"quit", 0, "", ""},
      {"bring-up-fails", 1, "brevant::RuntimeError: component could not be brought up",
       "load_component_that_fails"},
      {"main-fails", 1, "std::out_of_range: selection has 19 values", "brevant::run_program"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    TempDir dir;
    EXPECT_EQ(probe(k.mode, {"LOCALAPPDATA=" + dir.str()}), k.status);
    std::string log = test::read_file(dir / "Brevant/Brevant_startup.log");
    std::vector<std::string> e = entries(log);
    ASSERT_EQ(e.size(), k.error_kind.empty() ? 1u : 2u) << log;
    EXPECT_TRUE(std::regex_search(e[0], kStamp, std::regex_constants::match_continuous));
    EXPECT_EQ(e[0].substr(22), "Brevant process started\r\n");
    if (k.error_kind.empty()) continue;
    const std::string& err = e[1];
    EXPECT_EQ(err.substr(22, 22), "Unhandled exception:\r\n");
    EXPECT_NE(err.find("Traceback (most recent call last):\r\n"), std::string::npos);
    EXPECT_NE(err.find(k.thrower), std::string::npos) << err;
    // The report ends with the error's kind and message and a line break,
    // and the entry adds one: an empty line closes it.
    EXPECT_TRUE(err.ends_with(k.error_kind + "\r\n\r\n")) << err;
    EXPECT_EQ(err.find('\n'), err.find("\r\n") + 1);  // no bare line feed
    for (std::size_t p = err.find('\n'); p != std::string::npos; p = err.find('\n', p + 1))
      EXPECT_EQ(err[p - 1], '\r');
  }
}

// Where the log goes: LOCALAPPDATA when set (empty: the working folder),
// else the home folder; a file standing where the folder should be loses
// the entry and the start goes on; starts accumulate.
TEST(StartUp, LogLocation) {
  TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "cwd");
  fs::create_directories(dir / "blocked");
  test::write_file(dir / "blocked/Brevant", "a file, not a folder");

  EXPECT_EQ(probe("ok", {"-u", "LOCALAPPDATA", "HOME=" + (dir / "home")}), 0);
  EXPECT_EQ(probe("ok", {"-u", "LOCALAPPDATA", "HOME=" + (dir / "home")}), 0);
  EXPECT_EQ(entries(test::read_file(dir / "home/Brevant/Brevant_startup.log")).size(), 2u);

  {
    std::string cwd = fs::current_path();
    fs::current_path(dir / "cwd");
    EXPECT_EQ(probe("ok", {"LOCALAPPDATA="}), 0);
    fs::current_path(cwd);
  }
  EXPECT_TRUE(fs::exists(dir / "cwd/Brevant/Brevant_startup.log"));

  EXPECT_EQ(probe("ok", {"LOCALAPPDATA=" + (dir / "blocked")}), 0);
  EXPECT_EQ(test::read_file(dir / "blocked/Brevant"), "a file, not a folder");
}

// One entry per message: one time stamp, the message's own line breaks
// written as CR LF.
TEST(StartUp, MultiLineEntry) {
  TempDir dir;
  EnvVar env("LOCALAPPDATA", dir.str().c_str());
  startup_log("first line\nsecond line\n\nafter an empty line");
  startup_log("next");
  std::string log = test::read_file(dir / "Brevant/Brevant_startup.log");
  std::vector<std::string> e = entries(log);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].substr(22), "first line\r\nsecond line\r\n\r\nafter an empty line\r\n");
  EXPECT_EQ(e[1].substr(22), "next\r\n");
}

// A standard output whose reader has gone (a pipe closed at its far end)
// must not end the program when it prints: the cancel line is lost, the
// exit status stays 1 and nothing lands in the log but the start.
TEST(StartUp, PrintingToAStandardOutputWithoutReader) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::string local = "LOCALAPPDATA=" + dir.str();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a program started from a shell gets it
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    ::putenv(local.data());
    ::execl(STARTUP_PROBE, STARTUP_PROBE, "cancel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<std::string> e = entries(test::read_file(dir / "Brevant/Brevant_startup.log"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].substr(22), "Brevant process started\r\n");
}

namespace {

// The probe converting Office files, its standard output read through a pipe.
struct OfficeProbe {
  pid_t pid = -1;
  int out = -1;
  std::string printed;

  // Reads until a line `line` has been printed; false when the probe ended
  // first (or after a long while: a safety net only).
  bool wait_for_line(const std::string& line) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (("\n" + printed).find("\n" + line + "\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return false;
      printed.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // The wait status once the probe has ended; it is killed after a long
  // while (a safety net only).
  int wait_for_end() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(out);
    return status;
  }
};

OfficeProbe start_office_probe(const TempDir& dir, const std::string& then) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const std::string tmp = "TMPDIR=" + (dir / "tmp");
  const std::string local = "LOCALAPPDATA=" + dir.str();
  const std::string in = dir / "in";
  const std::string out = dir / "out/result.pdf";
  OfficeProbe probe;
  probe.pid = ::fork();
  if (probe.pid == 0) {
    // The stop signals at their defaults, as a program started from a
    // terminal gets them.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    const int null_fd = ::open("/dev/null", O_WRONLY);  // the escaping error's report
    ::dup2(null_fd, 2);
    ::putenv(const_cast<char*>(tmp.c_str()));
    ::putenv(const_cast<char*>(local.c_str()));
    ::execl(STARTUP_PROBE, STARTUP_PROBE, "office", in.c_str(), out.c_str(), then.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  probe.out = fds[0];
  return probe;
}

}  // namespace

// However the program ends in the middle of a workbook (a stop signal, a
// kill, an error that escapes), its office process goes, and so do the
// office's profile and temporary files, its pipe socket and the sheet PDFs
// already exported.
TEST(StartUp, TheOfficeEndsWithTheProgram) {
  if (!automation::libreoffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir made;
  auto samples = test::make_office_samples(made.str(), "book", {"xlsx"});
  ASSERT_TRUE(samples.count("xlsx"));
  struct Case {
    const char* what;
    int signal;  // 0: none, the probe raises an error instead
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP},
                        {"SIGKILL", SIGKILL}, {"an error that escapes", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string tmp = dir / "tmp";
    fs::create_directories(tmp);
    fs::create_directories(dir / "in");
    fs::copy_file(samples["xlsx"], dir / "in/book.xlsx");
    OfficeProbe probe = start_office_probe(dir, c.signal ? "pause" : "throw");
    ASSERT_GT(probe.pid, 0);
    ASSERT_TRUE(probe.wait_for_line("in the middle of a workbook")) << probe.printed;

    if (c.signal) {
      // Under way: the office, its folder and socket, the first sheet's PDF.
      const std::vector<pid_t> offices = test::processes_naming(tmp + "/brevant-office-");
      ASSERT_EQ(offices.size(), 1u);
      std::string office_folder, sheet_folder;
      for (const auto& name : test::names_in(tmp)) {
        if (name.starts_with("brevant-office-")) office_folder = name;
        if (name.starts_with("brevant-sheets-")) sheet_folder = name;
      }
      ASSERT_NE(office_folder, "");
      EXPECT_TRUE(fs::exists(automation::office_pipe_socket(office_folder)));
      EXPECT_TRUE(fs::exists(tmp + "/" + sheet_folder + "/A_0.pdf"));
      // The office's sockets: the one it accepts on and the one it made for
      // itself.
      const std::vector<std::string> sockets = automation::office_sockets_of(offices[0]);
      EXPECT_GE(sockets.size(), 2u);
      ASSERT_EQ(::kill(probe.pid, c.signal), 0);
      const int status = probe.wait_for_end();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_TRUE(test::eventually([&] {
        bool sockets_gone = true;
        for (const std::string& path : sockets)
          sockets_gone = sockets_gone && !fs::exists(fs::symlink_status(path));
        return test::processes_naming(tmp).empty() && test::names_in(tmp).empty() &&
               sockets_gone;
      })) << "left: " << test::processes_naming(tmp).size() << " processes, "
          << test::names_in(tmp).size() << " entries in the temporary folder";
    } else {
      const int status = probe.wait_for_end();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      // The hook's _Exit skips the exit handlers; the office went before it.
      EXPECT_TRUE(test::processes_naming(tmp).empty());
      EXPECT_TRUE(test::names_in(tmp).empty());
      EXPECT_NE(test::read_file(dir / "Brevant/Brevant_startup.log").find("Unhandled exception:"),
                std::string::npos);
    }
  }
}
