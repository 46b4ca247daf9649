// The options window on screens of its own (private X servers) whose DPI
// comes from the X screen or from the desktop's Xft.dpi setting.
#include <cstring>

#include "m05_support.h"
#include "tk_wait.h"
// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include "private_screen.h"

using namespace brevant;
using m05test::WindowTest;

namespace {

class HighDpi : public WindowTest {};

TEST_F(HighDpi, EverySizeFollowsTheScale) {
  PrivateScreen screen("2880x1620x24", "144");
  ASSERT_TRUE(screen.ok());
  FileSelectorApp app;
  auto lines = log_messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Tk DPI scaling initialized: tk_scaling=2.0000, ui_scale=1.5000, dpi=144, "
            "screen=2880x1620");
  EXPECT_EQ(app.dpi_status_text.get(), "144 DPI / 150%");
  auto& ip = *app.interp;
  EXPECT_EQ(ip.call_int({"image", "width", app.japanese_button->image}), 66);
  EXPECT_EQ(ip.call_int({"image", "height", app.run_image}), 111);
  if (app.intro_icon_image) {
    EXPECT_EQ(ip.call_int({"image", "width", *app.intro_icon_image}), 93);
  }
  app._fit_window_to_screen();
  app._center_window();
  ip.update();
  EXPECT_EQ(ip.call_int({"winfo", "width", "."}), 1350);
  EXPECT_EQ(ip.call_int({"winfo", "width", app.root_frame}), 1320);
  int height = ip.call_int({"winfo", "height", "."});
  EXPECT_EQ(height, std::min(1275, std::max(840, ip.call_int({"winfo", "reqheight", app.root_frame}) + 18)));
  EXPECT_EQ(ip.call_list({"wm", "minsize", "."}), (std::vector<std::string>{"1290", "840"}));
  EXPECT_EQ(ip.call({"winfo", "x", "."}), std::to_string((2880 - 1350) / 2));
  // No band caption is cut: each band gets at least the width it asks for.
  for (const auto& [attr, title] : app.section_labels) {
    std::string band = ip.call({"winfo", "parent", title});
    EXPECT_GE(ip.call_int({"winfo", "width", band}), ip.call_int({"winfo", "reqwidth", band}))
        << attr;
  }
}

// Tk's folder and save dialogs give their file list a size for 96 DPI; at
// 150 % the list grows with the window, so that it and the offered file name
// keep their room.
TEST_F(HighDpi, TkFileDialogsGrowWithTheScale) {
  PrivateScreen screen("2880x1620x24", "144");
  ASSERT_TRUE(screen.ok());
  FileSelectorApp app;
  auto& ip = *app.interp;
  app._fit_window_to_screen();
  ip.update();
  struct Case {
    const char* dialog;
    std::function<void()> open;
  };
  const Case cases[] = {{".__tk_choosedir", [&] { app.select_folder(); }},
                        {".__tk_filedialog", [&] { app.select_save_file(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const std::string d = c.dialog;
    int width = 0, height = 0;
    tktest::when(
        ip, "the dialog on screen", [&] { return ip.widget_exists(d) && ip.call({"winfo", "viewable", d}) == "1"; },
        [&] {
          width = ip.call_int({"winfo", "reqwidth", d + ".contents.icons.cHull.canvas"});
          height = ip.call_int({"winfo", "reqheight", d + ".contents.icons.cHull.canvas"});
          ip.call({d + ".contents.f2.cancel", "invoke"});
        },
        [&] { ip.call({"destroy", d}); });
    c.open();
    EXPECT_NEAR(width, 600, 1);
    EXPECT_NEAR(height, 180, 1);
  }
}

// One measurement, the desktop's setting before the screen's, rounded to a
// whole DPI, gives the status, the toolkit's scaling (the fonts) and every
// size: a desktop at 150 % on a screen that reports 96 DPI gets a 150 %
// window, as it says.
TEST_F(HighDpi, TheWindowScalesToTheDpiItReports) {
  struct Case {
    const char* screen;
    const char* screen_dpi;
    const char* xft_dpi;  // none: the desktop sets nothing
    int dpi;
    double ui_scale;
    int width;
    const char* status;
  };
  const Case cases[] = {
      {"1920x1080x24", "96", nullptr, 96, 1.0, 900, "96 DPI / 100%"},
      {"1920x1080x24", "120", nullptr, 120, 1.25, 1125, "120 DPI / 125%"},
      {"1920x1080x24", "96", "144", 144, 1.5, 1350, "144 DPI / 150%"},
      {"1920x1080x24", "96", "192", 192, 2.0, 1800, "192 DPI / 200%"},
      {"2880x1620x24", "144", "120", 120, 1.25, 1125, "120 DPI / 125%"},
      {"1920x1080x24", "96", "143.7", 144, 1.5, 1350, "144 DPI / 150%"},
  };
  // Text in points measured in pixels, per unit of ui_scale: the same on
  // every screen when the fonts grow with the window.
  std::optional<double> text_per_scale;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " at " + c.screen_dpi + ", Xft.dpi " +
                 (c.xft_dpi ? c.xft_dpi : "unset"));
    PrivateScreen screen(c.screen, c.screen_dpi);
    ASSERT_TRUE(screen.ok());
    if (c.xft_dpi) screen.set_xft_dpi(c.xft_dpi);
    FileSelectorApp app;
    auto& ip = *app.interp;
    EXPECT_EQ(app.current_dpi, c.dpi);
    EXPECT_EQ(app.ui_scale, c.ui_scale);  // exactly
    EXPECT_EQ(app.tk_scaling, c.dpi / 72.0);
    EXPECT_NEAR(ip.call_double({"tk", "scaling"}), c.dpi / 72.0, 0.01);
    EXPECT_EQ(app.dpi_status_text.get(), c.status);
    char line[160];
    std::snprintf(line, sizeof line, "Tk DPI scaling initialized: tk_scaling=%.4f, ui_scale=%.4f, dpi=%d",
                  c.dpi / 72.0, c.ui_scale, c.dpi);
    std::string logged;  // this window's line: the last one of its kind
    for (const auto& l : log_messages())
      if (l.rfind("Tk DPI scaling initialized", 0) == 0) logged = l;
    EXPECT_EQ(logged.substr(0, std::strlen(line)), line) << logged;
    double text = ip.call_int({"font", "measure", tk::Word(std::vector<std::string>{"DejaVu Sans", "20"}),
                               "MMMMMMMMMMMMMMMMMMMM"}) /
                  c.ui_scale;
    if (!text_per_scale) text_per_scale = text;
    EXPECT_NEAR(text, *text_per_scale, *text_per_scale * 0.05);
    app._fit_window_to_screen();
    app._center_window();
    ip.update();
    EXPECT_EQ(ip.call_int({"winfo", "width", "."}), c.width);
    EXPECT_EQ(ip.call_int({"winfo", "width", app.root_frame}), app._px(CONTENT_MAX_WIDTH));
  }
}

// A burst of configure events gives one refresh of the status, asked for
// 120 ms after the first of them; the refresh reads the desktop's setting
// as it was when the window's connection opened.
TEST_F(HighDpi, OneStatusRefreshPerBurst) {
  PrivateScreen screen("2880x1620x24", "144");
  ASSERT_TRUE(screen.ok());
  screen.set_xft_dpi("120");
  FileSelectorApp app;
  auto& ip = *app.interp;
  EXPECT_EQ(app.dpi_status_text.get(), "120 DPI / 125%");
  screen.set_xft_dpi("96");  // seen only by connections opened later
  tktest::Deadline deadline(ip, "the status refresh", [&] { ip.quit(); });

  size_t pending = ip.call_list({"after", "info"}).size();
  std::vector<std::string> timers;  // the timers asked for, by their delay
  std::string watch = ip.command([&](const tk::Args& a) {
    auto words = ip.call_list({"lrange", a.at(0), 0, 1});
    if (words.size() == 2) timers.push_back(words[1]);
  });
  ip.call({"trace", "add", "execution", "after", "enter", watch});
  for (int i = 0; i < 50; ++i) app._schedule_dpi_status_update();
  ip.call({"trace", "remove", "execution", "after", "enter", watch});
  EXPECT_EQ(timers, std::vector<std::string>{"120"});
  ASSERT_TRUE(app._dpi_status_after_id);
  EXPECT_EQ(ip.call_list({"after", "info"}).size(), pending + 1);

  app.dpi_status_text.set("");
  int refreshes = 0;
  std::string counter = ip.command([&](const tk::Args&) {
    ++refreshes;
    ip.quit();
  });
  ip.call({"trace", "add", "variable", app.dpi_status_text.name(), "write", counter});
  app.mainloop();
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(app._dpi_status_after_id);
  EXPECT_EQ(app.dpi_status_text.get(), "120 DPI / 125%");
}

}  // namespace
