/*
 * Makes inputs that can block or never end when read, and runs code on them in a child process so
 * that a hang cannot stop the caller. The make functions place a pipe, a socket and links in a
 * folder. output_of_child() collects the child's text through a pipe until the child ends or the
 * time is up.
 */
#include "support/blocking_inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brevant::test {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called before any other call can change it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

void make_fifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  if (::mkfifo(path.c_str(), 0644) != 0) fail("cannot make the pipe", path);
}

void make_socket(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero has to fit as well, since the copy below takes size() + 1 bytes.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) fail("cannot make a socket for", path);
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // close() may overwrite errno, so the error of bind() is kept for the message. The socket's file
  // stays after the close.
  int error = errno;
  ::close(fd);
  errno = error;
  if (rc != 0) fail("cannot bind a socket to", path);
}

std::string some_block_device() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec)) {
    struct stat st;
    if (::stat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return e.path().string();
  }
  // Empty when no block device is found or /dev cannot be listed.
  return {};
}

std::vector<std::string> make_blocking_inputs(const std::string& folder) {
  // Comes first because it also creates the folder, which the links need.
  make_fifo(folder + "/pipe.pdf");
  fs::create_symlink("/dev/zero", folder + "/zero.pdf");
  make_socket(folder + "/socket.pdf");
  fs::create_symlink(folder + "/pipe.pdf", folder + "/link_to_pipe.pdf");
  return {"pipe.pdf", "zero.pdf", "socket.pdf", "link_to_pipe.pdf"};
}

std::optional<std::string> output_of_child(const std::function<std::string()>& body,
                                           int safety_net_seconds) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot make a pipe", "");
  // Empties the stdio buffers before the fork, or the child would inherit a copy of pending output
  // and could write it again.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) fail("cannot fork", "");
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    int status = 0;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
      status = 1;
    } catch (...) {
      text = "unknown exception";
      status = 1;
    }
    // A pipe may take only part of the text at a time. Status 2 marks text that could not be
    // delivered.
    for (std::size_t done = 0; done < text.size();) {
      ssize_t k = ::write(fds[1], text.data() + done, text.size() - done);
      if (k <= 0) _exit(2);
      done += static_cast<std::size_t>(k);
    }
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(status);
  }
  ::close(fds[1]);
  std::string text;
  bool in_time = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(safety_net_seconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    // After a timeout the check at the top of the loop ends the wait.
    if (r <= 0) continue;
    char buf[65536];
    ssize_t k = ::read(fds[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;  // the child closed its end: it has ended
    text.append(buf, static_cast<std::size_t>(k));
  }
  ::close(fds[0]);
  if (!in_time) ::kill(pid, SIGKILL);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // An exception in the body gives status 1 and still returns its text; a late child, one ended by
  // a signal or status 2 gives nothing.
  if (!in_time || !WIFEXITED(st) || WEXITSTATUS(st) == 2) return std::nullopt;
  return text;
}

}  // namespace brevant::test
