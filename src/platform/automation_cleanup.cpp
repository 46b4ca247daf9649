#include "platform/automation_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "platform/automation.h"
#include "platform/automation_async_safe.h"

namespace brevant::automation {
namespace fs = std::filesystem;

namespace {

using async_safe::g_registry;
using async_safe::kFolder;
using async_safe::kFilling;
using async_safe::kFree;
using async_safe::kGroup;
using async_safe::kSlots;
using async_safe::kSocket;
using async_safe::Registry;
using async_safe::Slot;
using async_safe::SlotState;

// ---------------------------------------------------------------------------
// The list, in memory shared with the guardian (automation_async_safe.h).

void clean_up_at_exit() { clean_up_now(); }

std::mutex& registry_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// The list of this process, made on first use together with its guardian.
// A process forked from one that had a list starts a list of its own: the
// inherited one belongs to its parent.
Registry* registry() {
  Registry* r = g_registry.load(std::memory_order_acquire);
  if (r && r->owner == ::getpid()) return r;
  std::lock_guard<std::mutex> lock(registry_mutex());
  r = g_registry.load(std::memory_order_acquire);
  if (r && r->owner == ::getpid()) return r;
  void* mem = ::mmap(nullptr, sizeof(Registry), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                     -1, 0);
  if (mem == MAP_FAILED) throw AutomationError(std::string("cannot keep the list of temporary files: ") +
                                               std::strerror(errno));
  r = new (mem) Registry;
  r->owner = ::getpid();
  for (Slot& s : r->slots) s.state.store(kFree);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    const pid_t guardian = ::fork();
    if (guardian == 0) async_safe::guardian_main(fds[0], r);
    ::close(fds[0]);
    if (guardian < 0) ::close(fds[1]);
    // fds[1] stays open for the life of the process: its end is the signal.
  }
  static const bool at_exit = std::atexit(clean_up_at_exit) == 0;
  (void)at_exit;
  g_registry.store(r, std::memory_order_release);
  return r;
}

int add_slot(SlotState kind, pid_t group, const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  Registry* r = registry();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    Slot& s = r->slots[i];
    if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
    s.group = group;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(kind, std::memory_order_release);
    return i;
  }
  return -1;
}

int find_folder(const std::string& path) {
  Registry* r = g_registry.load(std::memory_order_acquire);
  if (!r || r->owner != ::getpid()) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (r->slots[i].state.load(std::memory_order_acquire) == kFolder && path == r->slots[i].path)
      return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Marks and the folders of processes that are gone.

const char* kMarkName = ".brevant-owner";

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The start time of a process (clock ticks after boot), from its status
// line in /proc.
std::optional<unsigned long long> start_time_of(pid_t pid) {
  const std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Field 3 (the state) follows the name; the start time is field 22.
  for (int i = 3; i < 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

std::string pid_namespace() {
  char buf[128];
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("unknown");
}

std::string mark_text(pid_t pid, unsigned long long start, const std::string& ns) {
  return "Brevant temporary folder of process " + std::to_string(pid) + " started at " +
         std::to_string(start) + " in " + ns + "\n";
}

std::string own_mark() {
  static const std::string ns = pid_namespace();
  const pid_t pid = ::getpid();
  return mark_text(pid, start_time_of(pid).value_or(0), ns);
}

// True when the mark names a process that no longer exists (its PID is free
// or serves a later process). A process of another PID namespace cannot be
// judged from here and counts as alive.
bool owner_is_gone(const std::string& mark, pid_t pid_in_name) {
  static const std::regex form(R"(Brevant temporary folder of process (\d+) started at (\d+) in (\S+)\n)");
  std::smatch m;
  if (!std::regex_match(mark, m, form)) return false;
  const pid_t pid = static_cast<pid_t>(std::stoll(m[1]));
  const unsigned long long start = std::stoull(m[2]);
  if (pid != pid_in_name || m[3] != pid_namespace() || mark != mark_text(pid, start, m[3])) return false;
  if (pid == ::getpid()) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto now = start_time_of(pid);
  return now && *now != start;
}

// Removes, in `base`, the marked folders of processes that are gone, with
// the office pipe sockets named after them.
void remove_leftovers(const std::string& base) {
  static const std::regex name_form(R"(brevant-[a-z]+-(\d+)-[A-Za-z0-9]{6})");
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, name_form)) continue;
    const std::string folder = it->path().string();
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    const std::string mark_path = folder + "/" + kMarkName;
    if (::lstat(mark_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 512) continue;
    if (!owner_is_gone(read_small_file(mark_path), static_cast<pid_t>(std::stoll(m[1])))) continue;
    std::error_code rm;
    fs::remove_all(folder, rm);
    remove_if_our_socket(office_pipe_socket(name));
  }
}

}  // namespace

std::string make_own_temp_folder(const std::string& kind) {
  const std::string base = fs::temp_directory_path().string();
  {
    static auto* cleaned = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (cleaned->insert(base).second) remove_leftovers(base);
  }
  std::string path = (fs::path(base) / ("brevant-" + kind + "-" + std::to_string(::getpid()) +
                                        "-XXXXXX"))
                         .string();
  if (!::mkdtemp(path.data()))
    throw AutomationError("cannot make a temporary folder in " + base + ": " +
                          std::strerror(errno));
  add_slot(kFolder, 0, path);
  const std::string mark = own_mark();
  const std::string mark_path = path + "/" + kMarkName;
  const int fd = ::open(mark_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written =
      fd >= 0 && ::write(fd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    remove_own_temp_folder(path);
    throw AutomationError("cannot make a temporary folder in " + base + ": " + std::strerror(err));
  }
  return path;
}

void remove_own_temp_folder(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (int slot = find_folder(path); slot >= 0) forget(slot);
}

bool remove_own_temp_folder_if_empty(const std::string& path) {
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kMarkName) return false;
  if (ec) return false;
  remove_own_temp_folder(path);
  return true;
}

void remove_if_our_socket(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
    ::unlink(path.c_str());
}

std::string office_pipe_socket(const std::string& pipe_name) {
  // Where the office's runtime puts the sockets of named pipes.
  const char* folder = ::access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp";
  return std::string(folder) + "/OSL_PIPE_" + std::to_string(::getuid()) + "_" + pipe_name;
}

std::vector<std::string> office_sockets_of(pid_t pid) {
  // The process's open sockets by inode, then the system's table of Unix
  // sockets for the paths they are bound to.
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    char link[64];
    const ssize_t n = ::readlink(it->path().c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, static_cast<size_t>(n));
    if (target.starts_with("socket:[") && target.ends_with("]"))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> found;
  if (inodes.empty()) return found;
  const std::string prefix = office_pipe_socket("");
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string field, inode, path;
    for (int i = 0; i < 6 && fields >> field; ++i) {
    }
    if (!(fields >> inode >> path) || !inodes.count(inode) || !path.starts_with(prefix)) continue;
    if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
  return found;
}

int register_process_group(pid_t group) { return add_slot(kGroup, group, ""); }

int register_socket(const std::string& path) { return add_slot(kSocket, 0, path); }

void forget(int handle) {
  Registry* r = g_registry.load(std::memory_order_acquire);
  if (!r || r->owner != ::getpid() || handle < 0 || handle >= kSlots) return;
  r->slots[handle].state.store(kFree, std::memory_order_release);
}

}  // namespace brevant::automation
