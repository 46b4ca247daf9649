// The C++ layer over Tcl/Tk: words, callbacks, timers, variables, loops.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/tk/tk.h"

using brevant::tk::Args;
using brevant::tk::Interp;
using brevant::tk::TclError;
using brevant::tk::Var;

namespace {

// A type of its own lets a test tell an exception thrown inside a callback from the TclError that
// a failing Tcl command raises.
struct MarkerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(TkLayer, WordsAreNeverParsedAsScript) {
  auto ip = Interp::create_with_tk();
  // Brackets, dollars and braces in a word stay text.
  std::string nasty = "a [exit 3] $env(HOME) {b} \"c\" \\";
  // Each element of the list reaches Tcl as one finished word, so the bracketed exit is stored and
  // not run, and the trailing backslash survives.
  ip->call({"set", "x", nasty});
  EXPECT_EQ(ip->call({"set", "x"}), nasty);
  ip->call({"wm", "title", ".", nasty});
  EXPECT_EQ(ip->call({"wm", "title", "."}), nasty);
  // Japanese round trip (system encoding utf-8).
  EXPECT_EQ(ip->call({"encoding", "system"}), "utf-8");
  ip->call({"set", "j", "フォルダ選択"});
  // Six counts characters: the same text takes 18 bytes in UTF-8, so a wrong conversion would show
  // here.
  EXPECT_EQ(ip->call({"string", "length", ip->call({"set", "j"})}), "6");
  // 26 letters and then a to p, 16 more, make 42.
  EXPECT_EQ(ip->call_int({"string", "length", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop"}), 42);
  // Tcl returns a list as one string, with "a b" quoted in it; call_list must split it by list
  // rules, not at spaces.
  EXPECT_EQ(ip->call_list({"list", "a b", "c"}), (std::vector<std::string>{"a b", "c"}));
}

TEST(TkLayer, ErrorsBecomeExceptionsAndCallbackExceptionsComeBackWhole) {
  auto ip = Interp::create_with_tk();
  EXPECT_THROW(ip->call({"no_such_command"}), TclError);
  try {
    ip->call({"error", "boom"});
    // Reached only when the call above did not throw.
    FAIL();
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  std::string cmd = ip->command([](const Args&) { throw MarkerError("inside"); });
  // The exception starts in a callback that Tcl invoked, yet it must reach this caller with its
  // C++ type intact.
  EXPECT_THROW(ip->call({cmd}), MarkerError);
  // Caught inside Tcl: the script goes on.
  EXPECT_EQ(ip->call({"catch", cmd}), "1");
  // A later unrelated error is a plain TclError again.
  EXPECT_THROW(ip->call({"error", "other"}), TclError);
  std::vector<std::string> seen;
  std::string echo = ip->command([&](const Args& a) { seen = a; });
  ip->call({echo, "one", "two words"});
  // The callback gets only the arguments, without the command's own name.
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two words"}));
}

TEST(TkLayer, LoopEndsByQuitOrByDestroyAndVariablesOutliveWidgets) {
  auto ip = Interp::create_with_tk();
  Var v(*ip, "0");
  ip->call({"ttk::checkbutton", ".c", "-variable", v.name()});
  ip->call({"pack", ".c"});
  // Queued now but run by mainloop below; invoking the button turns the variable from 0 to 1.
  ip->after(0, [&] {
    ip->call({".c", "invoke"});
    ip->quit();
  });
  ip->mainloop();
  EXPECT_TRUE(ip->main_window_exists());
  EXPECT_TRUE(v.get_bool());
  // Quit called outside a loop does not end the next loop at once.
  ip->quit();
  int ticks = 0;
  ip->after(0, [&] {
    ++ticks;
    // The second timer is set from within the first, so ticks reaches 1 and the loop ending by
    // destroy show that the earlier quit left nothing behind.
    ip->after(0, [&] { ip->call({"destroy", "."}); });
  });
  ip->mainloop();
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(ip->main_window_exists());
  // The checkbutton went with the main window, but the variable keeps the value it was given.
  EXPECT_TRUE(v.get_bool());
  v.set("later");
  EXPECT_EQ(v.get(), "later");
  ip->mainloop();  // returns at once
}

TEST(TkLayer, TimersBindingsAndBackgroundErrors) {
  auto ip = Interp::create_with_tk();
  std::vector<std::string> log;
  ip->set_background_error_handler([&](const std::string& t) { log.push_back(t); });
  std::string cancelled = ip->after(1, [&] { ADD_FAILURE() << "cancelled timer ran"; });
  // Cancelled before update gives the loop a chance to run it.
  ip->after_cancel(cancelled);
  ip->after_idle([&] { throw std::runtime_error("idle failure"); });
  ip->update();
  EXPECT_EQ(ip->background_error_count(), 1);
  // An assertion that stops the test, since log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("idle failure"), std::string::npos);

  ip->call({"label", ".l", "-text", "x"});
  ip->call({"pack", ".l"});
  ip->update();
  int enters = 0, old = 0;
  brevant::tk::Event last;
  ip->bind(".l", "<Enter>", [&](const brevant::tk::Event&) { ++old; });
  ip->bind(".l", "<Enter>", [&](const brevant::tk::Event& e) { ++enters; last = e; });
  ip->call({"event", "generate", ".l", "<Enter>", "-x", 3, "-y", 4});
  ip->update();
  EXPECT_EQ(old, 0);  // replaced
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(last.widget, ".l");
  EXPECT_EQ(last.x, 3);
  EXPECT_EQ(last.y, 4);
  ip->unbind(".l", "<Enter>");
  ip->call({"event", "generate", ".l", "<Enter>"});
  ip->update();
  EXPECT_EQ(enters, 1);
}

TEST(TkLayer, PhotoFromPixels) {
  auto ip = Interp::create_with_tk();
  // Two pixels in one row, four bytes each as red, green, blue, alpha: opaque red, then
  // half-transparent blue.
  unsigned char px[2 * 1 * 4] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::string name = brevant::tk::put_photo(*ip, "", 2, 1, px);
  EXPECT_EQ(ip->call({"image", "width", name}), "2");
  EXPECT_EQ(ip->call({name, "get", 0, 0}), "255 0 0");
  // Reusing the name replaces the picture.
  unsigned char one[4] = {0, 255, 0, 255};
  EXPECT_EQ(brevant::tk::put_photo(*ip, name, 1, 1, one), name);
  // The width drops from 2 to 1, so the old size goes along with the old pixels.
  EXPECT_EQ(ip->call({"image", "width", name}), "1");
}

}  // namespace
