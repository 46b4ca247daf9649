#include "platform/atomic_output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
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

// The start time of process `pid` (clock ticks after boot), from its line
// in /proc; nothing when there is no such process.
std::optional<unsigned long long> start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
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

// Who made a file: this machine (its host name and process namespace, as a
// short hash, since a folder may be shared with other machines), the
// process and its start time, which tells it from a later process that got
// the same number.
struct Maker {
  std::uint32_t host = 0;
  long long pid = 0;
  unsigned long long start = 0;
};

std::uint32_t host_tag() {
  std::string id(256, '\0');
  if (::gethostname(id.data(), id.size() - 1) != 0) id.clear();
  id.resize(std::strlen(id.c_str()));
  char ns[128];
  ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
  if (n > 0) {
    id += '|';
    id.append(ns, static_cast<std::size_t>(n));
  }
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  return h;
}

// (Worked out again in a child process made by fork.)
const Maker& this_process() {
  static Maker me;
  static std::mutex busy;
  std::lock_guard<std::mutex> lock(busy);
  pid_t pid = ::getpid();
  if (me.pid != pid) me = Maker{host_tag(), static_cast<long long>(pid), start_time_of(pid).value_or(0)};
  return me;
}

// The names of our files: ".brevant-HOST-PID-START-RANDOM.part". They never
// end in ".pdf", so no folder walk takes one for an input.
const char kPartPrefix[] = ".brevant-";
const char kPartSuffix[] = ".part";

// A name of our own in `folder` for the new file.
std::string fresh_name(const std::string& folder) {
  unsigned char bytes[4];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without random bytes the name is only less likely to be free: the
    // exclusive creation still never takes a name that exists.
    static std::uint32_t counter = 0;
    std::uint32_t v = ++counter ^ static_cast<std::uint32_t>(::time(nullptr));
    std::memcpy(bytes, &v, sizeof bytes);
  }
  const Maker& me = this_process();
  char text[96];
  std::snprintf(text, sizeof text, "%s%08x-%lld-%llu-%02x%02x%02x%02x%s", kPartPrefix, me.host,
                me.pid, me.start, bytes[0], bytes[1], bytes[2], bytes[3], kPartSuffix);
  return join_path(folder, text);
}

// The maker of one of our files, from its name; nothing for other names.
std::optional<Maker> maker_of(const std::string& name) {
  static const std::regex form(R"(\.brevant-([0-9a-f]{8})-(\d{1,10})-(\d{1,20})-[0-9a-f]{8}\.part)");
  std::smatch m;
  if (!std::regex_match(name, m, form)) return std::nullopt;
  return Maker{static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), std::stoll(m[2]),
               std::stoull(m[3])};
}

// Removes, in `folder`, the files that a process of this machine left
// behind when it ended between making its file and putting it in place (a
// kill at the wrong moment). The file of a process that still runs, of
// another machine or of another user stays.
void remove_leftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const Maker& me = this_process();
  while (const dirent* entry = ::readdir(dir)) {
    std::optional<Maker> maker = maker_of(entry->d_name);
    if (!maker || maker->host != me.host || maker->pid == me.pid || maker->pid <= 0) continue;
    pid_t pid = static_cast<pid_t>(maker->pid);
    bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) {
      std::optional<unsigned long long> start = start_time_of(pid);
      gone = start && *start != maker->start;
    }
    if (!gone) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// The permission bits a new file gets: 0666 less the umask (read from
// /proc, so that the process's mask is never changed, not even briefly).
mode_t new_file_mode() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void set_output_fault(std::function<int(OutputStep, std::uint64_t)> fault) {
  output_fault() = std::move(fault);
}

AtomicOutputFile::AtomicOutputFile(const std::string& target)
    : target_(follow_links(target)), folder_(folder_of(target_)) {
  const std::string what = "cannot create a file in " + folder_;
  // A process killed while its file had a name left that file behind: such
  // files of ended processes go first.
  remove_leftovers(folder_);
  // Made readable by its owner alone: it gets its final bits at the commit,
  // when it is whole.
  int err = fault_at(OutputStep::create, 0);
  if (err == 0) {
    // Nameless until it is complete.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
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
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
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

int AtomicOutputFile::copy_from(int source, std::int64_t offset, std::uint64_t size) noexcept {
  if (fd_ < 0) return EBADF;
  if (int err = fault_at(OutputStep::write, written_)) return err;
  off_t from = static_cast<off_t>(offset);
  bool kernel = true;
  while (size > 0) {
    std::size_t want = size > (std::uint64_t(1) << 30) ? std::size_t(1) << 30 : std::size_t(size);
    ssize_t n = -1;
    if (kernel) {
      n = ::copy_file_range(source, &from, fd_, nullptr, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
                    errno == EBADF)) {
        kernel = false;  // not between these two files: through memory
        continue;
      }
      if (n < 0) return errno;
      if (n == 0) return EIO;  // the source ends before the bytes it should hold
    } else {
      char buffer[64 * 1024];
      n = ::pread(source, buffer, want < sizeof buffer ? want : sizeof buffer, from);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      if (int err = write(buffer, static_cast<std::size_t>(n))) return err;
      from += n;
      size -= static_cast<std::uint64_t>(n);
      continue;
    }
    size -= static_cast<std::uint64_t>(n);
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
  // file gets the bits of any new file (0666 less the umask).
  mode_t mode = new_file_mode();
  struct stat old;
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    struct stat now;
    if (::fstat(fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
      (void)::fchown(fd_, old.st_uid, old.st_gid);
    mode = old.st_mode & 07777;
  }
  if (::fchmod(fd_, mode) != 0) fail(errno, what);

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
