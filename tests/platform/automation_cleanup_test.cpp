// The folders of the office conversion: marked as this process's own,
// removed when done, and left by a process that is gone removed at the
// next start, while folders that only look alike stay.
#include "platform/automation_cleanup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/fixtures.h"

namespace brevant::automation {
namespace {

namespace fs = std::filesystem;

std::string start_time_of(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  for (int i = 3; i <= 22; ++i) fields >> f;
  return f;
}

// A process that has ended: its PID and start time.
std::pair<pid_t, std::string> ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  siginfo_t info;
  ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);  // still there to be read
  const std::string start = start_time_of(pid);
  ::waitpid(pid, nullptr, 0);
  return {pid, start};
}

void make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
}

TEST(OwnTempFolders, MarkedRemovedAndLeftoversOfEndedProcessesCleared) {
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", dir.str().c_str());

  // A folder of ours shows its mark, whose form the other cases copy.
  const std::string mine = make_own_temp_folder("probe");
  ASSERT_TRUE(std::regex_match(fs::path(mine).filename().string(),
                               std::regex("brevant-probe-" + std::to_string(::getpid()) +
                                          "-[A-Za-z0-9]{6}")))
      << mine;
  const std::string mark = test::read_file(mine + "/.brevant-owner");
  const std::string own = "process " + std::to_string(::getpid()) + " started at " +
                          start_time_of(::getpid()) + " in ";
  ASSERT_NE(mark.find(own), std::string::npos) << mark;
  EXPECT_TRUE(remove_own_temp_folder_if_empty(mine));
  EXPECT_FALSE(fs::exists(mine));

  // The leftovers of other processes, as the next start of a process finds
  // them in a temporary folder it has not used yet.
  test::TempDir other;
  test::EnvVar other_tmp("TMPDIR", other.str().c_str());
  const auto [ended, ended_start] = ended_process();
  const pid_t parent = ::getppid();
  auto mark_of = [&](pid_t pid, const std::string& start, const std::string& ns = "") {
    std::string m = std::regex_replace(mark, std::regex("process \\d+ started at \\d+ in "),
                                       "process " + std::to_string(pid) + " started at " + start +
                                           " in ");
    if (!ns.empty()) m = m.substr(0, m.rfind(" in ") + 4) + ns + "\n";
    return m;
  };
  struct Left {
    const char* what;
    std::string name;
    std::string mark;  // empty: no mark
    bool removed;
  };
  const std::string e = std::to_string(ended);
  const std::string p = std::to_string(parent);
  const std::vector<Left> left = {
      {"an ended process's office", "brevant-office-" + e + "-Ab12Cd", mark_of(ended, ended_start), true},
      {"an ended process's sheet PDFs", "brevant-sheets-" + e + "-Xy34Zw", mark_of(ended, ended_start), true},
      {"a live process's office", "brevant-office-" + p + "-Ab12Cd", mark_of(parent, start_time_of(parent)), false},
      {"a PID used again by a later process", "brevant-office-" + p + "-Qr56St",
       mark_of(parent, std::to_string(std::stoull(start_time_of(parent)) + 1)), true},
      {"a user's folder of the same form", "brevant-office-" + e + "-Uv78Wx", "", false},
      {"a mark naming another PID than the name", "brevant-office-" + p + "-Mn90Op",
       mark_of(ended, ended_start), false},
      {"a mark from another PID namespace", "brevant-office-" + e + "-Gh12Ij",
       mark_of(ended, ended_start, "pid:[1]"), false},
      {"a mark with something added", "brevant-office-" + e + "-Kl34Mn",
       mark_of(ended, ended_start) + "more\n", false},
  };
  for (const Left& l : left) {
    test::write_file(other / (l.name + "/profile/user/registrymodifications.xcu"), "<x/>");
    if (!l.mark.empty()) test::write_file(other / (l.name + "/.brevant-owner"), l.mark);
  }
  const std::string ended_socket = office_pipe_socket(left[0].name);
  make_socket(ended_socket);
  const std::string live_socket = office_pipe_socket(left[2].name);
  make_socket(live_socket);

  const std::string fresh = make_own_temp_folder("office");
  for (const Left& l : left) EXPECT_EQ(fs::exists(other / l.name), !l.removed) << l.what;
  EXPECT_FALSE(fs::exists(ended_socket));
  EXPECT_TRUE(fs::exists(live_socket));
  ::unlink(live_socket.c_str());

  // Removing our own folder takes everything in it.
  test::write_file(fresh + "/profile/a/b/c.txt", "x");
  EXPECT_FALSE(remove_own_temp_folder_if_empty(fresh));
  EXPECT_TRUE(fs::exists(fresh + "/profile/a/b/c.txt"));
  remove_own_temp_folder(fresh);
  EXPECT_FALSE(fs::exists(fresh));
}

// What is still registered when clean_up_now runs (as at a stop signal):
// folders and sockets are removed, process groups killed.
TEST(OwnTempFolders, CleanUpNowRemovesAndKillsWhatIsRegistered) {
  test::TempDir dir;
  test::EnvVar tmpdir("TMPDIR", dir.str().c_str());
  const std::string folder = make_own_temp_folder("office");
  test::write_file(folder + "/profile/deep/er/file", "x");
  ::symlink(dir.str().c_str(), (folder + "/link").c_str());  // a link is removed, not followed
  const std::string socket = dir / "socket";
  make_socket(socket);
  const int socket_handle = register_socket(socket);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ::setpgid(child, child);
  const int group_handle = register_process_group(child);
  ASSERT_GE(socket_handle, 0);
  ASSERT_GE(group_handle, 0);

  clean_up_now();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(test::names_in(dir.str()).empty());
}

}  // namespace
}  // namespace brevant::automation
