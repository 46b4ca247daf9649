// A file that is written completely or not at all. The new content goes
// into a file of our own beside the target, readable by its owner alone;
// only once it is whole does it get its final permission bits and take
// the target's place, in one rename. Until then, and after any failure,
// what stands at the target is what stood there before.
//
// The file has no name until the commit where the file system allows
// that; elsewhere (network shares) it is named ".brevant-HOST-PID-START-
// RANDOM.part" from the start. In both cases it bears such a name for a
// moment before the rename: a process killed then leaves it behind, and
// the next save into that folder removes the files of processes of this
// machine that have ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brevant {

class AtomicOutputFile {
 public:
  // Makes the new file beside `target` (a symbolic link at `target` is
  // followed: the link stays, the file it leads to is replaced). Throws
  // std::system_error with the operating system's error when the file
  // cannot be made.
  explicit AtomicOutputFile(const std::string& target);
  // Without commit: the new file is removed, the target is left untouched.
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Appends `size` bytes; 0, or the errno of the failure (nothing thrown).
  int write(const void* data, std::size_t size) noexcept;
  // Appends `size` bytes that stand at `offset` of the open file `source`,
  // copied by the kernel where it can (read and written here where not);
  // 0, or the errno of the failure (EIO when `source` ends before them).
  int copy_from(int source, std::int64_t offset, std::uint64_t size) noexcept;
  // The descriptor, for seeking and telling; writes go through write().
  int fd() const { return fd_; }

  // Puts the new file in the target's place: flushed to the disk first
  // when `to_disk`, given the permission bits (and, where allowed, the
  // owner) of the file it replaces, or the bits of any new file (0666 less
  // the umask), then
  // renamed over it. Throws std::system_error; the target is then as it was.
  void commit(bool to_disk = true);

  // The file that is replaced (the end of a chain of links).
  const std::string& target() const { return target_; }

 private:
  void abort() noexcept;

  std::string target_;
  std::string folder_;
  std::string named_;  // the new file's name in the folder while it has one
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool nameless_ = false;  // made with O_TMPFILE: no name until commit
};

// The steps of a save, for tests that fail one of them on purpose.
enum class OutputStep { create, write, sync, rename };

// Tests only: while set, each step first asks `fault` (given the step and
// the bytes written so far); a nonzero errno fails the step as the system
// would have (EOPNOTSUPP at `create`: a file system without nameless
// files). Empty: no faults.
void set_output_fault(std::function<int(OutputStep, std::uint64_t)> fault);

}  // namespace brevant
