/*
 * Runs walk_folder_tree over real trees built in a temporary folder and checks the order of
 * visits, the names reported with each, and what gets passed over. Two of the tests collect the
 * visits through walk() and compare them afterwards; the one between them passes its own callback,
 * which changes the tree while the walk is under way. Expected paths are cut to the part after the
 * top, so the top itself appears as an empty string.
 */
#include "platform/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/fixtures.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Copies each visit in the order the callback receives it; an empty result means the callback
// never ran.
std::vector<WalkedFolder> walk(const std::string& top, WalkOrder order) {
  std::vector<WalkedFolder> out;
  walk_folder_tree(top, order, [&](const WalkedFolder& f) { out.push_back(f); });
  return out;
}

// The names of a folder in the order the file system lists them.
std::vector<std::string> listing(const fs::path& p, bool folders) {
  std::vector<std::string> names;
  // The standard leaves this order unspecified, so the expected order is read from the folder
  // instead of being written into the test.
  for (const auto& e : fs::directory_iterator(p))
    if (e.is_directory() == folders) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(FolderWalk, TopDownDepthFirstInBothOrders) {
  TempDir dir;
  std::string t = dir / "T";
  // Names that tell byte order from alphabetical order: 'A' (0x41) < '_' (0x5F) < 'b' (0x62) < the
  // first UTF-8 byte of U+5DE5 (0xE5).
  for (const char* f : {"b.pdf", "A.pdf", "c.txt", "_x", "\u5DE5.pdf"}) test::write_file(t + "/" + f, "x");
  for (const char* d : {"b", "B", "a", "\u5DE5"}) fs::create_directories(t + "/" + d + "/deep");
  test::write_file(t + "/B/deep/in.pdf", "x");

  auto sorted = walk(t, WalkOrder::Sorted);
  std::vector<std::string> paths;
  for (const auto& f : sorted) paths.push_back(f.path.substr(t.size()));
  EXPECT_EQ(paths, (std::vector<std::string>{"", "/B", "/B/deep", "/a", "/a/deep", "/b", "/b/deep",
                                             "/\u5DE5", "/\u5DE5/deep"}));
  EXPECT_EQ(sorted[0].files, (std::vector<std::string>{"A.pdf", "_x", "b.pdf", "c.txt", "\u5DE5.pdf"}));
  EXPECT_EQ(sorted[0].folders, (std::vector<std::string>{"B", "a", "b", "\u5DE5"}));
  EXPECT_EQ(sorted[2].files, (std::vector<std::string>{"in.pdf"}));

  auto listed = walk(t, WalkOrder::Listing);
  // The top plus four folders with one "deep" each: 1 + 4 * 2 = 9. For i = 1 the loop below reads
  // entries 3 and 4.
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed[0].path, t);
  EXPECT_EQ(listed[0].files, listing(t, false));
  EXPECT_EQ(listed[0].folders, listing(t, true));
  // Each sub-folder is followed by its own sub-tree, in listing order.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(listed[1 + 2 * i].path, t + "/" + listed[0].folders[i]);
    EXPECT_EQ(listed[2 + 2 * i].path, t + "/" + listed[0].folders[i] + "/deep");
  }
}

TEST(FolderWalk, ListsEachFolderOnlyWhenItGetsThere) {
  TempDir dir;
  std::string t = dir / "T";
  fs::create_directories(t + "/a");
  fs::create_directories(t + "/b");
  std::vector<std::string> seen;
  walk_folder_tree(t, WalkOrder::Sorted, [&](const WalkedFolder& f) {
    seen.push_back(f.path.substr(t.size()));
    // Sorted order visits a before b, so b is still waiting when this runs.
    if (f.path == t + "/a") {
      // made while the walk is under way: b's new entries must be seen
      test::write_file(t + "/b/new.pdf", "x");
      fs::create_directories(t + "/b/newdir");
      // and a folder listed before but removed meanwhile is passed over
      fs::remove_all(t + "/b/newdir");
      fs::create_directories(t + "/b/kept");
    }
    if (f.path == t + "/b") {
      EXPECT_EQ(f.files, (std::vector<std::string>{"new.pdf"}));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "/a", "/b", "/b/kept"}));
}

TEST(FolderWalk, LinksUnlistableAndMissingFolders) {
  TempDir dir;
  std::string t = dir / "T";
  test::write_file(dir / "outside/o.pdf", "x");
  fs::create_directories(t);
  fs::create_directory_symlink(dir / "outside", t + "/link");
  fs::create_symlink(dir / "nowhere", t + "/broken");
  test::write_file(dir / "file.pdf", "x");
  fs::create_symlink(dir / "file.pdf", t + "/filelink.pdf");

  auto got = walk(t, WalkOrder::Sorted);
  ASSERT_EQ(got.size(), 1u);  // the linked folder is not entered
  EXPECT_EQ(got[0].folders, (std::vector<std::string>{"link"}));
  // A link whose target is missing counts as a file, not a folder.
  EXPECT_EQ(got[0].files, (std::vector<std::string>{"broken", "filelink.pdf"}));

  EXPECT_TRUE(walk(dir / "missing", WalkOrder::Listing).empty());
  EXPECT_TRUE(walk(dir / "file.pdf", WalkOrder::Listing).empty());
  // A link given as the top is walked (it names a folder).
  EXPECT_EQ(walk(t + "/link", WalkOrder::Sorted).size(), 1u);

  // Root can list a folder whatever its mode, so the case would not hold there.
  if (geteuid() != 0) {
    fs::create_directories(t + "/locked/inner");
    chmod((t + "/locked").c_str(), 0);
    auto again = walk(t, WalkOrder::Sorted);
    // Restored before the assertion, which leaves the test on failure and would otherwise keep the
    // folder locked against removal of its contents.
    chmod((t + "/locked").c_str(), 0755);
    ASSERT_EQ(again.size(), 1u);  // locked and everything below it passed over
    EXPECT_EQ(again[0].folders, (std::vector<std::string>{"link", "locked"}));
  }
}
