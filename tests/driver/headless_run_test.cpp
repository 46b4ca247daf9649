// The headless driver (brevant_pipeline_bench run): its flags give the run
// that the same options give in the window, it prints the run's lines, and
// its exit status and standard error tell how the run ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline_support.h"
#include "platform/console.h"
#include "ui/m06finish_message.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome run_driver(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string err = dir / "stderr.txt";
  std::vector<std::string> argv = {"sh", "-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", err,
                                   PIPELINE_BENCH, "run"};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome o;
  o.out = test::run_program(argv, &o.status);
  o.err = test::read_file(err);
  return o;
}

std::vector<std::string> with(std::vector<std::string> flags, const std::vector<std::string>& more) {
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

}  // namespace

// Each case runs the driver and create_pdf itself with the options the
// flags stand for; the two saved files must be the same bytes.
TEST(HeadlessRun, FlagsGiveTheRunOfTheSameOptions) {
  struct Case {
    std::vector<std::string> flags;
    test::RunOptions o;
  };
  std::vector<Case> cases;
  cases.push_back({{}, {}});
  {
    Case c{{"--page-counts", "--keep-pdf", "--open-level", "2", "--save", "standard"}, {}};
    c.o.add_page = c.o.keep_pdf_extension = true;
    c.o.collapse_level = 2;
    c.o.save_options = {2, false};
    cases.push_back(c);
  }
  {
    Case c{{"--expand-all", "--open-level", "3", "--resize", "B5", "--tebrix", "--save",
            "cleanup"},
           {}};
    c.o.expand_all = c.o.tebrix_format = c.o.resize_pdf = true;
    c.o.collapse_level = 3;
    c.o.resize_size = "B5";
    c.o.save_options = {3, false};
    cases.push_back(c);
  }
  {
    Case c{{"--page-numbers", "--page-start", "7", "--page-font-size", "40", "--page-margin-right",
            "10", "--page-margin-bottom", "5", "--page-font", "cour", "--page-color", "Blue",
            "--page-opacity", "0.333", "--zoom-x", "0.5", "--zoom-y", "1.75", "--save",
            "compress"},
           {}};
    c.o.add_pdf_page_numbers = true;
    PageNumberOptions& p = c.o.page_number_options;
    p.start_number = 7;
    p.font_size = 40;
    p.margin_right = 10;
    p.margin_bottom = 5;
    p.fontname = "cour";
    p.fill[0] = 0;
    p.fill[2] = 1;
    p.fill_opacity = 0.33;  // two decimals, as the window hands it over
    c.o.xratio = 0.5;
    c.o.yratio = 1.75;
    c.o.save_options = {4, true};
    cases.push_back(c);
  }
  {
    // The absolute view adjustment: ratios 1, the base view given (the
    // height keeps its start value).
    Case c{{"--base-width", "300", "--page-color", "Black", "--page-numbers"}, {}};
    c.o.base_view_width_mm = 300;
    c.o.add_pdf_page_numbers = true;
    c.o.page_number_options.fill[0] = 0;
    cases.push_back(c);
  }
  TempDir dir;
  test::make_sample_tree(dir / "in");
  for (const auto& c : cases) {
    std::string what;
    for (const auto& f : c.flags) what += f + " ";
    SCOPED_TRACE(what);
    fs::remove(dir / "cli.pdf");
    Outcome got = run_driver(dir, with({"--quiet"}, with(c.flags, {dir / "in", dir / "cli.pdf"})));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    {
      CapturedOutput quiet;
      test::run_create_pdf(dir / "in", dir / "lib.pdf", c.o);
    }
    EXPECT_EQ(test::read_file(dir / "cli.pdf"), test::read_file(dir / "lib.pdf"));
  }
}

TEST(HeadlessRun, PrintsTheRunAndContinuesAtEveryQuestion) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::write_file(dir / "in/04_broken.pdf", "");
  const std::string in = dir / "in", out = dir / "out.pdf";
  std::string lines;
  {
    test::PipelineSandbox sandbox;  // answers like Continue
    CapturedOutput captured;
    test::run_create_pdf(in, dir / "lib.pdf", {});
    lines = captured.text();
    ASSERT_EQ(sandbox.asked.size(), 1u);
  }
  Outcome got = run_driver(dir, {in, out});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  // The same lines, with the Continue button's line after the question
  // and the output's own name in the last one.
  std::size_t at = lines.find("フォルダー構造を解析しています。");
  ASSERT_NE(at, std::string::npos);
  lines.insert(at, std::string(m06finish_message::kContinueLine) + "\n");
  at = lines.rfind(dir / "lib.pdf");
  ASSERT_NE(at, std::string::npos);
  lines.replace(at, (dir / "lib.pdf").size(), out);
  EXPECT_EQ(got.out, lines);
  EXPECT_TRUE(fs::is_regular_file(out));
}

TEST(HeadlessRun, FailedRunAndBadCommandLinesExitWithTheirStatus) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  // A failed run: 1, with the error's text on standard error, quiet or not.
  std::string message;
  try {
    CapturedOutput quiet;
    test::run_create_pdf(dir / "missing", dir / "lib.pdf", {});
    ADD_FAILURE() << "the run did not fail";
  } catch (const std::exception& e) {
    message = e.what();
  }
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> args = {dir / "missing", dir / "out.pdf"};
    if (quiet) args.insert(args.begin(), "--quiet");
    Outcome got = run_driver(dir, args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, message + "\n");
    EXPECT_EQ(got.out.empty(), quiet);
  }

  const std::string in = dir / "in", out = dir / "out.pdf";
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus", in, out},
      {"--save", "slow", in, out},
      {"--resize", "Letter", in, out},
      {"--page-font", "Helvetica", in, out},
      {"--page-opacity", "2", in, out},
      {"--page-start", "0", in, out},
      {"--page-font-size", "2.5", in, out},
      {"--open-level", "many", in, out},
      {"--zoom-x", "1.5", "--base-height", "400", in, out},
      {in, out, "--open-level"},
      {in},
      {in, out, "extra"},
  };
  for (const auto& args : bad) {
    std::string what;
    for (const auto& a : args) what += a + " ";
    SCOPED_TRACE(what);
    Outcome got = run_driver(dir, args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("usage: "), std::string::npos) << got.err;
    EXPECT_FALSE(fs::exists(out));
  }
}
