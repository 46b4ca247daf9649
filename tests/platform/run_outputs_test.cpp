#include "platform/run_outputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/folder_walk.h"
#include "support/fixtures.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// The last four characters go, never more than the file name has; a name
// that would be too long for the folder is shortened before "temp" at a
// character boundary.
TEST(TemporaryPdfPath, CutAndShortenedWithinTheFileName) {
  const std::string kanji = "\xE5\xB7\xA5";  // 工, three bytes
  const std::string a251 = repeat("a", 251);
  struct Case {
    std::string output;
    int n;
    std::string temp;
  };
  const std::vector<Case> cases = {
      {"/nowhere/result.pdf", 0, "/nowhere/resulttemp.PDF"},
      {"/nowhere/result.pdf", 2, "/nowhere/resulttemp(2).PDF"},
      {"/nowhere/結果ファイル", 0, "/nowhere/結果temp.PDF"},
      {"/nowhere/ab", 0, "/nowhere/temp.PDF"},  // the cut stops at the separator
      {"/now/here/.pdf", 0, "/now/here/temp.PDF"},
      {"ab", 0, "temp.PDF"},
      // Stray continuation bytes count one character each.
      {"/nowhere/x\x80\x80\x80\x80\x80", 0, "/nowhere/x\x80temp.PDF"},
      {"/nowhere/\x80\x80", 0, "/nowhere/temp.PDF"},
      {"/nowhere/\xE5\xB7.pdf", 0, "/nowhere/\xE5\xB7temp.PDF"},  // a sequence cut short
      // 255-byte names: 251 + "temp.PDF" is too long.
      {"/nowhere/" + a251 + ".pdf", 0, "/nowhere/" + repeat("a", 247) + "temp.PDF"},
      {"/nowhere/" + a251 + ".pdf", 12, "/nowhere/" + repeat("a", 243) + "temp(12).PDF"},
      {"/nowhere/" + repeat(kanji, 83) + "_1.pdf", 0,
       "/nowhere/" + repeat(kanji, 82) + "temp.PDF"},
      {"/nowhere/" + repeat(kanji, 83) + "_1.pdf", 1,
       "/nowhere/" + repeat(kanji, 81) + "temp(1).PDF"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(temporary_pdf_path(k.output, k.n), k.temp) << k.output << " " << k.n;
  }

  // The folder's own limit decides (here that of a real folder).
  TempDir dir;
  long limit = ::pathconf(dir.str().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 8);
  std::string temp = temporary_pdf_path(dir / repeat(kanji, 100), 0);
  std::string name = fs::path(temp).filename().string();
  EXPECT_LE(static_cast<long>(name.size()), limit);
  EXPECT_GT(static_cast<long>(name.size()), limit - 3);
  EXPECT_EQ(name.substr(name.size() - 8), "temp.PDF");
  EXPECT_EQ((name.size() - 8) % 3, 0u);
}

// While a run hides its own files, every walk leaves out the output (by
// any name or link that leads to the same file) and the temporary names
// of that output in its folder, however the folder is reached; a user's
// other files stay, also files that only resemble the temporary names or
// bear them in another folder.
TEST(RunOutputs, WalksLeaveOutExactlyTheRunsOwnFiles) {
  TempDir dir;
  std::string in = dir / "in";
  const std::vector<std::string> hidden_names = {
      "out.pdf", "outtemp.PDF", "outtemp(1).PDF", "outtemp(12).PDF", "link.pdf", "hard.pdf"};
  const std::vector<std::string> kept_names = {
      "user.pdf",        "outtemp(01).PDF", "outtemp(0).PDF", "outtemp.pdf",
      "xouttemp.PDF",    "outtemp().PDF",   "out.pdf.txt",    "outtemp(1)x.PDF",
      "outtmp(1).PDF"};
  for (const auto& n : kept_names) test::write_file(in + "/" + n, "x");
  for (const auto& n : {"out.pdf", "outtemp.PDF", "outtemp(1).PDF", "outtemp(12).PDF"})
    test::write_file(in + "/" + n, "x");
  fs::create_symlink("out.pdf", in + "/link.pdf");
  fs::create_hard_link(in + "/out.pdf", in + "/hard.pdf");
  test::write_file(in + "/sub/outtemp.PDF", "x");
  test::write_file(in + "/sub/copy.pdf", "x");
  fs::create_symlink(in, dir / "via_link");

  auto files_seen = [&](const std::string& top) {
    std::map<std::string, std::vector<std::string>> seen;
    walk_folder_tree(top, WalkOrder::Sorted, [&](const WalkedFolder& f) {
      seen[fs::path(f.path).filename().string()] = f.files;
    });
    return seen;
  };
  std::vector<std::string> kept = kept_names;
  std::sort(kept.begin(), kept.end());
  const std::vector<std::string> sub = {"copy.pdf", "outtemp.PDF"};
  {
    const RunOutputs own(in + "/out.pdf");
    const HiddenWalkFiles hidden([&](const std::string& folder, const std::string& name) {
      return own.contains(folder, name);
    });
    auto seen = files_seen(in);
    EXPECT_EQ(seen["in"], kept);
    EXPECT_EQ(seen["sub"], sub);
    seen = files_seen(dir / "via_link/");
    EXPECT_EQ(seen[""], kept);
  }
  // Once the run is over, the walk sees everything again.
  auto seen = files_seen(in);
  EXPECT_EQ(seen["in"].size(), kept.size() + hidden_names.size());
}
