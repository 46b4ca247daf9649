// brevant_screenshots: pictures of the program's windows, at a chosen DPI and
// language, for a person to look at.
//
//   brevant_screenshots [--dpi N] [--xft-dpi N] [--language ja|en] FOLDER
//
// Built with the project (target brevant_screenshots, in build/.../tools/).
// It starts an X server of its own (Xvfb, so no desktop is needed and none
// is disturbed) whose screen reports --dpi (default 96) and measures
// 1920x1080 pixels grown with that DPI (2880x1620 at 144). --xft-dpi sets
// the desktop's Xft.dpi resource on top, as a desktop at 150 % does on a
// screen that still reports 96 DPI (--dpi 96 --xft-dpi 144). --language
// chooses the window's language (default ja). Tk's own dialogs follow the
// locale of the environment, as in the program: run it with
// LANG=ja_JP.UTF-8 to see them in Japanese.
//
// FOLDER (made when missing) receives PNG files named after the settings,
// e.g. 144_ja_options.png or 96_xft144_en_progress.png:
//   options       the options window as it starts
//   options_on    every option switched on, long paths chosen
//   folder_dialog, save_dialog   Tk's folder and save dialogs over it
//   progress      the progress panel during a run
//   confirm       the continue/quit window over it
//   confirm_long  the same with a message longer than it shows
//   done, completion   the end of a good run and its closing question
//   failed, error the end of a failed run and its error box
// It prints each file's path and exits 0, or prints why not and exits 1.
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "private_screen.h"
#include "ui/m05select_folder.h"
#include "ui/m06finish_message.h"

using namespace brevant;
namespace fs = std::filesystem;
namespace m06 = brevant::m06finish_message;

namespace {

struct Options {
  int dpi = 96;
  std::optional<int> xft_dpi;
  std::string language = "ja";
  std::string folder;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: brevant_screenshots [--dpi N] [--xft-dpi N] [--language ja|en] FOLDER\n",
               problem.c_str());
  std::exit(1);
}

int dpi_value(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < 48 || v > 480)
    usage("a DPI must be a whole number from 48 to 480: " + text);
  return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--dpi") {
      o.dpi = dpi_value(value());
    } else if (a == "--xft-dpi") {
      o.xft_dpi = dpi_value(value());
    } else if (a == "--language") {
      o.language = value();
      if (o.language != "ja" && o.language != "en") usage("the language is ja or en");
    } else if (!a.empty() && a[0] == '-') {
      usage("unknown option " + a);
    } else if (o.folder.empty()) {
      o.folder = a;
    } else {
      usage("one folder only");
    }
  }
  if (o.folder.empty()) usage("no folder given");
  return o;
}

// Writes what the X server shows of the toplevel `window` of `ip` (after the
// toolkit has drawn everything pending) as a PNG file.
void grab(tk::Interp& ip, const std::string& window, const std::string& path) {
  ip.update();
  Tk_Window main = Tk_MainWindow(ip.raw());
  Tk_Window top = main ? Tk_NameToWindow(ip.raw(), window.c_str(), main) : nullptr;
  if (!top) throw std::runtime_error("no window " + window + " to take a picture of");
  Display* display = Tk_Display(top);
  auto place = place_on_screen(display, Tk_WindowId(top));
  if (!place) throw std::runtime_error("cannot find " + window + " on the screen");
  // The part of the window that lies on the screen.
  int screen_w = DisplayWidth(display, Tk_ScreenNumber(top));
  int screen_h = DisplayHeight(display, Tk_ScreenNumber(top));
  int x0 = std::max(0, place->x), y0 = std::max(0, place->y);
  int w = std::min(place->x + place->width, screen_w) - x0;
  int h = std::min(place->y + place->height, screen_h) - y0;
  if (w <= 0 || h <= 0) throw std::runtime_error(window + " is off the screen");
  XImage* image = XGetImage(display, place->root, x0, y0, w, h, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + row * stride);
    for (int col = 0; col < w; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      auto channel = [p](unsigned long mask) {
        if (!mask) return 0u;
        int shift = __builtin_ctzl(mask);
        unsigned long top_value = mask >> shift;
        return static_cast<unsigned>(((p & mask) >> shift) * 255 / top_value);
      };
      out[col] = (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
                 channel(image->blue_mask);
    }
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path + ": " + cairo_status_to_string(status));
  std::printf("%s\n", path.c_str());
}

// Runs `then` from the event loop of `ip` once the toplevel `window` shows
// (a modal dialog runs that loop itself); gives up after two minutes.
void when_shown(tk::Interp& ip, const std::string& window, std::function<void()> then,
                std::chrono::steady_clock::time_point until =
                    std::chrono::steady_clock::now() + std::chrono::minutes(2)) {
  ip.after(10, [&ip, window, then, until] {
    if (ip.widget_exists(window) && ip.call({"winfo", "viewable", window}) == "1") {
      then();
    } else if (std::chrono::steady_clock::now() > until) {
      std::fprintf(stderr, "%s did not show\n", window.c_str());
      std::exit(1);
    } else {
      when_shown(ip, window, then, until);
    }
  });
}

// A scratch folder for the start-up log, so that the pictures leave no
// trace in the user's own log.
class ScratchLogFolder {
 public:
  ScratchLogFolder() {
    std::string pattern = (fs::temp_directory_path() / "brevant_screenshots_XXXXXX").string();
    if (mkdtemp(pattern.data())) {
      path_ = pattern;
      setenv("LOCALAPPDATA", path_.c_str(), 1);
    }
  }
  ~ScratchLogFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }

 private:
  std::string path_;
};

void take_all(const Options& o) {
  std::string tag = std::to_string(o.dpi) +
                    (o.xft_dpi ? "_xft" + std::to_string(*o.xft_dpi) : std::string()) + "_" +
                    o.language;
  auto file = [&](const std::string& name) {
    return (fs::path(o.folder) / (tag + "_" + name + ".png")).string();
  };

  FileSelectorApp app;
  tk::Interp& ip = *app.interp;
  if (o.language != "ja") app._set_language(o.language);
  app._fit_window_to_screen();
  app._center_window();
  grab(ip, ".", file("options"));

  // Tk's dialogs, each closed again once its picture is taken.
  when_shown(ip, ".__tk_choosedir", [&] {
    grab(ip, ".__tk_choosedir", file("folder_dialog"));
    ip.call({".__tk_choosedir.contents.f2.cancel", "invoke"});
  });
  app.select_folder();
  when_shown(ip, ".__tk_filedialog", [&] {
    grab(ip, ".__tk_filedialog", file("save_dialog"));
    ip.call({".__tk_filedialog.contents.f2.cancel", "invoke"});
  });
  app.select_save_file();

  for (tk::Var* v : {&app.add_page_var, &app.convert_office_var, &app.ppt_slide_bookmarks_var,
                     &app.resize_pdf_var, &app.tebrix_format_var, &app.keep_pdf_extension_var,
                     &app.add_pdf_page_numbers_var, &app.expand_all_var})
    v->set_bool(true);
  app.scale_mode_var.set("absolute");
  app.toggle_scale_mode();
  app.toggle_collapse_spinbox();
  app.toggle_page_number_options();
  app.toggle_office_options();
  app.selected_folder =
      "/home/user/Documents/工事検査資料/令和6年度/第3回中間検査/提出用フォルダ/"
      "図面と写真と出来形管理資料/最終版";
  app.selected_file = "/home/user/Documents/出力/one_pdf_with_bookmarks.pdf";
  app._apply_language();
  app._fit_window_to_screen();
  grab(ip, ".", file("options_on"));

  // A run: the progress panel, a question in the continue/quit window, the
  // end of the run and its closing question.
  CapturedOutput printed;  // the window's button lines stay out of the list
  app.show_progress();
  for (const char* line :
       {"選択されたフォルダ: /home/user/Documents/工事検査資料\n",
        "すべてのPDFファイルは正常に読み込めます。\n", "フォルダー構造を解析しています。\n",
        "PDFファイルを結合しています。\n"})
    app.append_progress(line);
  grab(ip, ".", file("progress"));
  std::string question_name = "confirm";
  m06::set_shown_hook([&](m06::FileSelectorApp& question) {
    when_shown(question.root, ".", [&] {
      grab(question.root, ".", file(question_name));
      question.root.call({question.continue_button, "invoke"});
    });
  });
  m06::main("問題のあるPDFファイル一覧:\n - /home/user/Documents/工事検査資料/壊れた図面.pdf -> "
            "File size is 0\n問題のあるファイルを削除してから、やり直してください。");
  // Four problem files: more lines than the window shows.
  question_name = "confirm_long";
  m06::main("問題のあるPDFファイル一覧:\n"
            " - /home/user/Documents/工事検査資料/壊れた図面.pdf -> FileDataError: no objects found\n"
            " - /home/user/Documents/工事検査資料/空.pdf -> File size is 0\n"
            " - /home/user/Documents/工事検査資料/途中まで.pdf -> FileDataError: premature end\n"
            " - /home/user/Documents/工事検査資料/鍵付き.pdf -> Other error: needs a password\n"
            "問題のあるファイルを削除してから、やり直してください。");
  m06::set_shown_hook(nullptr);
  app.append_progress("PDF作成が完了しました: /home/user/Documents/出力/one_pdf_with_bookmarks.pdf\n");
  app.finish_progress(true);
  grab(ip, ".", file("done"));
  when_shown(ip, ".__tk__messagebox", [&] {
    grab(ip, ".__tk__messagebox", file("completion"));
    ip.call({".__tk__messagebox.cancel", "invoke"});
  });
  app.confirm_exit_after_completion();

  // A failed run and its error box.
  app.show_progress();
  app.append_progress("フォルダー構造を解析しています。\n");
  app.append_progress("処理中にエラーが発生しました。\n");
  when_shown(ip, ".__tk__messagebox", [&] {
    grab(ip, ".__tk__messagebox", file("error"));
    ip.call({".__tk__messagebox.ok", "invoke"});
  });
  app.show_error_message(
      "出力先PDFファイルが使用中のため上書きできません。\n"
      "PDFビューアなどで開いている場合は閉じてから、もう一度実行してください。\n"
      "対象ファイル: /home/user/Documents/出力/one_pdf_with_bookmarks.pdf");
  app.finish_progress(false);
  grab(ip, ".", file("failed"));
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  std::error_code ec;
  fs::create_directories(o.folder, ec);
  if (!fs::is_directory(o.folder)) usage("cannot make the folder " + o.folder);
  ScratchLogFolder log_folder;
  std::string size = std::to_string(1920 * o.dpi / 96) + "x" + std::to_string(1080 * o.dpi / 96) + "x24";
  PrivateScreen screen(size, std::to_string(o.dpi));
  if (!screen.ok()) {
    std::fprintf(stderr, "cannot start Xvfb (/usr/bin/Xvfb)\n");
    return 1;
  }
  if (o.xft_dpi) screen.set_xft_dpi(std::to_string(*o.xft_dpi));
  try {
    take_all(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
