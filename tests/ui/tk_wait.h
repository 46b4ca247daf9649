// Waiting in window tests for what the toolkit's event loop brings about,
// never for a span of time: a condition is looked at from the loop until it
// holds, and only then does the test go on. The deadline is a safety net for
// a fault (the awaited thing never comes): the test then fails and `give_up`
// runs, which should end the loop the test is waiting in.
//
//   tktest::when(ip, "the message box", [&] { return ip.widget_exists(box); },
//                [&] { ip.call({box + ".ok", "invoke"}); });
//   ip.call({"tk_messageBox", ...});   // its own loop runs the wait
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/tk/tk.h"

namespace tktest {

inline constexpr std::chrono::seconds kDeadline{120};

struct Wait {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> then;
  std::function<void()> give_up;
  std::chrono::steady_clock::time_point until;
};

inline void look(brevant::tk::Interp& ip, const std::shared_ptr<Wait>& w) {
  // An error must not end the wait silently (in the background-error
  // handler), leaving the test's loop to wait for ever.
  auto fail = [&](const std::string& why) {
    ADD_FAILURE() << why;
    try {
      if (w->give_up) w->give_up();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "giving up failed: " << e.what();
    }
  };
  try {
    if (w->ready()) {
      w->then();
      return;
    }
  } catch (const std::exception& e) {
    fail("while waiting for " + w->what + ": " + e.what());
    return;
  }
  if (std::chrono::steady_clock::now() > w->until) {
    fail("gave up waiting for " + w->what);
    return;
  }
  ip.after(10, [&ip, w] { look(ip, w); });
}

// Runs `then` from the event loop of `ip` once `ready` holds.
inline void when(brevant::tk::Interp& ip, const std::string& what, std::function<bool()> ready,
                 std::function<void()> then, std::function<void()> give_up = {}) {
  auto w = std::make_shared<Wait>(Wait{what, std::move(ready), std::move(then),
                                       std::move(give_up),
                                       std::chrono::steady_clock::now() + kDeadline});
  ip.after(0, [&ip, w] { look(ip, w); });
}

// A safety net for a test that waits in an event loop of `ip` for an event
// it has no condition to look at: if the loop still runs when the deadline
// passes, the test fails and `give_up` runs (it should end the loop). Make
// it after the window, so that it goes first.
class Deadline {
 public:
  Deadline(brevant::tk::Interp& ip, const std::string& what, std::function<void()> give_up)
      : ip_(ip),
        id_(ip.after(static_cast<int>(std::chrono::milliseconds(kDeadline).count()),
                     [what, give_up] {
                       ADD_FAILURE() << "gave up waiting for " << what;
                       give_up();
                     })) {}
  ~Deadline() { ip_.after_cancel(id_); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  brevant::tk::Interp& ip_;
  std::string id_;
};

}  // namespace tktest
