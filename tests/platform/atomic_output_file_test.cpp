#include "platform/atomic_output_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <system_error>

#include "support/fixtures.h"
#include "support/small_fs.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Writes `content` in two parts and commits.
void save(const std::string& target, const std::string& content) {
  AtomicOutputFile file(target);
  std::size_t half = content.size() / 2;
  int err = file.write(content.data(), half);
  if (err == 0) err = file.write(content.data() + half, content.size() - half);
  if (err != 0) throw std::system_error(err, std::generic_category(), "write");
  file.commit();
}

// The file systems without nameless files take the other road: a name of
// our own, made exclusively. Every case runs on both.
struct Road {
  const char* name;
  bool nameless;
};
const Road kRoads[] = {{"nameless file", true}, {"named file", false}};

// Installs the fault for the life of the object; on the named road every
// create first hears that the file system makes no nameless files.
class Faults {
 public:
  Faults(bool nameless, std::function<int(OutputStep, std::uint64_t)> fault = {}) {
    set_output_fault([nameless, fault](OutputStep step, std::uint64_t written) {
      int err = fault ? fault(step, written) : 0;
      if (err == 0 && step == OutputStep::create && !nameless) err = EOPNOTSUPP;
      return err;
    });
  }
  ~Faults() { set_output_fault({}); }
};

}  // namespace

// A commit puts the whole new content in place: over an old file with that
// file's permission bits, as a new file with 0666 less the umask, through
// a chain of links (relative and absolute) onto the file at its end, and
// onto the missing file a dangling link names. Nothing else is left in
// either folder.
TEST(AtomicOutputFile, CommitReplacesTheFileAtTheEndOfTheLinks) {
  Umask mask(027);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    TempDir dir;
    Faults faults(road.nameless);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "real");

    test::write_file(dir / "out/old.pdf", "old content");
    ::chmod((dir / "out/old.pdf").c_str(), 0604);
    save(dir / "out/old.pdf", "new content");
    EXPECT_EQ(test::read_file(dir / "out/old.pdf"), "new content");
    EXPECT_EQ(mode_of(dir / "out/old.pdf"), 0604u);

    save(dir / "out/new.pdf", "fresh");
    EXPECT_EQ(test::read_file(dir / "out/new.pdf"), "fresh");
    EXPECT_EQ(mode_of(dir / "out/new.pdf"), 0640u);

    test::write_file(dir / "real/target.pdf", "linked old");
    ::chmod((dir / "real/target.pdf").c_str(), 0600);
    fs::create_symlink(dir / "real/target.pdf", dir / "real/absolute.pdf");
    fs::create_symlink("../real/absolute.pdf", dir / "out/link.pdf");
    save(dir / "out/link.pdf", "through the links");
    EXPECT_TRUE(fs::is_symlink(dir / "out/link.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir / "real/absolute.pdf"));
    EXPECT_EQ(test::read_file(dir / "real/target.pdf"), "through the links");
    EXPECT_EQ(mode_of(dir / "real/target.pdf"), 0600u);

    fs::create_symlink("missing.pdf", dir / "real/dangling.pdf");
    save(dir / "real/dangling.pdf", "made at the link's end");
    EXPECT_TRUE(fs::is_symlink(dir / "real/dangling.pdf"));
    EXPECT_EQ(test::read_file(dir / "real/missing.pdf"), "made at the link's end");

    EXPECT_EQ(test::names_in(dir / "out"), (std::set<std::string>{"old.pdf", "new.pdf", "link.pdf"}));
    EXPECT_EQ(test::names_in(dir / "real"), (std::set<std::string>{"target.pdf", "absolute.pdf",
                                                              "dangling.pdf", "missing.pdf"}));
  }
}

// A failure at any step, or a save given up before its commit, leaves the
// old file byte for byte and mode for mode as it was, and nothing beside it.
TEST(AtomicOutputFile, AnyFailureLeavesTheOldFileAsItWas) {
  struct Case {
    const char* name;
    OutputStep step;
    int err;
  };
  const Case cases[] = {
      {"cannot create", OutputStep::create, EROFS},
      {"disk full after the first part", OutputStep::write, ENOSPC},
      {"flush to disk fails", OutputStep::sync, EIO},
      {"rename refused", OutputStep::rename, EACCES},
  };
  for (const Road& road : kRoads) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + k.name);
      TempDir dir;
      std::string target = dir / "out.pdf";
      test::write_file(target, "the earlier output");
      ::chmod(target.c_str(), 0640);
      {
        Faults faults(road.nameless, [&](OutputStep step, std::uint64_t written) {
          // A write fails only once some of the new content is on the disk.
          return step == k.step && (step != OutputStep::write || written > 0) ? k.err : 0;
        });
        try {
          save(target, std::string(100000, 'n'));
          FAIL() << "no error";
        } catch (const std::system_error& e) {
          EXPECT_EQ(e.code().value(), k.err);
        }
      }
      EXPECT_EQ(test::read_file(target), "the earlier output");
      EXPECT_EQ(mode_of(target), 0640u);
      EXPECT_EQ(test::names_in(dir.str()), std::set<std::string>{"out.pdf"});
    }
    SCOPED_TRACE(std::string(road.name) + ": given up");
    TempDir dir;
    test::write_file(dir / "out.pdf", "kept");
    {
      Faults faults(road.nameless);
      AtomicOutputFile file(dir / "out.pdf");
      ASSERT_EQ(file.write("half", 4), 0);
      EXPECT_EQ(test::names_in(dir.str()).size(), road.nameless ? 1u : 2u);  // the named file exists meanwhile
    }
    EXPECT_EQ(test::read_file(dir / "out.pdf"), "kept");
    EXPECT_EQ(test::names_in(dir.str()), std::set<std::string>{"out.pdf"});
  }
}

// The same on a real file system that runs full and on one that is
// read-only.
TEST(AtomicOutputFile, FullAndReadOnlyFileSystems) {
  test::SmallFileSystem small(1 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.how() << "; the injected faults are tested above";
  std::string target = small / "out.pdf";
  test::write_file(target, "the earlier output");
  small.fill();
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    Faults faults(road.nameless);
    try {
      save(target, std::string(1 << 20, 'n'));
      FAIL() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENOSPC);
    }
    EXPECT_EQ(test::read_file(target), "the earlier output");
    EXPECT_EQ(test::names_in(small.str()), (std::set<std::string>{"out.pdf", "filler"}));
  }
  small.make_read_only();
  try {
    save(target, "x");
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EROFS);
    EXPECT_NE(std::string(e.what()).find(small.str()), std::string::npos);
  }
  EXPECT_EQ(test::read_file(target), "the earlier output");
}

// While it is written, the new file is its owner's alone (the named one
// can be looked at: 0600, whatever the umask and the replaced file's
// bits); at the commit it gets the replaced file's bits, or those of any
// new file.
TEST(AtomicOutputFile, TheNamedFileIsPrivateUntilItIsInPlace) {
  struct Case {
    const char* name;
    mode_t umask;
    int old_mode;  // -1: no file there before
    unsigned final_mode;
  };
  const Case cases[] = {
      {"new file, umask 022", 022, -1, 0644},
      {"new file, umask 027", 027, -1, 0640},
      {"over a file readable by all", 022, 0644, 0644},
      {"over a private file", 022, 0600, 0600},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Umask mask(k.umask);
    TempDir dir;
    std::string target = dir / "out.pdf";
    if (k.old_mode >= 0) {
      test::write_file(target, "old");
      ::chmod(target.c_str(), static_cast<mode_t>(k.old_mode));
    }
    std::vector<unsigned> seen;
    {
      Faults faults(false, [&](OutputStep step, std::uint64_t) {
        if (step == OutputStep::write || step == OutputStep::rename)
          for (const std::string& name : test::names_in(dir.str()))
            if (name != "out.pdf") seen.push_back(mode_of(dir / name));
        return 0;
      });
      save(target, "new content");
    }
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], 0600u);  // while written
    EXPECT_EQ(seen.back(), k.final_mode);  // at the rename
    EXPECT_EQ(mode_of(target), k.final_mode);
    EXPECT_EQ(test::read_file(target), "new content");
  }
}

namespace {

// Runs `body` in a child process that ends without running any
// destructor; returns its process number once it has ended.
pid_t run_and_vanish(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// The one name in `folder` that is not in `before`.
std::string new_name(const std::string& folder, const std::set<std::string>& before) {
  for (const std::string& n : test::names_in(folder))
    if (!before.count(n)) return n;
  return {};
}

}  // namespace

// A process killed while its file had a name leaves that file behind; the
// next save into the folder removes it, on either road. What still
// belongs to someone stays: the file of a process that still runs, one
// made on another machine (another host part of the name), names of other
// forms.
TEST(AtomicOutputFile, LeftoversOfEndedProcessesGoAtTheNextSave) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    TempDir dir;
    const std::string target = dir / "out.pdf";
    // A process that made its file and ended before the rename.
    pid_t gone = run_and_vanish([&] {
      Faults faults(road.nameless, [](OutputStep step, std::uint64_t) {
        if (step == OutputStep::rename) ::_exit(0);  // killed between naming and renaming
        return 0;
      });
      save(target, "never in place");
    });
    ASSERT_GT(gone, 0);
    const std::string left = new_name(dir.str(), {});
    ASSERT_FALSE(left.empty()) << "no leftover";
    ASSERT_NE(left.find("-" + std::to_string(gone) + "-"), std::string::npos) << left;
    // A process that is still running, with its file.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    pid_t alive = ::fork();
    if (alive == 0) {
      set_output_fault({});
      {
        AtomicOutputFile file(dir / "other.pdf");
        (void)file.write("x", 1);
        char c = 'r';
        (void)!::write(from_child[1], &c, 1);
        (void)!::read(to_child[0], &c, 1);
      }
      ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
    std::set<std::string> before = {left};
    // The running one's file (there only on the named road; the nameless
    // one has no name yet, so a copy stands for it).
    std::string host = left.substr(std::string(".brevant-").size(), 8);
    std::string running_name;
    struct stat st;
    if (::stat(("/proc/" + std::to_string(alive) + "/stat").c_str(), &st) == 0) {
      std::string stat = test::read_file("/proc/" + std::to_string(alive) + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string field;
      for (int i = 3; i < 22; ++i) fields >> field;
      unsigned long long start = 0;
      fields >> start;
      running_name = ".brevant-" + host + "-" + std::to_string(alive) + "-" + std::to_string(start) + "-00000000.part";
    }
    ASSERT_FALSE(running_name.empty());
    const std::vector<std::string> kept = {
        running_name,
        ".brevant-" + std::string(host == "00000000" ? "00000001" : "00000000") + "-" + std::to_string(gone) +
            "-1-00000000.part",                                   // another machine's
        ".brevant-" + host + "-" + std::to_string(gone) + "-1.part",  // not of our form
        "notes.part",
    };
    for (const std::string& n : kept) test::write_file(dir / n, "keep");
    // The running one's number with another start time: that process has
    // ended and its number serves a later one.
    const std::string reused = ".brevant-" + host + "-" + std::to_string(alive) + "-1-00000000.part";
    test::write_file(dir / reused, "gone");
    {
      Faults faults(road.nameless);
      save(target, "in place");
    }
    EXPECT_EQ(test::read_file(target), "in place");
    std::set<std::string> now = test::names_in(dir.str());
    EXPECT_FALSE(now.count(left)) << left;
    EXPECT_FALSE(now.count(reused)) << reused;
    for (const std::string& n : kept) EXPECT_TRUE(now.count(n)) << n;
    char go = 'g';
    ASSERT_EQ(::write(to_child[1], &go, 1), 1);
    int status = 0;
    ::waitpid(alive, &status, 0);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
  }
}

// Bytes of another file are appended as they stand, a range of it or all;
// a range past the file's end, and a write that fails, report the error.
TEST(AtomicOutputFile, CopiesRangesOfAnotherFile) {
  std::string source(200000, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 23);
  struct Case {
    const char* name;
    std::int64_t offset;
    std::uint64_t size;
    int fault;  // errno of a failing write, 0: none
    int expected;
  };
  const Case cases[] = {
      {"all of it", 0, 200000, 0, 0},
      {"a range in the middle", 12345, 100000, 0, 0},
      {"past its end", 150000, 60000, 0, EIO},
      {"disk full", 0, 200000, ENOSPC, ENOSPC},
  };
  for (const Road& road : kRoads) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + k.name);
      TempDir dir;
      test::write_file(dir / "source.bin", source);
      int fd = ::open((dir / "source.bin").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      Faults faults(road.nameless, [&](OutputStep step, std::uint64_t) {
        return step == OutputStep::write ? k.fault : 0;
      });
      {
        AtomicOutputFile file(dir / "out.bin");
        ASSERT_EQ(file.write("<", 1), k.fault);
        if (k.fault == 0) {
          EXPECT_EQ(file.copy_from(fd, k.offset, k.size), k.expected);
          ASSERT_EQ(file.write(">", 1), 0);
          if (k.expected == 0) file.commit();
        } else {
          EXPECT_EQ(file.copy_from(fd, k.offset, k.size), k.expected);
        }
      }
      ::close(fd);
      if (k.expected == 0) {
        EXPECT_TRUE(test::read_file(dir / "out.bin") ==
                    "<" + source.substr(static_cast<std::size_t>(k.offset), k.size) + ">");
      } else {
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
      }
    }
  }
}
