// The temporary copy of the chosen folder and the conversion walk over it.
#include "prep/m44temp_convert.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "engine/document.h"
#include "platform/automation.h"
#include "platform/automation_fake.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "prep/m41each_file_pathlist.h"
#include "prep/m43infolder_w_e2pdf.h"
#include "prep/m45invalid_pdflist.h"
#include "support/blocking_inputs.h"
#include "support/fixtures.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every entry under `root` as a relative path ("a/", "a/b.pdf"), folders
// ending in a separator.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

class TempCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_backend_ = automation::set_backend(fake_);
    previous_pause_ = set_conversion_pause_ms(0);
    previous_dialog_ = set_confirmation_dialog([this](const std::string& m) {
      questions_.push_back(m);
      if (quit_) throw QuitStop{};
    });
  }
  void TearDown() override {
    automation::set_backend(previous_backend_);
    set_conversion_pause_ms(previous_pause_);
    set_confirmation_dialog(previous_dialog_);
  }
  std::string chosen() const { return dir_ / "in"; }
  std::string out_dir() const { return dir_ / "out"; }

  test::TempDir dir_;
  std::shared_ptr<automation::FakeBackend> fake_ = std::make_shared<automation::FakeBackend>();
  Lines questions_;
  bool quit_ = false;

 private:
  std::shared_ptr<automation::Backend> previous_backend_;
  int previous_pause_ = 0;
  ConfirmationDialog previous_dialog_;
};

TEST_F(TempCopyTest, MirrorsTheTreeAndConvertsTheCopy) {
  test::make_pdf(chosen() + "/plan.pdf", 1);
  test::write_file(chosen() + "/report.docx", "w");
  test::write_file(chosen() + "/notes.txt", "n");
  test::write_file(chosen() + "/sub/deep/ro.txt", "read only");
  fs::create_directories(chosen() + "/empty/deeper/deepest");
  // Old times and no write permission must survive the copy.
  const std::string ro = chosen() + "/sub/deep/ro.txt";
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, ro.c_str(), times, 0), 0);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read);

  CapturedOutput out;
  const std::string result = copy_all_folders_to_temp(chosen(), out_dir() + "/result.pdf");
  const std::string temp = out_dir() + "/temp_folder";
  EXPECT_EQ(result, temp);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(tree(temp), (std::set<std::string>{"plan.pdf", "report.docx", "report.pdf",
                                               "notes.txt", "sub/", "sub/deep/", "sub/deep/ro.txt",
                                               "empty/", "empty/deeper/",
                                               "empty/deeper/deepest/"}));
  struct stat st;
  ASSERT_EQ(stat((temp + "/sub/deep/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(test::read_file(temp + "/sub/deep/ro.txt"), "read only");
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
  EXPECT_EQ(tree(chosen()).count("report.pdf"), 0u) << "the chosen folder was changed";

  // Lines: the folder, then one target line per listed file with the
  // converter's own line; the PDF written meanwhile gets none.
  Lines lines = test::lines_of(out.text());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "フォルダのパス: " + out_dir());
  EXPECT_EQ(lines.back(), "PDF変換処理が完了しました。");
  std::multiset<std::string> targets;
  for (const auto& l : lines)
    if (l.rfind("変換対象: ", 0) == 0) targets.insert(l);
  EXPECT_EQ(targets, (std::multiset<std::string>{
                         "変換対象: " + temp + "/plan.pdf", "変換対象: " + temp + "/report.docx",
                         "変換対象: " + temp + "/notes.txt",
                         "変換対象: " + temp + "/sub/deep/ro.txt"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "変換が完了しました: " + temp + "/report.pdf"), 1);
  EXPECT_EQ(fake_->calls_starting("create ").size(), 1u);
}

// A converted PDF that replaces a file of the copy gets a line naming both:
// the user's own PDF of that name, or the PDF converted from another file
// of the same base name. A conversion that fails replaces nothing and says
// nothing more; a file without a PDF of its name gets no such line.
TEST_F(TempCopyTest, AConvertedPdfThatReplacesAFileSaysSo) {
  test::write_file(chosen() + "/report.docx", "w");
  test::make_pdf(chosen() + "/report.pdf", 1);  // the user's own
  test::write_file(chosen() + "/b.docx", "w");
  test::write_file(chosen() + "/b.xls", "x");
  test::write_file(chosen() + "/broken.docx", "w");
  test::make_pdf(chosen() + "/broken.pdf", 1);
  test::write_file(chosen() + "/single.pptx", "p");
  fake_->set_file("report.docx", automation::FakeFile{3, {}});
  const std::string temp = out_dir() + "/temp_folder";
  fake_->fail_at("call Documents.Open " + temp + "/broken.docx", "cannot open");

  CapturedOutput out;
  copy_all_folders_to_temp(chosen(), out_dir() + "/result.pdf");

  // The lines of each file, by the order in which the walk took them.
  const std::string unsupported =
      "対応していないファイル形式です。（対応形式: .doc, .docx, .xls, .xlsx, .ppt, .pptx）";
  Lines expected = {"フォルダのパス: " + out_dir()};
  std::string first_b;
  for (const std::string& line : test::lines_of(out.text())) {
    if (line.rfind("変換対象: ", 0) != 0) continue;
    const std::string path = line.substr(std::string("変換対象: ").size());
    const std::string name = fs::path(path).filename().string();
    expected.push_back(line);
    if (name == "report.docx") {
      expected.push_back("変換が完了しました: " + temp + "/report.pdf");
      expected.push_back("同名のPDFを置き換えました: " + temp + "/report.pdf（" + path +
                         " から変換。元からあった同名のPDFは結合されません）");
    } else if (name == "b.docx" || name == "b.xls") {
      expected.push_back("変換が完了しました: " + temp + "/b.pdf");
      if (first_b.empty())
        first_b = path;
      else
        expected.push_back("同名のPDFを置き換えました: " + temp + "/b.pdf（" + path +
                           " から変換。先に " + first_b + " から変換したPDFは結合されません）");
    } else if (name == "broken.docx") {
      expected.push_back("Word変換エラー: cannot open");
      expected.push_back("変換が完了しました: " + temp + "/broken.pdf");
    } else if (name == "single.pptx") {
      expected.push_back("変換が完了しました: " + temp + "/single.pdf");
    } else {
      expected.push_back(unsupported);  // the PDFs
    }
  }
  expected.push_back("PDF変換処理が完了しました。");
  EXPECT_EQ(test::lines_of(out.text()), expected);
  EXPECT_FALSE(first_b.empty());
  EXPECT_EQ(engine::Document::open(temp + "/report.pdf").page_count(), 3);
  EXPECT_EQ(test::read_file(temp + "/broken.pdf"), test::read_file(chosen() + "/broken.pdf"));
}

TEST_F(TempCopyTest, EmptyFolderGivesAnEmptyCopy) {
  fs::create_directories(chosen());
  CapturedOutput out;
  const std::string temp = copy_all_folders_to_temp(chosen(), out_dir() + "/r.pdf");
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(test::lines_of(out.text()),
            (Lines{"フォルダのパス: " + out_dir(), "PDF変換処理が完了しました。"}));
}

TEST_F(TempCopyTest, AFolderLeftBehindIsReplacedAfterTheQuestion) {
  test::write_file(chosen() + "/new.txt", "new");
  const std::string temp = out_dir() + "/temp_folder";
  test::write_file(temp + "/old/stale.pdf", "old");
  // A link inside leads out of the folder: the removal takes the link only.
  test::write_file(dir_ / "outside/keep.txt", "keep");
  fs::create_directory_symlink(dir_ / "outside", temp + "/link");

  CapturedOutput out;
  copy_all_folders_to_temp(chosen(), out_dir() + "/r.pdf");
  EXPECT_EQ(questions_, Lines{"暫定フォルダの" + temp + "が既に存在します。\n上書きして続けてよいですか。"});
  EXPECT_EQ(tree(temp), std::set<std::string>{"new.txt"});
  EXPECT_EQ(test::read_file(dir_ / "outside/keep.txt"), "keep");
}

TEST_F(TempCopyTest, QuitLeavesEverythingInPlace) {
  test::write_file(chosen() + "/a.txt", "a");
  const std::string temp = out_dir() + "/temp_folder";
  test::write_file(temp + "/old.txt", "old");
  quit_ = true;
  CapturedOutput out;
  EXPECT_THROW(copy_all_folders_to_temp(chosen(), out_dir() + "/r.pdf"), QuitStop);
  EXPECT_EQ(tree(temp), std::set<std::string>{"old.txt"});
}

TEST_F(TempCopyTest, WhatCannotBeRemovedAsAFolderEndsTheCopy) {
  test::write_file(chosen() + "/a.txt", "a");
  test::write_file(dir_ / "target/inside.txt", "inside");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"a file", [](const std::string& p) { test::write_file(p, "a file"); }},
      {"a link to a folder",
       [this](const std::string& p) { fs::create_directory_symlink(dir_ / "target", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string parent = dir_ / (std::string("out_") + c.what);
    fs::create_directories(parent);
    const std::string temp = parent + "/temp_folder";
    c.make(temp);
    questions_.clear();
    CapturedOutput out;
    EXPECT_THROW(copy_all_folders_to_temp(chosen(), parent + "/r.pdf"), fs::filesystem_error);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(fs::exists(fs::symlink_status(temp)));
  }
  EXPECT_EQ(test::read_file(dir_ / "out_a file/temp_folder"), "a file");
  EXPECT_EQ(tree(dir_ / "target"), std::set<std::string>{"inside.txt"});
}

// The copy never mirrors the temporary folder into itself, wherever the
// output file lies inside the chosen folder.
TEST_F(TempCopyTest, TemporaryFolderInsideTheChosenFolderIsNotMirrored) {
  struct Case {
    const char* what;
    std::string output;  // relative to the chosen folder
    std::set<std::string> copy;
  };
  const std::vector<Case> cases = {
      {"directly inside", "r.pdf", {"a.txt", "sub/", "sub/b.txt", "z/", "z/c.txt"}},
      {"in a sub-folder",
       "sub/r.pdf",
       {"a.txt", "sub/", "sub/b.txt", "z/", "z/c.txt"}},
      {"two levels down", "z/y/r.pdf", {"a.txt", "sub/", "sub/b.txt", "z/", "z/c.txt", "z/y/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir here;
    const std::string in = here / "in";
    test::write_file(in + "/a.txt", "a");
    test::write_file(in + "/sub/b.txt", "b");
    test::write_file(in + "/z/c.txt", "c");
    const std::string output = in + "/" + c.output;
    CapturedOutput out;
    const std::string temp = copy_all_folders_to_temp(in, output);
    EXPECT_EQ(temp, fs::path(output).parent_path() / "temp_folder");
    EXPECT_EQ(tree(temp), c.copy);
  }
}

// Pipes, devices, sockets and links that lead nowhere are never opened by
// the copy: each is mirrored as a link to what stands in the chosen
// folder, so the check lists it exactly as without the copy and the run
// goes on with the other files.
TEST_F(TempCopyTest, WhatIsNotARegularFileIsMirroredUnread) {
  test::make_pdf(chosen() + "/plan.pdf", 1);
  std::vector<std::string> odd = test::make_blocking_inputs(chosen());
  fs::create_symlink(chosen() + "/gone.pdf", chosen() + "/dangling.pdf");
  odd.push_back("dangling.pdf");
  const std::string output = out_dir() + "/result.pdf";
  const std::optional<std::string> found = test::output_of_child([&] {
    CapturedOutput out;
    const std::string temp = copy_all_folders_to_temp(chosen(), output);
    std::string report;
    for (const auto& [path, message] : find_invalid_pdfs_with_errors(temp))
      report += fs::path(path).lexically_relative(temp).string() + " -> " + message + "\n";
    return report;
  });
  ASSERT_TRUE(found) << "the copy did not come back";
  std::vector<std::string> want;
  for (const auto& name : odd) want.push_back(name + " -> Not a file");
  std::vector<std::string> got = test::lines_of(*found);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  const std::string temp = out_dir() + "/temp_folder";
  EXPECT_EQ(test::read_file(temp + "/plan.pdf"), test::read_file(chosen() + "/plan.pdf"));
  for (const auto& name : odd) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::is_symlink(temp + "/" + name));
    EXPECT_EQ(fs::read_symlink(temp + "/" + name), fs::path(chosen() + "/" + name));
  }
}

TEST_F(TempCopyTest, ForwardSlashPathsStayNative) {
  test::write_file(chosen() + "/a.txt", "a");
  CapturedOutput out;
  const std::string temp = copy_all_folders_to_temp(chosen(), dir_.str() + "//out/r.pdf");
  EXPECT_EQ(temp, dir_.str() + "//out/temp_folder");
  EXPECT_TRUE(fs::exists(out_dir() + "/temp_folder/a.txt"));
}

TEST(ConversionWalk, ListsFirstAndPausesAfterEveryFile) {
  auto fake = std::make_shared<automation::FakeBackend>();
  auto previous = automation::set_backend(fake);
  test::TempDir dir;
  test::write_file(dir / "a.docx", "w");
  test::write_file(dir / "b.txt", "t");
  test::write_file(dir / "sub/c.pptx", "p");
  const Lines listed = list_all_files(dir.str());
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{dir / "a.docx", dir / "b.txt", dir / "sub/c.pptx"}));
  // A folder's own files come before those of its sub-folders.
  EXPECT_EQ(listed.back(), dir / "sub/c.pptx");

  // The pause follows every file, the last one included, each time after
  // that file's line; one second unless set otherwise.
  const int previous_pause = set_conversion_pause_ms(1000);
  EXPECT_EQ(previous_pause, 1000);
  CapturedOutput out;
  std::vector<std::pair<std::size_t, std::chrono::milliseconds>> pauses;  // (files listed, length)
  ConversionPause previous_hook = set_conversion_pause([&](std::chrono::milliseconds ms) {
    const Lines so_far = test::lines_of(out.text());
    pauses.emplace_back(std::count_if(so_far.begin(), so_far.end(),
                                      [](const std::string& l) { return l.rfind("変換対象: ", 0) == 0; }),
                        ms);
  });
  convert_all_files_to_pdf(dir.str(), false);
  set_conversion_pause(std::move(previous_hook));
  set_conversion_pause_ms(previous_pause);
  automation::set_backend(previous);

  using std::chrono::milliseconds;
  EXPECT_EQ(pauses, (std::vector<std::pair<std::size_t, milliseconds>>{
                        {1, milliseconds(1000)}, {2, milliseconds(1000)}, {3, milliseconds(1000)}}));
  Lines lines = test::lines_of(out.text());
  Lines targets;
  for (const auto& l : lines)
    if (l.rfind("変換対象: ", 0) == 0) targets.push_back(l.substr(std::string("変換対象: ").size()));
  EXPECT_EQ(targets, listed);
  EXPECT_FALSE(fs::exists(dir / "sub/c.pdf.no_bookmarks.pdf"));
  EXPECT_EQ(fake->calls_starting("create ").size(), 2u);
  // The PDFs written during the walk were never handed on.
  EXPECT_EQ(fake->calls_starting("call Documents.Open").size(), 1u);
}

}  // namespace
}  // namespace brevant
