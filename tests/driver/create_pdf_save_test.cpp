// The two saves of a run: complete or nothing, with texts that name the
// chosen output and the reason; names at the file system's limit, odd
// bytes and links; and the run's own files, which are never its inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "driver/vovaduzi2.h"
#include "engine/document.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "support/small_fs.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

int pages_of(const std::string& pdf) { return engine::Document::open(pdf).page_count(); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kTemporaryFailed =
    "一時PDFファイルを保存できませんでした。\n"
    "出力先PDFファイルと同じフォルダの空き容量と書き込み権限を確認してください。\n"
    "対象ファイル: ";
const std::string kFinalFailed =
    "出力先PDFファイルを保存できませんでした。\n"
    "保存先フォルダの空き容量と書き込み権限を確認してください。\n"
    "対象ファイル: ";

// Runs the sample tree into `output` with `before_temporary` called just
// before the temporary save and `before_final` just before the final one;
// returns the error's text ("" after success). The temporary PDF's path is
// put into `temporary`.
std::string run_with(const std::string& in, const std::string& output,
                     const std::function<void()>& before_temporary,
                     const std::function<void()>& before_final, std::string* temporary = nullptr) {
  test::PipelineSandbox sandbox;
  PipelineComponents& c = components();
  auto children = c.child_bookmarks.add_children_to_existing_toc;
  c.child_bookmarks.add_children_to_existing_toc = [=](engine::Document doc, const TocDict& toc) {
    engine::Document out = children(std::move(doc), toc);
    if (before_temporary) before_temporary();
    return out;
  };
  auto links = c.bookmark_links.set_newtoc;
  c.bookmark_links.set_newtoc = [=](engine::Document doc, double x, double y, int l, int w,
                                    int h, bool t) {
    if (temporary) *temporary = doc.path();
    return links(std::move(doc), x, y, l, w, h, t);
  };
  auto cleanup = c.bookmark_cleanup.remove_pdf_extension_from_bookmarks;
  c.bookmark_cleanup.remove_pdf_extension_from_bookmarks = [=](engine::Document doc, int l) {
    engine::Document out = cleanup(std::move(doc), l);
    if (before_final) before_final();
    return out;
  };
  CapturedOutput quiet;
  try {
    test::run_create_pdf(in, output, {});
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A disk that runs full during either save: the earlier output stays byte
// for byte, the failed save leaves no part of its file, and the text names
// the chosen output (not the temporary PDF) and the system's reason. A
// failed final save keeps the complete temporary PDF beside the output.
TEST(CreatePdfSave, FullDiskAtEitherSave) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  for (bool at_final : {false, true}) {
    SCOPED_TRACE(at_final ? "final save" : "temporary save");
    test::SmallFileSystem small;
    SCOPED_TRACE(small.how());
    std::string out = small / "result.pdf";
    test::make_pdf(out, 1);
    const std::string earlier = test::read_file(out);
    std::function<void()> fill = [&] { small.fill(); };
    std::string error = run_with(dir / "in", out, at_final ? nullptr : fill,
                                 at_final ? fill : nullptr);
    EXPECT_EQ(error, (at_final ? kFinalFailed : kTemporaryFailed) + out +
                         "\n詳細: ディスクの空き容量が足りません");
    EXPECT_EQ(test::read_file(out), earlier);
    std::set<std::string> left = {"result.pdf"};
    if (at_final) left.insert("resulttemp.PDF");
    if (small.mounted()) left.insert("filler");
    EXPECT_EQ(test::names_in(small.str()), left);
    if (at_final) {
      EXPECT_EQ(pages_of(small / "resulttemp.PDF"), 6);
    }
  }
}

// A read-only output folder, from the start or from just before the final
// save: the text names the output and the reason, and no file is made.
TEST(CreatePdfSave, ReadOnlyOutputFolder) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  for (bool at_final : {false, true}) {
    SCOPED_TRACE(at_final ? "turns read-only before the final save" : "read-only from the start");
    test::SmallFileSystem small;
    SCOPED_TRACE(small.how());
    std::string out = small / "result.pdf";
    std::function<void()> lock = [&] { small.make_read_only(); };
    if (!at_final) lock();
    std::string error = run_with(dir / "in", out, nullptr, at_final ? lock : nullptr);
    EXPECT_EQ(error, (at_final ? kFinalFailed : kTemporaryFailed) + out +
                         "\n詳細: 読み取り専用のファイルシステムです");
    EXPECT_EQ(test::names_in(small.str()),
              at_final ? std::set<std::string>{"resulttemp.PDF"} : std::set<std::string>{});
  }
}

// Output names of 255 bytes, the longest a name may be: the temporary PDF
// takes a shortened name beside the output, and both saves succeed. So do
// names ending in bytes that start no character, whose cut stays in the
// output's own folder.
TEST(CreatePdfSave, LongAndOddOutputNames) {
  const std::string kanji = "\xE5\xB7\xA5";  // 工
  struct Case {
    const char* name;
    std::string output, temporary;
  };
  const std::vector<Case> cases = {
      {"255 ASCII bytes", repeat("a", 251) + ".pdf", repeat("a", 247) + "temp.PDF"},
      {"255 bytes, 83 Japanese characters", repeat(kanji, 83) + "_1.pdf",
       repeat(kanji, 82) + "temp.PDF"},
      {"stray continuation bytes", "x\x80\x80\x80\x80\x80", "x\x80temp.PDF"},
      {"only continuation bytes", "\x80\x80", "temp.PDF"},
  };
  TempDir dir;
  test::make_sample_tree(dir / "in");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir out_dir;
    std::string temporary;
    EXPECT_EQ(run_with(dir / "in", out_dir / k.output, nullptr, nullptr, &temporary), "");
    EXPECT_EQ(temporary, out_dir / k.temporary);
    EXPECT_EQ(test::names_in(out_dir.str()), std::set<std::string>{k.output});
    EXPECT_EQ(pages_of(out_dir / k.output), 6);
  }
}

// An output path that is a symbolic link: the link stays, the file at the
// end of it gets the new content with its own permission bits, and nothing
// else is left in either folder.
TEST(CreatePdfSave, OutputThroughASymbolicLink) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::make_pdf(dir / "real/result.pdf", 1);
  ::chmod((dir / "real/result.pdf").c_str(), 0640);
  fs::create_directories(dir / "out");
  fs::create_symlink("../real/result.pdf", dir / "out/link.pdf");
  EXPECT_EQ(run_with(dir / "in", dir / "out/link.pdf", nullptr, nullptr), "");
  EXPECT_TRUE(fs::is_symlink(dir / "out/link.pdf"));
  EXPECT_EQ(pages_of(dir / "real/result.pdf"), 6);
  EXPECT_EQ(fs::status(dir / "real/result.pdf").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(test::names_in(dir / "out"), std::set<std::string>{"link.pdf"});
  EXPECT_EQ(test::names_in(dir / "real"), std::set<std::string>{"result.pdf"});
}

// An output inside the chosen folder is no input of the next run, nor are
// temporary PDFs of that output left by failed runs (one of them broken):
// the check does not list them, the table does not count them, the Office
// copy does not take them. A user's file that only resembles their names
// is merged as usual.
TEST(CreatePdf, RunsOwnFilesInTheChosenFolderAreNoInputs) {
  for (bool office : {false, true}) {
    SCOPED_TRACE(office ? "with the Office copy" : "plain");
    TempDir dir;
    std::string in = dir / "in";
    test::make_sample_tree(in);
    std::string out = in + "/result.pdf";
    test::RunOptions o;
    o.exist_w_e_file = office;
    {
      test::PipelineSandbox sandbox;
      CapturedOutput quiet;
      test::run_create_pdf(in, out, o);
    }
    ASSERT_EQ(pages_of(out), 6);
    test::write_file(in + "/resulttemp.PDF", "broken leftover");
    test::make_pdf(in + "/resulttemp(3).PDF", 5);
    fs::create_hard_link(out, in + "/03_empty/again.pdf");
    test::make_pdf(in + "/resulttemp(03).PDF", 1);  // the user's
    test::PipelineSandbox sandbox;
    std::string printed;
    {
      CapturedOutput capture;
      test::run_create_pdf(in, out, o);
      printed = capture.text();
    }
    if (office) {
      ASSERT_EQ(sandbox.asked.size(), 1u);  // only the removal of the copy
    } else {
      EXPECT_TRUE(sandbox.asked.empty());
    }
    // Each of the files left out gets one line, whichever walks met it;
    // the output and the user's look-alike get none.
    std::vector<std::string> left_out;
    for (const std::string& line : test::lines_of(printed))
      if (line.find("一時ファイル") != std::string::npos) left_out.push_back(line);
    std::sort(left_out.begin(), left_out.end());
    EXPECT_EQ(left_out, (std::vector<std::string>{
                            "一時ファイルと同じ名前のため結合しません: " + in + "/resulttemp(3).PDF",
                            "一時ファイルと同じ名前のため結合しません: " + in + "/resulttemp.PDF"}));
    EXPECT_NE(printed.find("すべてのPDFファイルは正常に読み込めます。"), std::string::npos);
    EXPECT_EQ(printed.find("Error opening"), std::string::npos);
    EXPECT_EQ(pages_of(out), 7);
    EXPECT_EQ(test::read_file(in + "/resulttemp.PDF"), "broken leftover");
    EXPECT_EQ(pages_of(in + "/resulttemp(3).PDF"), 5);
    EXPECT_FALSE(fs::exists(in + "/resulttemp(1).PDF"));
  }
}

// A temporary PDF that a failed run of this process left in the chosen
// folder is the next run's own: it is written over and removed without a
// line, while a file of that name put there by someone else is named.
TEST(CreatePdf, ItsOwnLeftoverIsNoUsersFile) {
  TempDir dir;
  std::string in = dir / "in";
  test::make_sample_tree(in);
  std::string out = in + "/result.pdf";
  {
    test::PipelineSandbox sandbox;
    components().bookmark_links.set_newtoc = [](engine::Document, double, double, int, int, int,
                                                bool) -> engine::Document {
      throw std::runtime_error("stopped after the temporary save");
    };
    CapturedOutput quiet;
    EXPECT_THROW(test::run_create_pdf(in, out, {}), std::runtime_error);
  }
  ASSERT_TRUE(fs::exists(in + "/resulttemp.PDF"));
  std::string printed;
  {
    test::PipelineSandbox sandbox;
    CapturedOutput capture;
    test::run_create_pdf(in, out, {});
    printed = capture.text();
  }
  EXPECT_EQ(printed.find("一時ファイル"), std::string::npos) << printed;
  EXPECT_EQ(pages_of(out), 6);
  EXPECT_FALSE(fs::exists(in + "/resulttemp.PDF"));
}

// A disk that runs full while the folder is copied for the Office
// conversion: the copy cut short is removed with the error; a file copied
// whole before it (as the listing order has it) stays in the temporary
// folder.
TEST(CreatePdfSave, FullDiskDuringTheOfficeCopy) {
  test::SmallFileSystem small(1 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.how() << ": the copy needs a real full disk";
  TempDir dir;
  test::make_pdf(dir / "in/a.pdf", 1);
  test::write_file(dir / "in/b_big.bin", std::string(2 << 20, 'b'));
  test::PipelineSandbox sandbox;
  test::RunOptions o;
  o.exist_w_e_file = true;
  CapturedOutput quiet;
  EXPECT_THROW(test::run_create_pdf(dir / "in", small / "result.pdf", o), fs::filesystem_error);
  std::set<std::string> left = test::names_in(small / "temp_folder");
  EXPECT_EQ(left.count("b_big.bin"), 0u);
  left.erase("a.pdf");
  EXPECT_TRUE(left.empty());
  if (fs::exists(small / "temp_folder/a.pdf")) {
    EXPECT_EQ(test::read_file(small / "temp_folder/a.pdf"), test::read_file(dir / "in/a.pdf"));
  }
}
