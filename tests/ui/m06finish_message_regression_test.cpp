// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_language.h"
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
  // The label and the button row as they lie in the window.
  int label_y = 0, label_h = 0, label_req_h = 0;
  int frame_y = 0, frame_h = 0, frame_req_h = 0;
  bool buttons_mapped = false;
  std::string first_by_tab;  // where Tab goes first from the window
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
          fit.label_y = r.call_int({"winfo", "y", app.status_label});
          fit.label_h = r.call_int({"winfo", "height", app.status_label});
          fit.label_req_h = r.call_int({"winfo", "reqheight", app.status_label});
          fit.frame_y = r.call_int({"winfo", "y", frame});
          fit.frame_h = r.call_int({"winfo", "height", frame});
          fit.frame_req_h = r.call_int({"winfo", "reqheight", frame});
          fit.buttons_mapped = true;
          for (const std::string& w : {frame, app.continue_button, app.quit_button})
            fit.buttons_mapped = fit.buttons_mapped && r.call({"winfo", "ismapped", w}) == "1";
          fit.first_by_tab = r.call({"tk_focusNext", "."});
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

namespace {

// A list of four problem files: six lines.
const std::string kSixLines =
    "問題のあるPDFファイル一覧:\n"
    " - /data/現場/壊れ.pdf -> FileDataError: no objects found\n"
    " - /data/現場/空.pdf -> File size is 0\n"
    " - /data/現場/途中まで.pdf -> FileDataError: premature end of data\n"
    " - /data/現場/鍵付き.pdf -> Other error: the document needs a password\n"
    "問題のあるファイルを削除してから、やり直してください。";

// A six-line message on 96, 120 and 144 DPI screens: the whole button row
// is mapped, lies inside the window and is the first stop of Tab; the label
// gives up height instead, keeping its first line at the top. A message of
// three lines still shows whole, with the row just below it.
void six_lines_keep_the_buttons(bool japanese) {
  ASSERT_EQ(uitest::fonts_prefer_japanese(), japanese)
      << "this process's fonts follow another desktop language; run the test alone";
  struct Case {
    const char* screen;
    const char* dpi;
  };
  const std::vector<Case> cases = {
      {"1920x1080x24", "96"}, {"2400x1350x24", "120"}, {"2880x1620x24", "144"}};
  const std::string three_lines =
      "問題のあるPDFファイル一覧:\n - /data/現場/壊れ.pdf -> File size is 0\n"
      "問題のあるファイルを削除してから、やり直してください。";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dpi) + " DPI");
    PrivateScreen screen(c.screen, c.dpi);
    ASSERT_TRUE(screen.ok());

    Fit six = show(kSixLines);
    EXPECT_TRUE(six.buttons_mapped);
    EXPECT_EQ(six.frame_h, six.frame_req_h);  // not squeezed
    EXPECT_LE(six.frame_y + six.frame_h, six.window_h);
    EXPECT_EQ(six.first_by_tab, ".button_frame.continue_button");
    EXPECT_EQ(six.label_y, 20);
    EXPECT_LT(six.label_h, six.label_req_h);  // these sizes cannot show all six lines

    Fit three = show(three_lines);
    EXPECT_TRUE(three.buttons_mapped);
    EXPECT_EQ(three.label_y, 20);
    EXPECT_EQ(three.label_h, three.label_req_h);
    EXPECT_EQ(three.frame_y, three.label_y + three.label_h + 40);
    EXPECT_LE(three.frame_y + three.frame_h, three.window_h);
  }
}

}  // namespace

TEST(ContinueQuitWindowLayout, SixLinesKeepTheButtonsOnAJapaneseDesktop) {
  uitest::DesktopLanguage language("ja_JP.UTF-8");
  six_lines_keep_the_buttons(true);
}

TEST(ContinueQuitWindowLayout, SixLinesKeepTheButtonsOnACDesktop) {
  uitest::DesktopLanguage language("C");
  six_lines_keep_the_buttons(false);
}
