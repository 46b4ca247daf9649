// A small file system for tests of full disks and read-only folders: a
// tmpfs mounted at a fresh folder when the tests may mount (as root), else
// a plain folder in which the same conditions are faults injected into the
// program's save (set_output_fault).
#pragma once
#include <cstdint>
#include <string>

#include "support/fixtures.h"

namespace brevant::test {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::uint64_t bytes = 8 << 20);
  // Unmounts (also after a failed test) and clears any injected fault.
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  // The folder on it.
  std::string str() const { return root_; }
  std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }
  // True for a real tmpfs; `how` says which kind is in use and why.
  bool mounted() const { return mounted_; }
  const std::string& how() const { return how_; }

  // From now on every write of a save fails with "No space left on device":
  // the tmpfs is filled up; without it, the fault is injected after the
  // first kilobyte of each save.
  void fill();
  // From now on nothing can be made there ("Read-only file system"): the
  // tmpfs is remounted read-only; without it, the fault is injected when a
  // save makes its file.
  void make_read_only();

 private:
  TempDir dir_;
  std::string root_;
  bool mounted_ = false;
  std::string how_;
};

}  // namespace brevant::test
