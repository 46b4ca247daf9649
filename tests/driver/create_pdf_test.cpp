#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "driver/vovaduzi2.h"
#include "engine/document.h"
#include "engine/page_info.h"
#include "pdftree/m08get_Po_Zs.h"
#include "prep/m46pdf_resize.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "support/blocking_inputs.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Mark {
  int level;
  std::string title;
  int page;
};

// The outline of the sample tree, titles as the options leave them.
std::vector<Mark> sample_outline(bool add_page, bool keep_pdf_extension) {
  struct Base {
    int level;
    std::string name;
    bool file;
    int page;
    int pages;
  };
  const std::vector<Base> base = {{1, "01_計画", false, 1, 3}, {2, "a", true, 1, 2},
                                  {3, "Intro", false, 1, 1},  {3, "Detail", false, 2, 1},
                                  {4, "Sub", false, 2, 1},    {2, "b", true, 3, 1},
                                  {1, "02_notes", true, 4, 3}};
  std::vector<Mark> out;
  for (const Base& b : base) {
    std::string title = b.name + (b.file && keep_pdf_extension ? ".pdf" : "");
    if (add_page) title += "_" + std::to_string(b.pages);
    out.push_back({b.level, title, b.page});
  }
  return out;
}

// The lines create_pdf prints itself, in order, for these options.
std::vector<std::string> own_lines(const std::string& folder, const std::string& output,
                                   const test::RunOptions& o) {
  std::vector<std::string> v = {"選択されたフォルダ: " + folder};
  if (o.exist_w_e_file) v.push_back("OfficeファイルをPDFに変換するため、一時フォルダへコピーしています。");
  v.push_back("すべてのPDFファイルは正常に読み込めます。");
  v.push_back("フォルダー構造を解析しています。");
  if (o.tebrix_format) v.push_back("Tebrix向けにしおり名を調整しています。");
  v.push_back("しおり順とページ位置を計算しています。");
  v.push_back("PDFファイルを結合しています。");
  if (o.resize_pdf) v.push_back("PDFページを" + o.resize_size + "サイズに変更しています。");
  if (o.add_pdf_page_numbers) v.push_back("結合PDFの各ページにページ番号を追加しています。");
  v.push_back("親しおりを追加しています。");
  v.push_back("結合前PDFが持つしおりを取得しています。");
  v.push_back("結合前PDFのしおりを子しおりとして追加しています。");
  if (o.tebrix_format) v.push_back("Tebrix向けにしおり名を最終調整しています。");
  if (o.add_page) v.push_back("しおり名に含まれるページ数を追記しています。");
  v.push_back("一時PDFを保存しています。");
  v.push_back("一時PDFを開き直しています。");
  v.push_back("しおりのクリック位置、ズーム倍率、展開階層を設定しています。");
  if (!o.keep_pdf_extension) v.push_back("しおり名の末尾にある.pdfを削除しています。");
  v.push_back("最終PDFを保存しています。");
  v.push_back("一時PDFを削除しています。");
  v.push_back("PDF作成が完了しました: " + output);
  return v;
}

// The printed lines that are create_pdf's own (the steps print more).
std::vector<std::string> only_known(const std::vector<std::string>& printed,
                                    const std::vector<std::string>& every_own_line) {
  std::set<std::string> known(every_own_line.begin(), every_own_line.end());
  std::vector<std::string> out;
  for (const auto& l : printed)
    if (known.count(l)) out.push_back(l);
  return out;
}

std::vector<std::string> all_own_lines(const std::string& folder, const std::string& output,
                                       const std::string& size) {
  test::RunOptions every;
  every.exist_w_e_file = every.resize_pdf = every.add_pdf_page_numbers = every.tebrix_format =
      every.add_page = true;
  every.resize_size = size;
  auto v = own_lines(folder, output, every);
  v.push_back("しおり名の末尾にある.pdfを削除しています。");
  return v;
}

}  // namespace

// End to end on the sample tree with the options combined in several ways;
// every result is read back with qpdf and poppler.
TEST(CreatePdf, OptionCombinations) {
  struct Case {
    const char* name;
    test::RunOptions o;
  };
  std::vector<Case> cases;
  {
    Case c{"defaults", {}};
    cases.push_back(c);
  }
  {
    Case c{"page counts, keep .pdf, open level 2, standard save", {}};
    c.o.add_page = true;
    c.o.keep_pdf_extension = true;
    c.o.collapse_level = 2;
    c.o.save_options = {2, false};
    cases.push_back(c);
  }
  {
    Case c{"page counts, all open, A5, cleanup save", {}};
    c.o.add_page = true;
    c.o.expand_all = true;
    c.o.collapse_level = 3;
    c.o.resize_pdf = true;
    c.o.resize_size = "A5";
    c.o.save_options = {3, false};
    cases.push_back(c);
  }
  {
    Case c{"page numbers from 7, zoom ratios, base view, open level 3, compress", {}};
    c.o.add_pdf_page_numbers = true;
    c.o.page_number_options.start_number = 7;
    c.o.xratio = 0.5;
    c.o.yratio = 0.8;
    c.o.base_view_width_mm = 300;
    c.o.base_view_height_mm = 150;
    c.o.collapse_level = 3;
    c.o.save_options = {4, true};
    cases.push_back(c);
  }
  {
    Case c{"office copy (no office files)", {}};
    c.o.exist_w_e_file = true;
    cases.push_back(c);
  }

  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    std::string in = dir / "in";
    std::string out = dir / "out/result.pdf";
    test::make_sample_tree(in);
    fs::create_directories(dir / "out");
    test::PipelineSandbox sandbox;
    std::string printed;
    {
      CapturedOutput capture;
      test::run_create_pdf(in, out, k.o);
      printed = capture.text();
    }
    const test::RunOptions& o = k.o;

    // Printed lines of the driver, in order, and only those the options ask for.
    EXPECT_EQ(only_known(test::lines_of(printed), all_own_lines(in, out, o.resize_size)),
              own_lines(in, out, o));

    // Temporary files are gone; the output opens with the outline panel.
    EXPECT_FALSE(fs::exists(dir / "out/resulttemp.PDF"));
    EXPECT_FALSE(fs::exists(dir / "out/temp_folder"));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(test::page_mode(out), "/UseOutlines");
    int status = -1;
    test::run_program({"qpdf", "--check", out}, &status);
    EXPECT_EQ(status, 0);

    // Outline: titles, levels, pages, open state, landing points.
    std::vector<Mark> expected = sample_outline(o.add_page, o.keep_pdf_extension);
    std::vector<test::QpdfBookmark> marks = test::qpdf_bookmarks(out);
    ASSERT_EQ(marks.size(), expected.size());
    int open_level = o.expand_all ? 99 : o.collapse_level;
    engine::Document result = engine::Document::open(out);
    EXPECT_EQ(result.page_count(), 6);
    PositionZooms zooms;
    {
      CapturedOutput quiet;
      zooms = get_Po_Zs(result, o.xratio, o.yratio, o.base_view_width_mm, o.base_view_height_mm);
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
      SCOPED_TRACE(expected[i].title);
      EXPECT_EQ(marks[i].level, expected[i].level);
      EXPECT_EQ(marks[i].title, expected[i].title);
      EXPECT_EQ(marks[i].page, expected[i].page);
      ASSERT_TRUE(marks[i].kind.has_value());
      EXPECT_EQ(*marks[i].kind, "/XYZ");
      ASSERT_EQ(marks[i].numbers.size(), 3u);
      EXPECT_NEAR(marks[i].numbers[2], zooms.at(expected[i].page).zoom, 1e-3);
      bool has_kids = i + 1 < marks.size() && marks[i + 1].level > marks[i].level;
      if (has_kids) {
        ASSERT_TRUE(marks[i].count.has_value());
        EXPECT_EQ(*marks[i].count > 0, marks[i].level < open_level);
      }
      if (marks[i].color) {
        EXPECT_EQ(*marks[i].color, (std::vector<double>{0, 0, 0}));
      }
    }

    // Page finishing options.
    if (o.resize_pdf) {
      for (const auto& geo : engine::all_page_geometry(result)) {
        std::set<long> wh = {std::lround(geo.width()), std::lround(geo.height())};
        EXPECT_EQ(wh, (std::set<long>{420, 595}));
      }
    }
    if (o.add_pdf_page_numbers) {
      EXPECT_NE(test::page_text(out, 1).find("7"), std::string::npos);
      EXPECT_NE(test::page_text(out, 6).find("12"), std::string::npos);
    }
    EXPECT_NE(test::page_text(out, 4).find("Page 1"), std::string::npos);  // 02_notes starts at 4
    if (o.exist_w_e_file) {
      ASSERT_EQ(sandbox.asked.size(), 1u);
      EXPECT_EQ(sandbox.asked[0], (dir / "out/temp_folder") + "を削除します。\nよろしいですか。");
    } else {
      EXPECT_TRUE(sandbox.asked.empty());
    }
  }
}

// The Tebrix rules rename the table before the merge and the titles after
// the child step; the colours follow the final names ("打_" dark red,
// other file titles dark blue, folders black) and survive the ".pdf"
// removal that comes after them.
TEST(CreatePdf, TebrixNamesAndColours) {
  struct Case {
    bool keep;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {true, {"提出書類", "打_報告書.pdf", "本文.pdf"}},
      {false, {"提出書類", "打_報告書", "本文"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keep);
    TempDir dir;
    test::make_pdf(dir / "in/01-提出書類/0001-【鑑】報告書.pdf", 1);
    test::make_pdf(dir / "in/01-提出書類/0002-【本文】本文.pdf", 2);
    test::PipelineSandbox sandbox;
    test::RunOptions o;
    o.tebrix_format = true;
    o.keep_pdf_extension = k.keep;
    {
      CapturedOutput quiet;
      test::run_create_pdf(dir / "in", dir / "out.pdf", o);
    }
    auto marks = test::qpdf_bookmarks(dir / "out.pdf");
    ASSERT_EQ(marks.size(), 3u);
    const std::vector<std::vector<double>> colours = {{0, 0, 0}, {0.7, 0, 0}, {0, 0, 0.7}};
    const std::vector<int> pages = {1, 1, 2};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(marks[i].title, k.titles[i]);
      EXPECT_EQ(marks[i].page, pages[i]);
      ASSERT_TRUE(marks[i].color.has_value()) << i;
      ASSERT_EQ(marks[i].color->size(), 3u);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR((*marks[i].color)[c], colours[i][c], 1e-4) << i;
    }
  }
}

// Problem PDFs are printed and shown, and the run goes on without them; a
// Quit at that question ends the run before the table is built.
TEST(CreatePdf, ProblemPdfsAreShownAndTheRunGoesOn) {
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "continue");
    TempDir dir;
    std::string in = dir / "in";
    test::make_sample_tree(in);
    test::write_file(in + "/zz_empty.pdf", "");
    test::PipelineSandbox sandbox;
    if (quit) sandbox.answer = [](const std::string&) { throw QuitStop{}; };
    std::string expected_text = "問題のあるPDFファイル一覧:\n - " + in +
                                "/zz_empty.pdf -> File size is 0\n"
                                "問題のあるファイルを削除してから、やり直してください。";
    CapturedOutput capture;
    bool stopped = false;
    try {
      test::run_create_pdf(in, dir / "out.pdf", {});
    } catch (const QuitStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, quit);
    ASSERT_EQ(sandbox.asked.size(), 1u);
    EXPECT_EQ(sandbox.asked[0], expected_text);
    EXPECT_NE(capture.text().find(expected_text + "\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("すべてのPDFファイルは正常に読み込めます。"), std::string::npos);
    EXPECT_EQ(capture.text().find("フォルダー構造を解析しています。") != std::string::npos, !quit);
    EXPECT_EQ(fs::exists(dir / "out.pdf"), !quit);
    if (!quit) {
      EXPECT_EQ(engine::Document::open(dir / "out.pdf").page_count(), 6);
    }
  }
}

// Every file of the folder is in the result or named in a line: named pipes,
// devices and sockets under PDF names and a file that needs a password are
// listed by the check and shown before the run goes on, and the run neither
// waits on nor reads them; a file that loses some of its pages says so and
// the bookmarks after it still point at their own pages.
TEST(CreatePdf, FilesThatCannotBeReadAreListedAndTheRestMerged) {
  TempDir dir;
  std::string in = dir / "in";
  test::make_sample_tree(in);
  std::vector<std::string> odd = test::make_blocking_inputs(in);
  test::make_pdf(dir / "three.pdf", 3);
  ASSERT_TRUE(test::encrypt_pdf(dir / "three.pdf", in + "/05_locked.pdf", "secret", "owner"));
  ASSERT_TRUE(test::encrypt_pdf(dir / "three.pdf", in + "/06_owner.pdf", "", "owner"));
  // Two of its three kids are pages, the third a missing object.
  test::write_raw_pdf(in + "/07_partial.pdf",
                      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 300] >>"},
                       {3, "<< /Type /Page /Parent 2 0 R >>"},
                       {4, "<< /Type /Page /Parent 2 0 R >>"}});
  test::make_pdf(in + "/08_last.pdf", 1);

  const std::string out = dir / "out.pdf";
  std::optional<std::string> report = test::output_of_child([&] {
    test::PipelineSandbox sandbox;
    CapturedOutput capture;
    test::run_create_pdf(in, out, {});
    std::string asked;
    for (const std::string& a : sandbox.asked) asked += a + "\n=====\n";
    return asked + capture.text();
  });
  ASSERT_TRUE(report) << "the run did not come back";
  const std::string& text = *report;
  std::size_t end = text.find("\n=====\n");
  ASSERT_NE(end, std::string::npos) << "no question asked:\n" << text;
  std::string shown = text.substr(0, end);
  std::string printed = text.substr(end + 7);
  EXPECT_EQ(printed.find("\n=====\n"), std::string::npos) << "one question only";

  // The question: the heading, one line per problem file in the folder's
  // listing order, the closing sentence; printed the same way.
  std::vector<std::string> lines = test::lines_of(shown);
  ASSERT_EQ(lines.size(), odd.size() + 3) << shown;
  EXPECT_EQ(lines.front(), "問題のあるPDFファイル一覧:");
  EXPECT_EQ(lines.back(), "問題のあるファイルを削除してから、やり直してください。");
  std::set<std::string> problems(lines.begin() + 1, lines.end() - 1);
  std::set<std::string> want = {" - " + in + "/05_locked.pdf -> Password required"};
  for (const std::string& name : odd) want.insert(" - " + in + "/" + name + " -> Not a file");
  EXPECT_EQ(problems, want);
  EXPECT_NE(printed.find(shown + "\n"), std::string::npos);
  EXPECT_NE(printed.find("\u26A0\uFE0F エラー: " + in + "/05_locked.pdf の読み込みに失敗しました → "),
            std::string::npos) << printed;
  EXPECT_NE(printed.find("\u26A0\uFE0F エラー: " + in + "/07_partial.pdf の一部のページを読み込めませんでした → "
                         "1 of 3 pages could not be read"),
            std::string::npos) << printed;
  for (const std::string& name : odd)
    EXPECT_NE(printed.find("\u26A0\uFE0F スキップ: " + in + "/" + name), std::string::npos) << name;
  EXPECT_NE(printed.find("PDF作成が完了しました: " + out + "\n"), std::string::npos) << printed;

  // The good files, the owner-password file and what the partial file has.
  EXPECT_EQ(test::run_program({"qpdf", "--show-npages", out}), "12\n");
  std::vector<std::pair<std::string, int>> files;
  for (const test::QpdfBookmark& m : test::qpdf_bookmarks(out))
    if (m.level == 1) files.emplace_back(m.title, m.page);
  EXPECT_EQ(files, (std::vector<std::pair<std::string, int>>{
                       {"01_計画", 1}, {"02_notes", 4}, {"06_owner", 7}, {"07_partial", 10}, {"08_last", 12}}));
  EXPECT_NE(test::page_text(out, 12).find("Page 1"), std::string::npos);
}

// A folder without a usable PDF ends the run at the temporary save.
TEST(CreatePdf, NoPagesToSave) {
  TempDir dir;
  test::write_file(dir / "in/broken.pdf", "not a pdf at all");
  fs::create_directories(dir / "in/empty");
  test::PipelineSandbox sandbox;
  CapturedOutput capture;
  try {
    test::run_create_pdf(dir / "in", dir / "out.pdf", {});
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "cannot save with zero pages");
  }
  EXPECT_EQ(sandbox.asked.size(), 1u);  // the broken file was shown first
  EXPECT_NE(capture.text().find("一時PDFを保存しています。\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "outtemp.PDF"));
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

namespace {

// A path that the operating system refuses to open for writing for lack of
// permission, also for root; empty when none can be had.
std::string refused_path(const TempDir& dir) {
  if (::geteuid() != 0) {
    test::write_file(dir / "locked.pdf", "%PDF-1.4\n");
    ::chmod((dir / "locked.pdf").c_str(), 0444);
    return dir / "locked.pdf";
  }
  const char* sys = "/sys/devices/system/cpu/online";
  int fd = ::open(sys, O_RDWR);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return errno == EACCES ? sys : "";
}

std::string cause_of(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::system_error& cause) {
    return cause.code().message();
  } catch (...) {
    return "other cause";
  }
  return "";
}

}  // namespace

// The two texts of the output test, and the cases that pass it.
TEST(EnsureOutputFileWritable, RefusalsAndPasses) {
  TempDir dir;
  EXPECT_NO_THROW(ensure_output_file_writable(dir / "missing.pdf"));
  EXPECT_FALSE(fs::exists(dir / "missing.pdf"));  // nothing created

  test::write_file(dir / "present.pdf", "keep me");
  EXPECT_NO_THROW(ensure_output_file_writable(dir / "present.pdf"));
  EXPECT_EQ(test::read_file(dir / "present.pdf"), "keep me");  // not truncated

  fs::create_directories(dir / "folder.pdf");
  try {
    ensure_output_file_writable(dir / "folder.pdf");
    FAIL() << "a folder passed";
  } catch (const PermissionError&) {
    FAIL() << "a folder is no permission problem here";
  } catch (const OsError& e) {
    EXPECT_EQ(std::string(e.what()),
              "出力先PDFファイルを上書きできるか確認できませんでした。\n"
              "PDFビューアなどで開いていないか確認してください。\n"
              "対象ファイル: " + (dir / "folder.pdf") + "\n詳細: ファイルではなくフォルダです");
    EXPECT_EQ(cause_of(e), std::strerror(EISDIR));
  }

  std::string refused = refused_path(dir);
  if (refused.empty()) GTEST_SKIP() << "no path refused for writing here";
  try {
    ensure_output_file_writable(refused);
    FAIL() << "a refused path passed";
  } catch (const PermissionError& e) {
    EXPECT_EQ(std::string(e.what()),
              "出力先PDFファイルが使用中のため上書きできません。\n"
              "PDFビューアなどで開いている場合は閉じてから、もう一度実行してください。\n"
              "対象ファイル: " + refused);
    EXPECT_EQ(cause_of(e), std::strerror(EACCES));
  }
}

// An output that cannot be written stops the run at the first test, before
// anything is checked or copied; one that turns unwritable during the run
// stops it at the second test, with the temporary PDF left beside it. The
// next run writes over that leftover and removes it.
TEST(CreatePdf, UnwritableOutputAtEitherTest) {
  TempDir dir;
  std::string in = dir / "in";
  test::make_sample_tree(in);
  {
    std::string refused = refused_path(dir);
    if (!refused.empty()) {
      test::PipelineSandbox sandbox;
      bool validated = false;
      components().pdf_validation.find_invalid_pdfs_with_errors = [&](const std::string&) {
        validated = true;
        return InvalidPdfList{};
      };
      CapturedOutput capture;
      EXPECT_THROW(test::run_create_pdf(in, refused, {}), PermissionError);
      EXPECT_EQ(capture.text(), "選択されたフォルダ: " + in + "\n");
      EXPECT_FALSE(validated);
    }
  }
  std::string out = dir / "out.pdf";
  std::string temp = dir / "outtemp.PDF";
  {
    test::PipelineSandbox sandbox;
    auto real = components().bookmark_cleanup.remove_pdf_extension_from_bookmarks;
    components().bookmark_cleanup.remove_pdf_extension_from_bookmarks =
        [&](engine::Document doc, int collapse) {
          fs::create_directories(out);  // something now stands in the way
          return real(std::move(doc), collapse);
        };
    CapturedOutput capture;
    EXPECT_THROW(test::run_create_pdf(in, out, {}), OsError);
    EXPECT_NE(capture.text().find("最終PDFを保存しています。\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("一時PDFを削除しています。"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(temp));
  }
  fs::remove(out);
  {
    test::PipelineSandbox sandbox;
    CapturedOutput capture;
    test::run_create_pdf(in, out, {});
  }
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(dir / "outtemp(1).PDF"));
}

// A file of the user's that bears the temporary PDF's name is neither
// overwritten nor deleted; the run uses a free name beside it.
TEST(CreatePdf, UsersFileAtTheTemporaryNameIsKept) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::write_file(dir / "outtemp.PDF", "the user's own file");
  std::vector<std::string> used;
  test::PipelineSandbox sandbox;
  auto real = components().bookmark_links.set_newtoc;
  components().bookmark_links.set_newtoc = [&](engine::Document doc, double x, double y, int c,
                                               int w, int h, bool t) {
    used.push_back(doc.path());
    return real(std::move(doc), x, y, c, w, h, t);
  };
  {
    CapturedOutput quiet;
    test::run_create_pdf(dir / "in", dir / "out.pdf", {});
  }
  EXPECT_EQ(test::read_file(dir / "outtemp.PDF"), "the user's own file");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0], dir / "outtemp(1).PDF");
  EXPECT_FALSE(fs::exists(dir / "outtemp(1).PDF"));
  EXPECT_TRUE(fs::exists(dir / "out.pdf"));
}

TEST(CreatePdf, TemporaryPathAndProblemText) {
  struct Case {
    std::string output, temp;
  };
  const std::vector<Case> cases = {
      {"/nowhere/result.pdf", "/nowhere/resulttemp.PDF"},
      {"/nowhere/報告書.pdf", "/nowhere/報告書temp.PDF"},
      {"/nowhere/結果ファイル", "/nowhere/結果temp.PDF"},  // the last four characters, not bytes
      {"/nowhere/x.PDFX", "/nowhere/x.temp.PDF"},
      {"a.pd", "temp.PDF"},
      {"ab", "temp.PDF"},
  };
  for (const Case& k : cases) EXPECT_EQ(temp_output_path_for(k.output), k.temp) << k.output;

  EXPECT_EQ(invalid_pdf_text({{"/a/x.pdf", "File size is 0"}}),
            "問題のあるPDFファイル一覧:\n - /a/x.pdf -> File size is 0\n"
            "問題のあるファイルを削除してから、やり直してください。");
  EXPECT_EQ(invalid_pdf_text({{"p1", "Not a file"}, {"p2", "FileDataError: bad"}}),
            "問題のあるPDFファイル一覧:\n - p1 -> Not a file\n - p2 -> FileDataError: bad\n"
            "問題のあるファイルを削除してから、やり直してください。");
  // A Shift_JIS name (検査.pdf) is shown as text, in the path and where the
  // engine's message repeats it.
  const std::string sjis = "/a/\x8C\x9F\x8D\xB8.pdf";
  EXPECT_EQ(invalid_pdf_text({{sjis, "Other error: cannot open " + sjis + ": x"}}),
            "問題のあるPDFファイル一覧:\n - /a/検査.pdf -> Other error: cannot open /a/検査.pdf: x\n"
            "問題のあるファイルを削除してから、やり直してください。");
}

// A page the resize cannot redraw ends the run with a text that names the
// file it came from and its page there, not its place in the merged
// document.
TEST(CreatePdf, APageTheResizeCannotDrawIsNamedByItsFile) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::PipelineSandbox sandbox;
  // The merged document's third page is the first page of 01_計画/b.pdf.
  components().pdf_resize.resize_doc_auto_orientation = [](engine::Document, const std::string&,
                                                           const ScratchPlan&) -> engine::Document {
    throw ResizePageError(2, "cannot draw");
  };
  test::RunOptions o;
  o.resize_pdf = true;
  CapturedOutput capture;
  try {
    test::run_create_pdf(dir / "in", dir / "out.pdf", o);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()),
              (dir / "in/01_計画/b.pdf") + " の 1 ページ目のサイズを変更できませんでした → cannot draw");
  }
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}
