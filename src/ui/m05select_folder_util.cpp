// Pure helpers of the options window: paths, DPI, window fitting, spin box
// texts, Unicode trimming, the language table and the progress fragments.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/startup_log.h"
#include "ui/m05select_folder.h"

namespace brevant {
namespace fs = std::filesystem;

// ---- paths -------------------------------------------------------------------

static std::optional<std::pair<std::string, std::string>>& root_override() {
  // One pair shared by the setter and both folder functions: first the program folder, then the
  // module folder. While it is empty, the real folders are worked out on each call.
  static std::optional<std::pair<std::string, std::string>> roots;
  return roots;
}

void set_resource_roots_for_tests(std::optional<std::pair<std::string, std::string>> roots) {
  root_override() = std::move(roots);
}

// The folder of the running executable, taken from the link in /proc, or the working directory
// when that link cannot be read.
std::string program_folder() {
  if (root_override()) return root_override()->first;
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for the one added below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fs::current_path().string();
  buf[n] = '\0';
  return fs::path(buf).parent_path().string();
}

// Prefers the folder fixed at build time, but only if it exists on this machine; otherwise the
// module folder is the program folder.
std::string module_folder() {
  if (root_override()) return root_override()->second;
#ifdef BREVANT_MODULE_DIR
  std::error_code ec;
  if (fs::is_directory(BREVANT_MODULE_DIR, ec)) return BREVANT_MODULE_DIR;
#endif
  return program_folder();
}

static bool path_exists(const fs::path& p) {
  // With an error code the check does not throw on a file system error; a path that cannot be
  // examined counts as missing.
  std::error_code ec;
  return fs::exists(p, ec);
}

// Takes the first root that holds both tcl/init.tcl and tk/tk.tcl, so the two script libraries
// come from the same place. Tcl and Tk read these variables while they initialise, so this has to
// run before the interpreter is set up.
void configure_tcl_tk_paths_in(const std::string& program, const std::string& module) {
  const fs::path roots[] = {program, module, fs::path(module) / "Vovaduzi2.dist",
                            fs::path(module) / "Brevant.dist"};
  for (const auto& root : roots) {
    fs::path tcl_dir = root / "tcl";
    fs::path tk_dir = root / "tk";
    if (!path_exists(tcl_dir / "init.tcl")) continue;
    if (!path_exists(tk_dir / "tk.tcl")) continue;
    // A value already in the environment wins, and each variable is checked by itself: with only
    // TCL_LIBRARY set, TK_LIBRARY is still filled in. If no root qualifies, the environment stays
    // untouched.
    if (!std::getenv("TCL_LIBRARY")) setenv("TCL_LIBRARY", tcl_dir.c_str(), 1);
    if (!std::getenv("TK_LIBRARY")) setenv("TK_LIBRARY", tk_dir.c_str(), 1);
    return;
  }
}

void configure_tcl_tk_paths() { configure_tcl_tk_paths_in(program_folder(), module_folder()); }

std::optional<std::string> find_resource_path_in(const std::string& filename,
                                                 const std::string& program,
                                                 const std::string& module) {
  // The program folder goes first, and in each folder the file itself comes before assets/icons,
  // so a copy beside the program hides one in the module folder.
  for (const fs::path& root : {fs::path(program), fs::path(module)}) {
    for (const fs::path& p : {root / filename, root / "assets" / "icons" / filename})
      if (path_exists(p)) return p.string();
  }
  return std::nullopt;
}

std::optional<std::string> find_resource_path(const std::string& filename) {
  return find_resource_path_in(filename, program_folder(), module_folder());
}

void debug_log(const std::string& message) { append_startup_log(message); }

// ---- DPI -----------------------------------------------------------------------

static int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// Tries the sources in order of trust and takes the first that does not round to 0. A source
// marked as absent by a zero is passed over.
int dpi_from_sources(const DpiSources& s) {
  // 1: the desktop's chosen DPI.
  if (s.xft_dpi > 0) {
    int v = round_even(s.xft_dpi);
    if (v != 0) return v;
  }
  // 2: the screen's pixels per inch, only with a window to ask about.
  if (s.have_window && s.screen_width_mm > 0) {
    // There are 25.4 millimetres to an inch: 1920 pixels over 508 mm give 96.
    int v = round_even(s.screen_width_px * 25.4 / s.screen_width_mm);
    if (v != 0) return v;
  }
  // 3: the toolkit's scaling.
  return round_even(s.tk_scaling * 72.0);
}

// Reads Xft.dpi from the resource string of the display. A missing string, a missing entry and a
// value that is not a number all give 0, which dpi_from_sources takes as absent.
static double read_xft_dpi(Display* dpy) {
  const char* rm = XResourceManagerString(dpy);
  if (!rm) return 0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(rm);
  if (!db) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  // The value points into the database, so it has to be converted before the database is
  // destroyed.
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    dpi = std::strtod(value.addr, nullptr);
  XrmDestroyDatabase(db);
  return dpi;
}

int get_window_dpi(tk::Interp& ip, const std::string& window) {
  DpiSources s;
  Tk_Window main = Tk_MainWindow(ip.raw());
  // Asking for the main window can leave an error message in the interpreter's result, which is
  // cleared here so that later calls do not see it.
  Tcl_ResetResult(ip.raw());
  Display* dpy = main ? Tk_Display(main) : nullptr;
  try {
    // Only the failure matters: the call throws when `window` does not exist, and the screen size
    // is then left out of the choice.
    ip.call({"winfo", "id", window});
    s.have_window = dpy != nullptr;
  } catch (const tk::TclError&) {
    s.have_window = false;
  }
  if (dpy) {
    s.xft_dpi = read_xft_dpi(dpy);
    int screen = Tk_ScreenNumber(main);
    s.screen_width_px = DisplayWidth(dpy, screen);
    s.screen_width_mm = DisplayWidthMM(dpy, screen);
  }
  // With neither an Xft value nor a window, the scaling is the one source left, so its error goes
  // to the caller. Otherwise it is just a fallback, and a baseline value will do.
  if (s.xft_dpi <= 0 && !s.have_window) {
    s.tk_scaling = ip.call_double({"tk", "scaling", "-displayof", window});
  } else {
    try {
      s.tk_scaling = ip.call_double({"tk", "scaling", "-displayof", window});
    } catch (const tk::TclError&) {
      s.tk_scaling = TK_SCALING_BASELINE;
    }
  }
  return dpi_from_sources(s);
}

int use_window_dpi(tk::Interp& ip, const std::string& window) {
  // At least 1, so that the scaling passed to Tk is above zero.
  int dpi = std::max(1, get_window_dpi(ip, window));
  // The toolkit keeps its scaling as the screen's size in whole millimetres,
  // so reading it back gives an approximation (2.0 reads 1.998): the exact
  // value is dpi / 72, and the callers keep the DPI itself.
  ip.call({"tk", "scaling", "-displayof", window, dpi / 72.0});
  return dpi;
}

std::pair<int, std::string> format_dpi_status(int dpi) {
  dpi = std::max(1, dpi);
  // WINDOWS_BASELINE_DPI counts as 100%, so one and a half times that value reads as 150%.
  int percent = round_even(static_cast<double>(dpi) / WINDOWS_BASELINE_DPI * 100.0);
  return {dpi, std::to_string(dpi) + " DPI / " + std::to_string(percent) + "%"};
}

// ---- window fitting -------------------------------------------------------------

WindowFit fit_window(int screen_width, int screen_height, double ui_scale, int requested_height) {
  auto px = [&](int v) { return _scaled_pixel(v, ui_scale); };
  // The size left on the screen after its margins, but not below the minimum window size; on a
  // very small screen the window may thus be larger than the screen.
  int available_width = std::max(px(MIN_WINDOW_WIDTH), screen_width - px(SCREEN_MARGIN_WIDTH));
  int available_height =
      std::max(px(MIN_WINDOW_HEIGHT), screen_height - px(SCREEN_MARGIN_HEIGHT));
  WindowFit f;
  f.width = std::min(px(WINDOW_WIDTH), available_width);
  f.content_width = std::min(px(CONTENT_MAX_WIDTH), f.width);
  int requested = requested_height + px(WINDOW_HEIGHT_PADDING);
  int largest = std::min(px(WINDOW_HEIGHT), available_height);
  // The upper limit is applied last, so it wins over both the requested and the minimum height.
  // The height asked for counts only between the two limits.
  f.height = std::min(std::max(px(MIN_WINDOW_HEIGHT), requested), largest);
  // A minimum above the chosen size would make Tk enlarge the window again, so both minimums are
  // capped by the size itself.
  f.min_width = std::min(px(MIN_WINDOW_WIDTH), f.width);
  f.min_height = std::min(px(MIN_WINDOW_HEIGHT), f.height);
  return f;
}

// A 800-pixel window on a 1920-pixel screen starts at 560. One larger than the screen starts at 0,
// so its top left corner stays visible.
std::pair<int, int> center_position(int screen_width, int screen_height, int width, int height) {
  // Plain division would round a negative difference towards zero: -3 gives -2 here, not -1.
  auto half = [](int d) { return d >= 0 ? d / 2 : -((-d + 1) / 2); };  // floor
  return {std::max(0, half(screen_width - width)), std::max(0, half(screen_height - height))};
}

// ---- Unicode text ---------------------------------------------------------------

static std::vector<UChar32> decode(const std::string& s) {
  // Turns UTF-8 into code points so that the callers can test whole characters. U8_NEXT moves `i`
  // on by itself, and each ill-formed sequence becomes U+FFFD, so text with broken bytes does not
  // come back unchanged from encode.
  std::vector<UChar32> out;
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// Writes the code points from `from` up to but not including `to` as UTF-8, at most four bytes
// each. An empty range gives an empty string.
static std::string encode(const std::vector<UChar32>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to; ++k) {
    UChar32 c = cps[k];
    char buf[4];
    int32_t len = 0;
    UBool err = false;
    (void)err;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, c, err);
    out.append(buf, len);
  }
  return out;
}

// Covers the space separators, among them the no-break space and the ideographic space U+3000, and
// through the direction classes also tab, line breaks and the separators U+001C to U+001F. The
// zero-width space U+200B is not included.
static bool is_space(UChar32 c) {
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  UCharDirection d = u_charDirection(c);
  return d == U_WHITE_SPACE_NEUTRAL || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR;
}

static bool is_line_break(UChar32 c) {
  switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// The end is only moved while it lies beyond the start, so text made of spaces alone gives an
// empty string.
std::string trim_unicode_space(const std::string& text) {
  auto cps = decode(text);
  size_t a = 0, b = cps.size();
  while (a < b && is_space(cps[a])) ++a;
  while (b > a && is_space(cps[b - 1])) --b;
  return encode(cps, a, b);
}

// Lines come without their breaks. "a\r\n\nb" gives "a", "" and "b": empty lines inside the text
// are kept, while a break at the very end adds none. Empty text gives no lines.
std::vector<std::string> split_unicode_lines(const std::string& text) {
  auto cps = decode(text);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!is_line_break(cps[i])) continue;
    lines.push_back(encode(cps, start, i));
    // Carriage return and line feed together are one break; without this step the line feed would
    // add an empty line.
    if (cps[i] == 0x0D && i + 1 < cps.size() && cps[i + 1] == 0x0A) ++i;
    start = i + 1;
  }
  if (start < cps.size()) lines.push_back(encode(cps, start, cps.size()));
  return lines;
}

// ---- spin box numbers --------------------------------------------------------------

std::optional<double> parse_spinbox_number(const std::string& text) {
  auto cps = decode(text);
  size_t a = 0, b = cps.size();
  while (a < b && is_space(cps[a])) ++a;
  while (b > a && is_space(cps[b - 1])) --b;
  // ASCII form: digits of any script become 0-9; anything else non-ASCII fails.
  std::string s;
  for (size_t k = a; k < b; ++k) {
    UChar32 c = cps[k];
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      // A full-width "１２" thus becomes "12", and the rest of the parser can work on single bytes.
      s += static_cast<char>('0' + u_charDigitValue(c));
    } else {
      return std::nullopt;
    }
  }
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string rest = s.substr(i);
  std::string lower;
  for (char ch : rest) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The infinities and NaN are valid results here; normalize_spinbox_text brings them into its
  // range.
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return NAN;
  // digits with single underscores between digits
  std::string clean = negative ? "-" : "";
  // Copies a run of digits to `clean` and moves `j` past it, returning whether there was one. An
  // underscore is dropped only between two digits: "1_000" reads as 1000, while "1__0" stops at
  // the first underscore and is refused by the length check at the end.
  auto digits = [&](size_t& j) {
    size_t begin = j;
    while (j < rest.size()) {
      if (std::isdigit(static_cast<unsigned char>(rest[j]))) {
        clean += rest[j++];
      } else if (rest[j] == '_' && j > begin && j + 1 < rest.size() &&
                 std::isdigit(static_cast<unsigned char>(rest[j - 1])) &&
                 std::isdigit(static_cast<unsigned char>(rest[j + 1]))) {
        ++j;
      } else {
        break;
      }
    }
    return j > begin;
  };
  size_t j = 0;
  bool int_part = digits(j);
  bool frac_part = false;
  if (j < rest.size() && rest[j] == '.') {
    clean += rest[j++];
    frac_part = digits(j);
  }
  // One side of the point is enough, so ".5" and "5." pass and a lone "." does not.
  if (!int_part && !frac_part) return std::nullopt;
  if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
    clean += 'e';
    ++j;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) clean += rest[j++];
    // An exponent needs digits, so "1e" is refused rather than read as 1.
    if (!digits(j)) return std::nullopt;
  }
  if (j != rest.size()) return std::nullopt;
  return std::strtod(clean.c_str(), nullptr);
}

std::string normalize_spinbox_text(const std::string& text, double minimum, double maximum,
                                   bool integer) {
  // Text that is no number falls back to the minimum, not to the last good value.
  double value = parse_spinbox_number(text).value_or(minimum);
  // The order of the operands decides what NaN becomes: it compares false, so it ends up as the
  // maximum. Positive infinity also gives the maximum, negative infinity the minimum.
  value = value < maximum ? value : maximum;
  value = value > minimum ? value : minimum;
  char buf[64];
  if (integer) {
    std::snprintf(buf, sizeof buf, "%.0f", std::nearbyint(value));
    // Rounding goes half to even, so 2.5 gives "2", and -0.4 rounds to a negative zero, printed as
    // "-0" and shown here as "0".
    if (std::string(buf) == "-0") return "0";
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", value);
  }
  return buf;
}

// ---- language table ---------------------------------------------------------------

const std::map<std::string, TextMap>& translations() {
  // Built on the first call and then kept for the life of the program, which is why references
  // into it can be handed out.
  static const std::map<std::string, TextMap> table = [] {
    const std::string title = "Brevant v2.1.0";
    const std::string window_title = "Brevant - Built with C++ by Halvornix";
    std::map<std::string, TextMap> t;
    // Both languages need the same keys, since a lookup does not fall back to the other one.
    // "save_modes" must hold labels rather than plain text, with the same mode keys in both
    // languages and "fast" first, because the first label is the fallback. The notice must keep
    // its "Note:" line, at which _notice_parts splits it.
    t["en"] = TextMap{
        {"window_title", window_title},
        {"title", title},
        {"subtitle",
         "Select a folder and output PDF file, then create a structured inspection PDF."},
        {"notice",
         "- Merge PDFs and create bookmarks from file and folder names\n"
         "- Convert Office files, add transparent page numbers, and resize pages\n"
         "Uses: inspection records and paperless meeting materials.\n"
         "Note: This app uses C++ \n"
         "\n"},
        {"select_folder", "Select folder"},
        {"output", "Output PDF"},
        {"create", "Create PDF"},
        {"create_short", "Run"},
        {"not_selected", "Not selected"},
        {"general_options", "Merge options"},
        {"page_number_options", "Page numbers"},
        {"scale_options", "Bookmark view adjust"},
        {"bookmark_options", "Bookmark display"},
        {"asp_options", "Construction info-sharing (ASP)"},
        {"progress_title", "Progress"},
        {"progress_started", "Starting PDF creation...\n"},
        {"progress_done", "Done."},
        {"progress_failed", "Stopped because an error occurred."},
        {"retry_hint", "Close the file or fix the issue, then press Run again."},
        {"progress_step_check", "Check"},
        {"progress_step_tree", "Analyze"},
        {"progress_step_merge", "Merge"},
        {"progress_step_pages", "Pages"},
        {"progress_step_bookmarks", "Bookmarks"},
        {"progress_step_save", "Save"},
        {"completion_title", "Done"},
        {"completion_exit_message", "PDF creation is complete.\nExit the program?"},
        {"error_title", "Error"},
        {"add_page", "Add included page count to bookmark names"},
        {"keep_pdf_extension", "Keep .pdf in bookmark names"},
        {"convert_office", "Convert Office files to PDF before merging"},
        {"ppt_slide_bookmarks", "Add PowerPoint slide bookmarks"},
        {"resize_pdf", "Resize all PDFs to selected page size"},
        {"save_mode", "Save mode"},
        {"save_modes", SaveModeLabels{{"fast", "Fast"},
                                      {"standard", "Standard"},
                                      {"cleanup", "Cleanup"},
                                      {"compress", "Compress"}}},
        {"tebrix_format", "Apply Tebrix bookmark name rules"},
        {"add_pdf_page_numbers", "Add page numbers to merged PDF pages"},
        {"page_start_number", "Start number"},
        {"page_font_size", "Font size"},
        {"page_margin_right", "Right margin"},
        {"page_margin_bottom", "Bottom margin"},
        {"page_font", "Font"},
        {"page_color", "Color"},
        {"page_opacity", "Opacity"},
        {"relative_scale", "Relative"},
        {"absolute_scale", "Absolute"},
        {"horizontal_scale", "Width corr."},
        {"vertical_scale", "Height corr."},
        {"base_view_width", "Base width"},
        {"base_view_height", "Base height"},
        {"expand_all", "Expand all"},
        {"bookmark_level", "Open level"},
        {"folder_dialog", "Select folder"},
        {"file_dialog", "Select output PDF"},
        {"default_output", "one_pdf_with_bookmarks.pdf"},
        {"pdf_filetype", "PDF files"},
    };
    // Here the notice is split at the line that starts with "注意：", with the full-width colon;
    // changing it means changing the marker in _notice_parts too.
    t["ja"] = TextMap{
        {"window_title", window_title},
        {"title", title},
        {"subtitle", "フォルダとPDF保存先を選択し、工事検査用PDFファイルを作成します。"},
        {"notice",
         "・選択フォルダ内のPDFを結合し、ファイル名をしおり、フォルダ名を親しおりとして追加した構造化PDFを作成\n"
         "・Microsoft OfficeファイルのPDF自動変換、透過文字によるページ番号付与、ページサイズ変更などに対応\n"
         "用途：工事検査資料の整理、情報共有システムの電子データ確認、ペーパーレス会議資料の作成\n"
         "注意：本アプリは、使用しているC++\n"
         "\n"},
        {"select_folder", "フォルダ選択"},
        {"output", "出力PDF"},
        {"create", "PDFを作成"},
        {"create_short", "作成"},
        {"not_selected", "未選択"},
        {"general_options", "結合設定"},
        {"page_number_options", "ページ番号"},
        {"scale_options", "しおり表示位置補正"},
        {"bookmark_options", "しおり表示"},
        {"asp_options", "工事情報共有システム（ASP）"},
        {"progress_title", "作成状況"},
        {"progress_started", "PDF作成を開始します...\n"},
        {"progress_done", "完了しました。"},
        {"progress_failed", "エラーにより停止しました。"},
        {"retry_hint",
         "ファイルを閉じるなど原因を解消してから、もう一度作成ボタンを押してください。"},
        {"progress_step_check", "確認"},
        {"progress_step_tree", "解析"},
        {"progress_step_merge", "結合"},
        {"progress_step_pages", "ページ加工"},
        {"progress_step_bookmarks", "しおり"},
        {"progress_step_save", "保存"},
        {"completion_title", "完了"},
        {"completion_exit_message", "PDFの作成が完了しました。\nプログラムを終了しますか。"},
        {"error_title", "エラー"},
        {"add_page", "しおり名に含まれるページ数を追加"},
        {"keep_pdf_extension", "しおり名に.pdfを残す"},
        {"convert_office", "Word・Excel・PowerPointをPDFに変換してから結合"},
        {"ppt_slide_bookmarks", "PowerPointのスライドしおりを付ける"},
        {"resize_pdf", "すべてのPDFを指定サイズに変更"},
        {"save_mode", "保存方式"},
        {"save_modes", SaveModeLabels{{"fast", "高速"},
                                      {"standard", "標準"},
                                      {"cleanup", "整理"},
                                      {"compress", "圧縮"}}},
        {"tebrix_format", "Tebrix用のしおり名に整える"},
        {"add_pdf_page_numbers", "結合PDFの各ページにページ番号を追加"},
        {"page_start_number", "開始番号"},
        {"page_font_size", "文字サイズ"},
        {"page_margin_right", "右余白"},
        {"page_margin_bottom", "下余白"},
        {"page_font", "フォント"},
        {"page_color", "色"},
        {"page_opacity", "透明度"},
        {"relative_scale", "相対補正"},
        {"absolute_scale", "絶対補正"},
        {"horizontal_scale", "表示幅補正"},
        {"vertical_scale", "表示高さ補正"},
        {"base_view_width", "基準表示幅"},
        {"base_view_height", "基準表示高さ"},
        {"expand_all", "すべてのしおりを展開"},
        {"bookmark_level", "しおり展開階層"},
        {"folder_dialog", "フォルダを選択してください"},
        {"file_dialog", "出力PDFを指定してください"},
        {"default_output", "one_pdf_with_bookmarks.pdf"},
        {"pdf_filetype", "PDFファイル"},
    };
    return t;
  }();
  return table;
}

// ---- progress fragments -------------------------------------------------------------

const std::vector<std::vector<std::string>>& progress_step_patterns() {
  // One row for each step, in the order of the keys in _progress_steps. The fragments are Japanese
  // whatever the window's language is, so they follow the wording of the messages and not the
  // translation table.
  static const std::vector<std::vector<std::string>> p = {
      {"問題のあるPDF", "すべてのPDFファイル"},
      {"フォルダー構造", "しおり順"},
      {"PDFファイルを結合"},
      {"PDFページ", "ページ番号を追加"},
      {"親しおり", "子しおり", "しおり名", "クリック位置"},
      {"一時PDF", "最終PDF", "PDF作成が完了"},
  };
  return p;
}

// Returns the first step with a fragment found anywhere in the text, so the earlier step wins when
// several match. "しおり順" gives 1 and "しおり名" gives 4; a text with no fragment gives -1, and the
// caller then leaves the step row alone.
int match_progress_step(const std::string& text) {
  const auto& steps = progress_step_patterns();
  for (size_t i = 0; i < steps.size(); ++i)
    for (const auto& frag : steps[i])
      if (text.find(frag) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace brevant
