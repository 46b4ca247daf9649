// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/confirm.h"
#include "platform/console.h"
#include "ui/m06finish_message.h"

using namespace brevant;
namespace m06 = brevant::m06finish_message;

namespace {

struct Fit {
  int window_w = 0, window_h = 0;
  int label_right = 0, buttons_bottom = 0;
  std::string size;
};

// Shows `message` on a root whose toolkit scaling is `scaling` (what a
// display of that DPI gives), reads how the window's parts lie in it once
// it is placed, and continues.
Fit show_at(double scaling, const std::string& message) {
  Fit fit;
  // The scaling belongs to the display, which every root of the process
  // shares: put the display's own value back before the window closes.
  double display_scaling = 0;
  m06::set_root_hook([&, scaling](tk::Interp& root) {
    display_scaling = root.call_double({"tk", "scaling"});
    root.call({"tk", "scaling", scaling});
  });
  m06::set_shown_hook([&](m06::FileSelectorApp& app) {
    app.root.after(150, [&app, &fit, &display_scaling] {
      tk::Interp& r = app.root;
      r.call({"update", "idletasks"});
      fit.window_w = r.call_int({"winfo", "width", "."});
      fit.window_h = r.call_int({"winfo", "height", "."});
      fit.size = std::to_string(fit.window_w) + "x" + std::to_string(fit.window_h);
      const std::string frame = r.call({"winfo", "parent", app.quit_button});
      fit.buttons_bottom = r.call_int({"winfo", "y", frame}) + r.call_int({"winfo", "reqheight", frame});
      fit.label_right = r.call_int({"winfo", "x", app.status_label}) +
                        r.call_int({"winfo", "reqwidth", app.status_label});
      r.call({"tk", "scaling", display_scaling});
      r.call({app.continue_button, "invoke"});
    });
  });
  CapturedOutput out;
  m06::main(message);
  m06::set_shown_hook(nullptr);
  m06::set_root_hook(nullptr);
  return fit;
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

// The question window keeps 800x200 on a 96-DPI display and grows with the
// display's scaling, so that on a 150% or 200% display the buttons of a
// one-file problem list are still inside the window (they used to fall
// below its bottom edge, leaving no way to answer).
TEST(ContinueQuitWindowScaling, ButtonsStayInsideTheWindow) {
  if (!have_display()) GTEST_SKIP() << "no display";
  const std::string message =
      "問題のあるPDFファイル一覧:\n - /data/現場/壊れ.pdf -> File size is 0\n"
      "問題のあるファイルを削除してから、やり直してください。";
  struct Case {
    double scaling;
    std::string size;
  };
  const std::vector<Case> cases = {
      {96.0 / 72.0, "800x200"},
      {144.0 / 72.0, "1200x300"},
      {192.0 / 72.0, "1600x400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Fit fit = show_at(c.scaling, message);
    EXPECT_EQ(fit.size, c.size);
    EXPECT_LE(fit.buttons_bottom, fit.window_h);
    EXPECT_LE(fit.label_right, fit.window_w);
  }
}
