// Everything in this file may run in a signal handler or in a child process between fork and exec: system calls only.
//
// No allocation, no locks, no exceptions, no std::string, std::filesystem
// or std::regex here: a handler may interrupt the allocator, and a child
// forked from a process with several threads may find any lock taken.
#include "platform/automation_async_safe.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/automation_cleanup.h"

namespace brevant::automation {
namespace async_safe {

std::atomic<Registry*> g_registry{nullptr};

namespace {

// The directory entries as getdents64 returns them.
struct DirEntry64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Empties the folder open at `fd`. Entries are removed as they are (links
// as links); a pass that removes something is followed by another, since
// removing entries while listing may skip some.
void empty_folder(int fd, int depth) noexcept {
  if (depth > 64) return;
  alignas(8) char buf[4096];
  for (bool removed = true; removed;) {
    removed = false;
    if (::lseek(fd, 0, SEEK_SET) < 0) return;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto* e = reinterpret_cast<const DirEntry64*>(buf + off);
        off += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (e->d_type != DT_DIR && ::unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          empty_folder(sub, depth + 1);
          ::close(sub);
        }
        if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void remove_tree(const char* path) noexcept {
  if (::unlink(path) == 0 || errno == ENOENT) return;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  empty_folder(fd, 0);
  ::close(fd);
  ::rmdir(path);
}

}  // namespace

// The groups first, so that nothing writes into what is removed next.
void run_list(Registry* r, bool forget) noexcept {
  for (Slot& s : r->slots)
    if (s.state.load(std::memory_order_acquire) == kGroup && s.group > 1) ::kill(-s.group, SIGKILL);
  for (Slot& s : r->slots)
    if (s.state.load(std::memory_order_acquire) == kSocket) ::unlink(s.path);
  for (Slot& s : r->slots)
    if (s.state.load(std::memory_order_acquire) == kFolder) remove_tree(s.path);
  if (forget)
    for (Slot& s : r->slots) {
      int st = s.state.load(std::memory_order_acquire);
      if (st >= kFolder) s.state.compare_exchange_strong(st, kFree);
    }
}

// It runs in a forked copy of a process with several threads. It leaves
// the session, the working folder and every open file of its parent (so it
// holds no terminal, pipe or mount), and ignores the signals that stop
// programs.
void guardian_main(int lifeline, Registry* r) noexcept {
  ::setsid();
  [[maybe_unused]] const int in_root = ::chdir("/");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
    ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int keep = ::fcntl(lifeline, F_DUPFD_CLOEXEC, 10);
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    if (null_fd >= 0) ::dup2(null_fd, fd);
  if (keep < 0 || ::dup2(keep, 3) < 0) ::_exit(1);
  ::close_range(4, ~0U, 0);
  char c;
  for (;;) {
    const ssize_t n = ::read(3, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  run_list(r, false);
  ::_exit(0);
}

void exec_in_own_group(pid_t parent, char* const argv[], char* const envp[]) noexcept {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the thread that forked has gone already
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::close_range(3, ~0U, 0);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

void ignore_signal(int) noexcept {}

}  // namespace async_safe

// Called from the program's stop-signal handlers and its hook for escaping
// errors as well as at a normal exit.
void clean_up_now() noexcept {
  async_safe::Registry* r = async_safe::g_registry.load(std::memory_order_acquire);
  if (r && r->owner == ::getpid()) async_safe::run_list(r, true);
}

}  // namespace brevant::automation
