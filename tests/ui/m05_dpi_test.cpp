// The options window on a 144-DPI screen of its own (a private Xvfb).
#include "m05_support.h"
// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace brevant;
using m05test::WindowTest;

namespace {

// An Xvfb started for the test; DISPLAY points at it while the object lives.
// The toolkit keeps its display connections for the life of the process, so
// the server is not killed here: it runs with -terminate and ends by itself
// once the last client (this process) has gone. A keeper connection holds it
// up until the toolkit has connected.
class PrivateScreen {
 public:
  PrivateScreen(const std::string& screen, const std::string& dpi) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", screen,
                                  "-dpi", dpi, "-nolisten", "tcp", "-terminate"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char ch;
    while (pid_ > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) return;
    const char* old = std::getenv("DISPLAY");
    if (old) old_display_ = old;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    keeper_ = XOpenDisplay(display_.c_str());
  }
  ~PrivateScreen() {
    if (old_display_)
      setenv("DISPLAY", old_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (keeper_) XCloseDisplay(keeper_);
    // Reap the server if it has already ended; never block on it.
    if (pid_ > 0) waitpid(pid_, nullptr, WNOHANG);
  }
  bool ok() const { return keeper_ != nullptr; }
  // Sets the desktop's DPI resource the way a settings daemon would.
  void set_xft_dpi(const std::string& dpi) {
    std::string text = "Xft.dpi:\t" + dpi + "\n";
    XChangeProperty(keeper_, DefaultRootWindow(keeper_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(keeper_, False);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> old_display_;
  Display* keeper_ = nullptr;
};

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

TEST_F(HighDpi, DesktopDpiComesFirst) {
  PrivateScreen screen("2880x1620x24", "144");
  ASSERT_TRUE(screen.ok());
  screen.set_xft_dpi("120");
  FileSelectorApp app;
  EXPECT_EQ(app.current_dpi, 120);
  EXPECT_EQ(app.dpi_status_text.get(), "120 DPI / 125%");
  EXPECT_DOUBLE_EQ(app.ui_scale, 1.5);  // sizes follow the toolkit's scaling
  // A burst of configure events gives one refresh, 120 ms after the first.
  screen.set_xft_dpi("96");
  // Settle the window first so that no configure event of its mapping follows.
  app._fit_window_to_screen();
  app.interp->after(300, [&] { app.interp->quit(); });
  app.mainloop();
  app.dpi_status_text.set("");
  int refreshes = 0;
  std::string counter = app.interp->command([&](const tk::Args&) { ++refreshes; });
  app.interp->call({"trace", "add", "variable", app.dpi_status_text.name(), "write", counter});
  size_t pending = app.interp->call_list({"after", "info"}).size();
  for (int i = 0; i < 50; ++i) app._schedule_dpi_status_update();
  ASSERT_TRUE(app._dpi_status_after_id);
  EXPECT_EQ(app.interp->call_list({"after", "info"}).size(), pending + 1);
  app.interp->after(200, [&] { app.interp->quit(); });
  app.mainloop();
  EXPECT_EQ(refreshes, 1);
  // The desktop value was read when the connection opened.
  EXPECT_EQ(app.dpi_status_text.get(), "120 DPI / 125%");
}

}  // namespace
