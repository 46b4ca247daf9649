#include "support/small_fs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/atomic_output_file.h"

namespace brevant::test {
namespace {

// Once per test process: a mount namespace of its own, so that a mount is
// seen by nobody else and cannot outlive the process, however it ends.
// Where that is refused, mounts go to the shared namespace and the
// destructor alone takes them away.
void private_mounts_once() {
  static bool done = false;
  if (done) return;
  done = true;
  if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::uint64_t bytes) : root_(dir_ / "fs") {
  fs::create_directories(root_);
  private_mounts_once();
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
    how_ = "a tmpfs of " + std::to_string(bytes) + " bytes";
  } else {
    how_ = std::string("no mount allowed (") + std::strerror(errno) +
           "): faults injected into the save instead";
  }
}

SmallFileSystem::~SmallFileSystem() {
  set_output_fault({});
  if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() {
  if (!mounted_) {
    set_output_fault([](OutputStep step, std::uint64_t) { return step == OutputStep::write ? ENOSPC : 0; });
    return;
  }
  int fd = ::open((root_ + "/filler").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::vector<char> block(1 << 16, 'x');
  for (std::size_t size : {std::size_t(1) << 16, std::size_t(1)})
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

void SmallFileSystem::make_read_only() {
  if (!mounted_) {
    set_output_fault([](OutputStep step, std::uint64_t) { return step == OutputStep::create ? EROFS : 0; });
    return;
  }
  ::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
}

}  // namespace brevant::test
