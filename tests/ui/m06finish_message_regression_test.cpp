// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/confirm.h"
#include "platform/console.h"
#include "private_screen.h"
#include "tk_wait.h"
#include "ui/m06finish_message.h"

using namespace brevant;
namespace m06 = brevant::m06finish_message;

namespace {

struct Fit {
  int window_w = 0, window_h = 0;
  int label_right = 0, buttons_bottom = 0;
  std::string size;
};

// Shows `message`, reads how the window's parts lie in it once it is on
// screen, and continues.
Fit show(const std::string& message) {
  Fit fit;
  m06::set_shown_hook([&](m06::FileSelectorApp& app) {
    tk::Interp& r = app.root;
    tktest::when(
        r, "the window on screen", [&r] { return r.call({"winfo", "viewable", "."}) == "1"; },
        [&app, &r, &fit] {
          r.call({"update", "idletasks"});
          fit.window_w = r.call_int({"winfo", "width", "."});
          fit.window_h = r.call_int({"winfo", "height", "."});
          fit.size = std::to_string(fit.window_w) + "x" + std::to_string(fit.window_h);
          const std::string frame = r.call({"winfo", "parent", app.quit_button});
          fit.buttons_bottom =
              r.call_int({"winfo", "y", frame}) + r.call_int({"winfo", "reqheight", frame});
          fit.label_right = r.call_int({"winfo", "x", app.status_label}) +
                            r.call_int({"winfo", "reqwidth", app.status_label});
          r.call({app.continue_button, "invoke"});
        },
        [&r] { r.call({"destroy", "."}); });
  });
  CapturedOutput out;
  m06::main(message);
  m06::set_shown_hook(nullptr);
  return fit;
}

}  // namespace

// The question window keeps 800x200 on a 96-DPI display and grows with the
// display's DPI, from the screen or from the desktop's setting, so that on a
// 150% or 200% display the buttons of a one-file problem list are still
// inside the window (they used to fall below its bottom edge, leaving no
// way to answer).
TEST(ContinueQuitWindowScaling, ButtonsStayInsideTheWindow) {
  const std::string message =
      "問題のあるPDFファイル一覧:\n - /data/現場/壊れ.pdf -> File size is 0\n"
      "問題のあるファイルを削除してから、やり直してください。";
  struct Case {
    const char* screen;
    const char* dpi;
    const char* xft_dpi;  // none: the desktop sets nothing
    std::string size;
  };
  const std::vector<Case> cases = {
      {"1920x1080x24", "96", nullptr, "800x200"},
      {"2880x1620x24", "144", nullptr, "1200x300"},
      {"1920x1080x24", "96", "192", "1600x400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    PrivateScreen screen(c.screen, c.dpi);
    ASSERT_TRUE(screen.ok());
    if (c.xft_dpi) screen.set_xft_dpi(c.xft_dpi);
    Fit fit = show(message);
    EXPECT_EQ(fit.size, c.size);
    EXPECT_LE(fit.buttons_bottom, fit.window_h);
    EXPECT_LE(fit.label_right, fit.window_w);
  }
}
