#include "platform/atomic_output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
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
