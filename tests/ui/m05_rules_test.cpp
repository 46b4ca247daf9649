// Rules of the options window that need no display: window fitting and
// centring, DPI and its status text, spin box texts, Unicode trimming, the
// progress fragments, the language table and the path lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/fixtures.h"
#include "ui/m05select_folder.h"

using namespace brevant;
namespace fs = std::filesystem;

namespace {

// Checks the window's calculations and lookups by giving plain functions fixed inputs and
// comparing the results, mostly from tables with one row per rule or edge case. Sizes, DPI, spin
// box texts, progress steps and translations need nothing but their arguments or the built-in
// table. The path tests also depend on the file system and the process environment, so their
// fixture builds folder trees in a temporary directory and clears the two toolkit variables before
// each test.
TEST(WindowFitting, ExampleScreens) {
  struct Case {
    int sw, sh;
    double scale;
    int requested;
    int width, content, height, x, y;
  } cases[] = {
      {1920, 1080, 1.0, 700, 900, 880, 712, 510, 184},
      {1366, 768, 1.0, 900, 900, 880, 698, 233, 35},
      {800, 600, 1.0, 400, 860, 860, 560, 0, 20},
      {1920, 1080, 1.5, 1200, 1350, 1320, 975, 285, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    // Row one: the requested 700 gives a height of 712, centred at (1920-900)/2 = 510 and
    // (1080-712)/2 = 184. Row two is limited by the screen: 768-70 = 698. In row three the least
    // size wins, 860 by 560 on 800 by 600, and x would be -30 but becomes 0. Row four scales the
    // margin, 1080-105 = 975, and y drops the half of 52.5.
    WindowFit f = fit_window(c.sw, c.sh, c.scale, c.requested);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.content_width, c.content);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(center_position(c.sw, c.sh, f.width, f.height), std::make_pair(c.x, c.y));
    EXPECT_LE(f.min_width, f.width);
    EXPECT_LE(f.min_height, f.height);
  }
  // Content that asks for little never goes below the least height.
  EXPECT_EQ(fit_window(1920, 1080, 1.0, 10).height, 560);
  EXPECT_EQ(fit_window(1920, 1080, 1.0, 10).min_height, 560);
  EXPECT_EQ(fit_window(800, 600, 1.0, 400).min_width, 860);
}

TEST(Dpi, MeasurementsFallThroughInOrder) {
  struct Case {
    DpiSources s;
    int dpi;
  } cases[] = {
      {{120, true, 1920, 508, 4.0 / 3}, 120},  // the desktop's DPI first
      {{0, true, 1920, 508, 2.0}, 96},         // then the screen's pixels per inch
      {{0, true, 2880, 508, 4.0 / 3}, 144},
      {{0, false, 1920, 508, 2.0}, 144},       // no window: straight to the scaling
      {{0, true, 1920, 0, 1.6667}, 120},       // no size in mm: the scaling
      {{0, true, 0, 508, 1.3333333}, 96},      // zero pixels per inch: the scaling
      {{100.5, true, 0, 0, 1.0}, 100},         // ties to even
  };
  // Pixels per inch come from the width in pixels and millimetres: 1920 / 508 * 25.4 = 96. The
  // scaling counts pixels per point, so it is multiplied by 72: 2.0 gives 144. Row two offers both
  // and must give 96, which proves the order.
  for (const auto& c : cases) EXPECT_EQ(dpi_from_sources(c.s), c.dpi);
}

TEST(Dpi, StatusText) {
  struct Case {
    int dpi;
    const char* text;
  } cases[] = {{96, "96 DPI / 100%"},  {120, "120 DPI / 125%"}, {144, "144 DPI / 150%"},
               {108, "108 DPI / 112%"}, {132, "132 DPI / 138%"}, {72, "72 DPI / 75%"},
               {0, "1 DPI / 1%"}};
  for (const auto& c : cases) {
    // The percentage is the DPI over 96, with ties going to the even number: 108 is 112.5 % and
    // shows 112, 132 is 137.5 % and shows 138. A DPI of 0 is raised to 1 before the division.
    auto [dpi, text] = format_dpi_status(c.dpi);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(dpi, std::max(1, c.dpi));
  }
}

TEST(SpinboxText, TypedTextsBecomeCanonical) {
  struct Case {
    const char* typed;
    double lo, hi;
    bool integer;
    const char* shown;
  } cases[] = {
      {"", 0.05, 1.0, false, "0.05"},
      {"", 1, 9999, true, "1"},
      {"", 0, 1000, true, "0"},
      {"12000", 1, 9999, true, "9999"},
      {"0", 1, 9999, true, "1"},
      {"2.5", 1, 300, true, "2"},
      {"3.5", 1, 300, true, "4"},
      {"1e2", 1, 300, true, "100"},
      {" 7 ", 1, 300, true, "7"},
      {"1_000", 0, 1000, true, "1000"},
      {"１２", 1, 300, true, "12"},           // full-width digits
      {"\u3000３\u3000", 1, 300, true, "3"},  // ideographic spaces around
      {"1.5", 0.05, 1.0, false, "1.00"},
      {"0.333", 0.05, 1.0, false, "0.33"},
      {"0.2", 0.05, 1.0, false, "0.20"},
      {"0.125", 0.05, 1.0, false, "0.12"},  // the double below 0.125 is exact: tie to even
      {"0.33", 0.05, 1.0, false, "0.33"},   // not snapped to the step
      {"nan", 1, 9999, true, "9999"},
      {"inf", 0.05, 1.0, false, "1.00"},
      {"-Infinity", 1, 9999, true, "1"},
      {"+5", 1, 10, true, "5"},
      {"-5", 0, 1000, true, "0"},
      {".5e1", 1, 10, true, "5"},
      {"5.", 1, 10, true, "5"},
      {"0x10", 1, 9999, true, "1"},
      {"abc", 1, 9999, true, "1"},
      {"1__0", 1, 9999, true, "1"},
      {"_1", 1, 9999, true, "1"},
      {"1_", 1, 9999, true, "1"},
      {"1e", 1, 9999, true, "1"},
      {"１．５", 0.05, 1.0, false, "0.05"},  // a full-width point is no number
      {"1 2", 1, 9999, true, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Text that is no number gives the lower limit, a number outside the range the nearer limit.
    // Whole-number fields round ties to even, so 2.5 becomes 2 and 3.5 becomes 4; the others show
    // two decimals. NaN compares with nothing and ends at the upper limit. A single underscore
    // between digits is accepted, as in 1_000, but not a doubled, leading or trailing one.
    EXPECT_EQ(normalize_spinbox_text(c.typed, c.lo, c.hi, c.integer), c.shown);
  }
  EXPECT_TRUE(std::isnan(*parse_spinbox_number("NaN")));
  EXPECT_FALSE(parse_spinbox_number("").has_value());
  // Underscores are allowed between the digits of the exponent too, so this reads as 1e10.
  EXPECT_DOUBLE_EQ(*parse_spinbox_number("1e1_0"), 1e10);
}

TEST(ProgressText, TrimmingAndLinesFollowUnicode) {
  EXPECT_EQ(trim_unicode_space("\u3000\u00a0 abc \n"), "abc");
  EXPECT_EQ(trim_unicode_space(" \n\t"), "");
  // A carriage return with its line feed counts as one break, not two. The literal is split before
  // "f" because f is a hex digit and would otherwise become part of the \x1c escape.
  EXPECT_EQ(split_unicode_lines("a\nb\r\nc\rd\u2028e\x1c" "f"),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(split_unicode_lines("one"), (std::vector<std::string>{"one"}));
}

TEST(ProgressText, FirstMatchingStepInListOrder) {
  struct Case {
    const char* text;
    int step;
  } cases[] = {
      {"選択されたフォルダ: /data", -1},
      {"すべてのPDFファイルは正常に読み込めます。", 0},
      {"問題のあるPDFファイル一覧:\nx.pdf", 0},
      {"フォルダー構造を解析しています。", 1},
      {"しおり順とページ位置を計算しています。", 1},
      {"\u3000" "3 のPDFファイルを結合しています。", 2},
      {"PDFページをA4サイズに変更しています。", 3},
      {"結合PDFの各ページにページ番号を追加しています。", 3},
      {"親しおりを追加しています。", 4},
      {"結合前PDFが持つしおりを取得しています。", -1},
      {"一時PDFを保存しています。", 5},
      {"PDF作成が完了しました: /out.pdf", 5},
      // earlier step wins over a later one in the same text
      {"最終PDF と しおり順", 1},
  };
  // The result is the index of the step, or -1 when no fragment occurs. The last row holds
  // fragments of steps 5 and 1; the step listed first wins, wherever its fragment stands in the
  // text.
  for (const auto& c : cases) EXPECT_EQ(match_progress_step(c.text), c.step) << c.text;
}

TEST(LanguageTable, SameKeysInBothLanguagesAndFixedTexts) {
  const auto& t = translations();
  ASSERT_EQ(t.size(), 2u);
  const TextMap& en = t.at("en");
  const TextMap& ja = t.at("ja");
  ASSERT_EQ(en.size(), 56u);
  ASSERT_EQ(ja.size(), 56u);
  // Both tables are walked by position, so they must agree in order as well as in keys. Comparing
  // index() makes sure that an entry holds the same kind of value in both, text in one and labels
  // in the other being a mismatch.
  for (size_t i = 0; i < en.size(); ++i) {
    EXPECT_EQ(en[i].first, ja[i].first);
    EXPECT_EQ(en[i].second.index(), ja[i].second.index()) << en[i].first;
  }
  // Works for entries that hold plain text; std::get throws for one of another kind, such as
  // save_modes.
  auto text = [&](const TextMap& m, const std::string& key) {
    for (const auto& [k, v] : m)
      if (k == key) return std::get<std::string>(v);
    return std::string("<missing>");
  };
  for (const char* same : {"title", "window_title", "default_output"})
    EXPECT_EQ(text(en, same), text(ja, same)) << same;
  EXPECT_EQ(text(en, "window_title"), "Brevant - Built with C++ by Halvornix");
  for (const TextMap* m : {&en, &ja}) {
    EXPECT_EQ(text(*m, "progress_started").back(), '\n');
    const std::string msg = text(*m, "completion_exit_message");
    EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1);
    const std::string notice = text(*m, "notice");
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 5);  // six lines
  }
  EXPECT_EQ(text(ja, "create_short"), "作成");
  EXPECT_EQ(text(en, "create"), "Create PDF");
  EXPECT_EQ(text(ja, "add_pdf_page_numbers"), "結合PDFの各ページにページ番号を追加");
  // The entry is reached by its position, so adding or moving a key before it shifts the number 34
  // here.
  const auto& modes = std::get<SaveModeLabels>(en[34].second);
  EXPECT_EQ(en[34].first, "save_modes");
  EXPECT_EQ(modes, (SaveModeLabels{{"fast", "Fast"}, {"standard", "Standard"},
                                   {"cleanup", "Cleanup"}, {"compress", "Compress"}}));
}

// Gives each test its own folder tree and an environment in which neither toolkit variable is set,
// so that values from the machine running the tests cannot decide a lookup.
class PathLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    tcl_library_.emplace("TCL_LIBRARY", nullptr);
    tk_library_.emplace("TK_LIBRARY", nullptr);
  }
  void TearDown() override {
    tk_library_.reset();
    tcl_library_.reset();
  }
  // A root whose tcl/init.tcl and tk/tk.tcl exist as asked.
  std::string root(const std::string& rel, bool tcl, bool tk) {
    fs::path r = tmp_.path() / rel;
    // Both folders are made in any case. A root lacking a script therefore differs only in that
    // script, which shows that the lookup tests for the scripts and not just for the folders.
    fs::create_directories(r / "tcl");
    fs::create_directories(r / "tk");
    if (tcl) test::write_file((r / "tcl" / "init.tcl").string(), "");
    if (tk) fs::create_directories(r / "tk" / "tk.tcl");  // a folder passes too
    return r.string();
  }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A marker in place of null keeps an unset variable apart from one set to an empty string.
    return v ? v : "<unset>";
  }
  test::TempDir tmp_;
  // Optional, because the guards are created in SetUp and dropped in TearDown, the later one
  // first.
  std::optional<test::EnvVar> tcl_library_, tk_library_;
};

TEST_F(PathLookup, ToolkitFoldersFromTheFirstRootThatHoldsBoth) {
  std::string prog = root("prog", true, false);  // tk.tcl missing: skipped
  std::string mod = (tmp_.path() / "mod").string();
  fs::create_directories(mod);
  root("mod/Vovaduzi2.dist", true, true);
  root("mod/Brevant.dist", true, true);
  // The program folder has only one of the two scripts, so not even its tcl folder is used. Both
  // .dist folders qualify, and the one tried first supplies both variables.
  configure_tcl_tk_paths_in(prog, mod);
  EXPECT_EQ(env("TCL_LIBRARY"), mod + "/Vovaduzi2.dist/tcl");
  EXPECT_EQ(env("TK_LIBRARY"), mod + "/Vovaduzi2.dist/tk");
}

TEST_F(PathLookup, ExistingVariablesAreKeptEachOnItsOwn) {
  std::string prog = root("prog", true, true);
  setenv("TCL_LIBRARY", "/kept/tcl", 1);
  // One variable is already set and the other is not: the first keeps its value, and the second is
  // still filled in from the root.
  configure_tcl_tk_paths_in(prog, prog);
  EXPECT_EQ(env("TCL_LIBRARY"), "/kept/tcl");
  EXPECT_EQ(env("TK_LIBRARY"), prog + "/tk");
  setenv("TK_LIBRARY", "/kept/tk", 1);
  configure_tcl_tk_paths_in(prog, prog);
  EXPECT_EQ(env("TK_LIBRARY"), "/kept/tk");
}

TEST_F(PathLookup, NoRootQualifies) {
  std::string prog = root("prog", false, true);
  // The program folder holds only the Tk script and the module folder does not exist. Neither
  // variable may be set from half a root.
  configure_tcl_tk_paths_in(prog, (tmp_.path() / "nowhere").string());
  EXPECT_EQ(env("TCL_LIBRARY"), "<unset>");
  EXPECT_EQ(env("TK_LIBRARY"), "<unset>");
}

TEST_F(PathLookup, ResourceOrder) {
  fs::path prog = tmp_.path() / "p", mod = tmp_.path() / "m";
  for (const auto& d : {prog / "assets" / "icons", mod / "assets" / "icons"}) fs::create_directories(d);
  const std::string name = "smallicon_v2.png";
  EXPECT_FALSE(find_resource_path_in(name, prog.string(), mod.string()).has_value());
  // The file is added from the least preferred place to the most preferred: module icons, module
  // folder, program icons, program folder. Earlier copies stay, so each new result shows that the
  // place just filled comes before those already holding the file.
  test::write_file((mod / "assets/icons" / name).string(), "x");
  EXPECT_EQ(*find_resource_path_in(name, prog.string(), mod.string()),
            (mod / "assets/icons" / name).string());
  test::write_file((mod / name).string(), "x");
  EXPECT_EQ(*find_resource_path_in(name, prog.string(), mod.string()), (mod / name).string());
  test::write_file((prog / "assets/icons" / name).string(), "x");
  EXPECT_EQ(*find_resource_path_in(name, prog.string(), mod.string()),
            (prog / "assets/icons" / name).string());
  test::write_file((prog / name).string(), "x");
  EXPECT_EQ(*find_resource_path_in(name, prog.string(), mod.string()), (prog / name).string());
}

}  // namespace
