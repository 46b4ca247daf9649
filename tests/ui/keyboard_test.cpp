// The keyboard right after start-up, with the real X input focus: real key
// presses (XTest, through xdotool) on a screen of the test's own, where no
// other window can take the focus away.
#include "m05_support.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "tk_wait.h"
#include "ui/m06finish_message.h"
// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include "private_screen.h"

using namespace brevant;
using m05test::WindowTest;
namespace m06 = brevant::m06finish_message;

namespace {

// Presses keys ("Tab", "shift+Tab", "space", "7") on the focused window.
void press(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "0"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  int status = -1;
  test::run_program(argv, &status);
  EXPECT_EQ(status, 0) << "xdotool";
}

// Calls `step` with the toolkit's focus each time the focus moves to
// another widget of the toplevel of `ip`.
void on_focus_moves(tk::Interp& ip, std::function<void(const std::string&)> step) {
  auto last = std::make_shared<std::string>();
  ip.bind(
      ".", "<FocusIn>",
      [&ip, last, step](const tk::Event&) {
        std::string now = ip.call({"focus"});
        if (now.empty() || now == *last) return;
        *last = now;
        step(now);
      },
      /*add=*/true);
}

class Keyboard : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (!test::have_program("xdotool")) GTEST_SKIP() << "xdotool is missing";
  }
};

// The options window has the focus once it shows; Tab walks its controls in
// their order (disabled and hidden ones skipped, the picture buttons and
// labels take no focus), wraps round, Shift+Tab goes back, typing reaches
// the focused spin box (its text repaired as the focus leaves) and space
// works the focused toggle.
TEST_F(Keyboard, TabWalksTheOptionsWindowFromTheStart) {
  PrivateScreen screen("1920x1080x24", "96");
  ASSERT_TRUE(screen.ok());
  FileSelectorApp app;
  tk::Interp& ip = *app.interp;
  const std::vector<std::string> order = {
      ".",
      app.folder_button,
      app.file_button,
      app.convert_office_checkbox,  // the slide toggle below it is disabled
      app.resize_pdf_checkbox,
      app.resize_size_combo,
      app.save_mode_combo,
      app.add_page_checkbox,
      app.keep_pdf_extension_checkbox,
      app.expand_all_checkbox,
      app.collapse_spinbox.widget,
      app.add_pdf_page_numbers_checkbox,  // its seven inputs are disabled
      app.relative_scale_radio,
      app.absolute_scale_radio,
      app.scale_x_spinbox.widget,  // the base view set is hidden
      app.scale_y_spinbox.widget,
      app.tebrix_format_checkbox,
      app.folder_button,  // round again
  };
  std::vector<std::string> seen;
  bool back = false;
  on_focus_moves(ip, [&](const std::string& focus) {
    seen.push_back(focus);
    if (seen.size() < order.size()) {
      if (focus == app.collapse_spinbox.widget)
        press({"7", "period", "6", "Tab"});  // replaces the text chosen on the way in
      else
        press({"Tab"});
    } else if (!back) {
      back = true;
      press({"shift+Tab"});
    } else {
      press({"space"});  // the toggle's change closes the window
    }
  });
  std::string on_toggle = ip.command([&] { ip.after_idle([&] { app.cancel(); }); });
  ip.call({"trace", "add", "variable", app.tebrix_format_var.name(), "write", on_toggle});
  tktest::Deadline deadline(ip, "the walk through the window", [&] { app.cancel(); });
  app.show();
  std::vector<std::string> walked(seen.begin(), seen.begin() + std::min(seen.size(), order.size()));
  EXPECT_EQ(walked, order);
  ASSERT_EQ(seen.size(), order.size() + 1);
  EXPECT_EQ(seen.back(), app.tebrix_format_checkbox);
  EXPECT_TRUE(app.tebrix_format());
  EXPECT_EQ(app.collapse_spinbox._qorv_var.get(), "8");
}

// The continue/quit window too: Tab reaches Continue, then Quit, Shift+Tab
// comes back, and space answers with Continue.
TEST_F(Keyboard, TabAndSpaceAnswerTheContinueQuitWindow) {
  PrivateScreen screen("1920x1080x24", "96");
  ASSERT_TRUE(screen.ok());
  std::vector<std::string> seen;
  std::unique_ptr<tktest::Deadline> deadline;
  m06::set_shown_hook([&](m06::FileSelectorApp& app) {
    tk::Interp& r = app.root;
    deadline = std::make_unique<tktest::Deadline>(r, "the answer by keyboard",
                                                  [&r] { r.call({"destroy", "."}); });
    // The safety net goes with the window, before its interpreter does.
    r.bind(
        ".", "<Destroy>",
        [&](const tk::Event& e) {
          if (e.widget == ".") deadline.reset();
        },
        /*add=*/true);
    on_focus_moves(r, [&](const std::string& focus) {
      seen.push_back(focus);
      if (seen.size() < 3)
        press({"Tab"});
      else if (seen.size() == 3)
        press({"shift+Tab"});
      else
        press({"space"});
    });
  });
  CapturedOutput out;
  m06::main("問題のあるPDFファイル一覧:\n - a.pdf -> File size is 0");
  m06::set_shown_hook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{".", ".button_frame.continue_button",
                                            ".button_frame.quit_button",
                                            ".button_frame.continue_button"}));
  EXPECT_EQ(out.text(), std::string(m06::kContinueLine) + "\n");
}

}  // namespace
