#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "driver/vovaduzi2.h"
#include "platform/startup_log.h"
#include "support/fixtures.h"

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
