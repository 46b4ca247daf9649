#include "platform/atomic_output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace brevant {
namespace {

std::function<int(OutputStep, std::uint64_t)>& output_fault() {
  static std::function<int(OutputStep, std::uint64_t)> fault;
  return fault;
}

int fault_at(OutputStep step, std::uint64_t written) {
  return output_fault() ? output_fault()(step, written) : 0;
}

[[noreturn]] void fail(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// The folder part of a path ("." for a bare name, "/" for a name at the root).
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
}

// The end of the chain of symbolic links that starts at `path` (the path
// itself when it is no link or names nothing yet).
std::string follow_links(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) fail(ELOOP, "cannot follow the links of " + path);
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n < 0) fail(errno, "cannot follow the links of " + path);
    link.resize(static_cast<std::size_t>(n));
    p = !link.empty() && link[0] == kPathSeparator ? link : join_path(folder_of(p), link);
  }
}

// A name of our own in `folder` for the new file; it never ends in ".pdf",
// so no folder walk takes it for an input.
std::string fresh_name(const std::string& folder) {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without random bytes the name is only less likely to be free: the
    // exclusive creation still never takes a name that exists.
    static std::uint64_t counter = 0;
    std::uint64_t v = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                      static_cast<std::uint64_t>(::time(nullptr));
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char text[17];
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return join_path(folder, std::string(".brevant-") + text + ".part");
}

}  // namespace

void set_output_fault(std::function<int(OutputStep, std::uint64_t)> fault) {
  output_fault() = std::move(fault);
}

AtomicOutputFile::AtomicOutputFile(const std::string& target)
    : target_(follow_links(target)), folder_(folder_of(target_)) {
  const std::string what = "cannot create a file in " + folder_;
  // Nameless until it is complete: nothing is left behind whatever happens.
  int err = fault_at(OutputStep::create, 0);
  if (err == 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      nameless_ = true;
      return;
    }
    err = errno;
  }
  if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) fail(err, what);
  // The file system makes no nameless files: a name of our own, made
  // exclusively, so no file of anyone else's is ever opened.
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = fresh_name(folder_);
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      named_ = std::move(name);
      return;
    }
    if (errno != EEXIST) fail(errno, what);
  }
  fail(EEXIST, what);
}

AtomicOutputFile::~AtomicOutputFile() { abort(); }

void AtomicOutputFile::abort() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) ::unlink(named_.c_str());
  named_.clear();
}

int AtomicOutputFile::write(const void* data, std::size_t size) noexcept {
  if (fd_ < 0) return EBADF;
  if (int err = fault_at(OutputStep::write, written_)) return err;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return 0;
}

void AtomicOutputFile::commit(bool to_disk) {
  const std::string what = "cannot write " + target_;
  if (fd_ < 0) fail(EBADF, what);
  if (int err = fault_at(OutputStep::sync, written_)) fail(err, what);
  if (to_disk && ::fsync(fd_) != 0) fail(errno, what);

  // The replaced file's owner (where we may) and permission bits; a new
  // file keeps the bits it was made with (0666 less the umask).
  struct stat old;
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    struct stat now;
    if (::fstat(fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
      (void)::fchown(fd_, old.st_uid, old.st_gid);
    if (::fchmod(fd_, old.st_mode & 07777) != 0) fail(errno, what);
  }

  if (nameless_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; named_.empty(); ++tries) {
      std::string name = fresh_name(folder_);
      int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
      if (rc != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        rc = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);  // no /proc
      if (rc == 0) {
        named_ = std::move(name);
      } else if (errno != EEXIST || tries == 100) {
        fail(errno, what);
      }
    }
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) fail(errno, what);
  if (int err = fault_at(OutputStep::rename, written_)) fail(err, what);
  if (::rename(named_.c_str(), target_.c_str()) != 0) fail(errno, what);
  named_.clear();

  // The rename itself reaches the disk with the folder. The file is in
  // place whatever this gives, so a failure here is not the save's.
  if (to_disk) {
    int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
}

}  // namespace brevant
