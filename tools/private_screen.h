// An X server of its own (Xvfb) for a program that wants a screen of a
// given size and DPI, or the real X input focus, without sharing a display
// with anything else. Used by the screenshot command and by the window
// tests.
//
//   PrivateScreen screen("2880x1620x24", "144");   // DISPLAY points at it
//   if (!screen.ok()) ...;                           // no Xvfb
//   screen.set_xft_dpi("144");                       // as a desktop would
//   ... make the toolkit windows ...
//
// The toolkit keeps its display connections for the life of the process,
// so the server is never killed here: it runs with -terminate and ends by
// itself once its last client (this process) has gone. A keeper connection
// holds it up until the toolkit has connected.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace brevant {

class PrivateScreen {
 public:
  // `screen` as Xvfb takes it ("WxHxDEPTH"), `dpi` the X screen's DPI.
  PrivateScreen(const std::string& screen, const std::string& dpi) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", fd,    "-screen", "0",
                                  screen,          "-dpi",       dpi,   "-nolisten",
                                  "tcp",           "-terminate"};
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
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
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
  PrivateScreen(const PrivateScreen&) = delete;
  PrivateScreen& operator=(const PrivateScreen&) = delete;

  bool ok() const { return keeper_ != nullptr; }
  const std::string& display() const { return display_; }

  // Sets the desktop's DPI resource the way a settings daemon would. Only
  // connections opened afterwards read it.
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

// Where the X server shows `window` now, in screen pixels (a toolkit's own
// record of a toplevel's place can lag behind the server's); none when the
// window is gone.
struct ScreenPlace {
  int x = 0, y = 0, width = 0, height = 0;
  Window root = 0;
};
inline std::optional<ScreenPlace> place_on_screen(Display* display, Window window) {
  XSync(display, False);
  XWindowAttributes a{};
  ScreenPlace p;
  Window child = 0;
  if (!XGetWindowAttributes(display, window, &a) ||
      !XTranslateCoordinates(display, window, a.root, 0, 0, &p.x, &p.y, &child))
    return std::nullopt;
  p.width = a.width;
  p.height = a.height;
  p.root = a.root;
  return p;
}

}  // namespace brevant
