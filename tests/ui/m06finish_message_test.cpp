// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include "ui/m06finish_message.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/confirm.h"
#include "platform/console.h"
#include "private_screen.h"
#include "tk_wait.h"

using namespace brevant;
namespace m06 = brevant::m06finish_message;

namespace {

// "WxH+X+Y" of the window of `root` as the X server has it now.
std::string server_geometry(tk::Interp& root) {
  Tk_Window main = Tk_MainWindow(root.raw());
  auto p = main ? place_on_screen(Tk_Display(main), Tk_WindowId(main)) : std::nullopt;
  if (!p) return "";
  return std::to_string(p->width) + "x" + std::to_string(p->height) + "+" + std::to_string(p->x) +
         "+" + std::to_string(p->y);
}

struct Seen {
  std::string title, geometry, label, continue_text, quit_text, continue_bg, quit_bg;
};

// Shows the window with `message` and answers it with `answer` ("continue",
// "quit" or "close") once it is on screen. Returns what the window looked
// like just before the answer in `seen`.
void ask(const std::string& message, const std::string& answer, Seen& seen) {
  m06::set_shown_hook([&](m06::FileSelectorApp& app) {
    tk::Interp& r = app.root;
    tktest::when(
        r, "the window on screen", [&r] { return r.call({"winfo", "viewable", "."}) == "1"; },
        [&app, &r, &seen, answer] {
          seen.geometry = server_geometry(r);
          seen.title = r.call({"wm", "title", "."});
          seen.label = r.call({app.status_label, "cget", "-text"});
          seen.continue_text = r.call({app.continue_button, "cget", "-text"});
          seen.quit_text = r.call({app.quit_button, "cget", "-text"});
          seen.continue_bg = r.call({app.continue_button, "cget", "-bg"});
          seen.quit_bg = r.call({app.quit_button, "cget", "-bg"});
          if (answer == "continue") r.call({app.continue_button, "invoke"});
          if (answer == "quit") r.call({app.quit_button, "invoke"});
          if (answer == "close") r.call({"destroy", "."});  // what the close box does
        },
        [&r] { r.call({"destroy", "."}); });
  });
  try {
    m06::main(message);
  } catch (...) {
    m06::set_shown_hook(nullptr);
    throw;
  }
  m06::set_shown_hook(nullptr);
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

// Each answer in turn, every time in a fresh window: continue and the close
// box return (only continue prints its line), quit prints its line and
// throws the quit stop once the window is gone.
TEST(ContinueQuitWindow, AnswersAndLooks) {
  if (!have_display()) GTEST_SKIP() << "no display";
  struct Case {
    std::string answer;
    bool quits;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"continue", false, std::string(m06::kContinueLine) + "\n"},
      {"close", false, ""},
      {"quit", true, std::string(m06::kQuitLine) + "\n"},
      {"continue", false, std::string(m06::kContinueLine) + "\n"},
  };
  const std::string message = "問題のあるPDFファイル一覧:\n - a.pdf -> File size is 0\n最後の行";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    CapturedOutput out;
    Seen seen;
    bool quit = false;
    try {
      ask(message, k.answer, seen);
    } catch (const QuitStop&) {
      quit = true;
    }
    EXPECT_EQ(quit, k.quits);
    EXPECT_EQ(out.text(), k.printed);
    EXPECT_EQ(seen.title, "工事検査用PDFファイル作成アプリ");
    EXPECT_EQ(seen.geometry, "800x200+560+440");  // centred on the 1920x1080 test screen
    EXPECT_EQ(seen.label, message);
    EXPECT_EQ(seen.continue_text, "     続ける     ");
    EXPECT_EQ(seen.quit_text, "     終了     ");
    EXPECT_EQ(seen.continue_bg, "#4CAF50");
    EXPECT_EQ(seen.quit_bg, "#F44336");
  }
}
