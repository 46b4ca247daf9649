// Screenshots of the options window for a person to look at; runs only when
// BREVANT_SCREENSHOT_DIR names a folder.
#include <cstdlib>

#include "m05_support.h"

namespace {

using m05test::WindowTest;

// Drives one options window through a series of states and saves a picture of the X root window
// after each: both languages, options switched on, long Japanese paths, a run in progress and a
// failed run. Each state builds on the one before, so the order of the calls matters. Without the
// folder variable the test skips; an unset tag becomes "x", giving names such as x_ja.png.
class WindowLook : public WindowTest {};

TEST_F(WindowLook, Screenshots) {
  const char* dir = std::getenv("BREVANT_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "BREVANT_SCREENSHOT_DIR not set";
  std::string tag = std::getenv("BREVANT_SCREENSHOT_TAG") ? std::getenv("BREVANT_SCREENSHOT_TAG") : "x";
  brevant::FileSelectorApp app;
  app._fit_window_to_screen();
  app._center_window();
  app.interp->update();
  auto shot = [&](const std::string& name) {
    app.interp->update();
    // import runs as a separate program and captures what the X server shows, so the event loop
    // gets 300 ms to draw first.
    app.interp->after(300, [&] { app.interp->quit(); });
    app.interp->mainloop();
    std::string out = std::string(dir) + "/" + tag + "_" + name + ".png";
    brevant::test::run_program({"/usr/bin/import", "-window", "root", out});
  };
  shot("ja");
  app._set_language("en");
  shot("en");
  app.add_pdf_page_numbers_var.set_bool(true);
  app.toggle_page_number_options();
  app.scale_mode_var.set("absolute");
  app.toggle_scale_mode();
  app.convert_office_var.set_bool(true);
  app.toggle_office_options();
  shot("en_on");
  app._set_language("ja");
  app.selected_folder = "/home/user/Documents/工事検査資料/令和6年度/第3回中間検査/提出用フォルダ/図面と写真と出来形管理資料/最終版";
  app.selected_file = "/home/user/Documents/出力/one_pdf_with_bookmarks.pdf";
  app._apply_language();
  app._fit_window_to_screen();
  shot("ja_on");
  app.show_progress();
  for (const char* line : {"選択されたフォルダ: /tmp/x", "\n", "すべてのPDFファイルは正常に読み込めます。", "\n",
                           "フォルダー構造を解析しています。", "\n"})
    app.append_progress(line);
  shot("ja_progress");
  app.finish_progress(false);
  shot("ja_failed");
}

}  // namespace
