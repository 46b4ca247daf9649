// A small C++ layer over the embedded Tcl/Tk 8.6 C API.
//
// Every call into the toolkit is made word by word (Tcl_EvalObjv with one
// object per word), so paths, titles and other outside texts are never
// parsed as script. C++ callbacks become Tcl commands with generated names;
// a trampoline catches every C++ exception and turns it into a Tcl error.
//
// Usage:
//   auto ip = tk::Interp::create_with_tk();          // Tcl + Tk, root "."
//   ip->call({"wm", "title", ".", title});            // words, no quoting
//   std::string cmd = ip->command([&](const tk::Args&) { ... });
//   ip->call({"ttk::button", ".b", "-text", "OK", "-command", cmd});
//   ip->bind(".b", "<Enter>", [&](const tk::Event& e) { ... });
//   tk::Var v(*ip, "0");                                // a global variable
//   ip->call({"ttk::checkbutton", ".c", "-variable", v.name()});
//   ip->after(200, [&] { ... });                       // one-shot timer
//   ip->mainloop();      // until ip->quit() or until "." is destroyed
//   bool on = v.get_bool();                             // works after destroy .
//
// Errors: a call that fails throws tk::TclError with the toolkit's message.
// When the failure came from a C++ callback run inside that call, the
// callback's original exception is rethrown instead. Errors of callbacks
// run from the event loop (bindings, timers) go to the background-error
// handler, which writes them to the start-up log (replaceable, and counted
// for tests).
//
// One Interp per toolkit root; a second Interp gives a second root with its
// own event loop (nested loops are fine; the first root's timers keep
// firing). Everything runs on one thread.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::tk {

// The sans face of the program's windows that covers Japanese (a family
// the font configuration maps to the installed CJK face, see tk.cpp).
inline constexpr const char* kJapaneseUiFamily = "Yu Gothic UI";

// The toolkit's named fonts that show the program's texts (message and
// file dialogs, menus, entries, headings). Every interpreter gives them
// kJapaneseUiFamily, whatever the desktop's language.
inline constexpr const char* kTextNamedFonts[] = {
    "TkDefaultFont", "TkTextFont", "TkCaptionFont", "TkIconFont",
    "TkHeadingFont", "TkMenuFont", "TkTooltipFont", "TkSmallCaptionFont"};

// An error reported by the toolkit.
class TclError : public std::runtime_error {
 public:
  explicit TclError(const std::string& message, std::string error_info = {})
      : std::runtime_error(message), error_info_(std::move(error_info)) {}
  // Tcl's errorInfo (the script-level traceback), may be empty.
  const std::string& error_info() const noexcept { return error_info_; }

 private:
  std::string error_info_;
};

// One word of a command: text, a whole number, a real, or a list of texts
// (passed as one Tcl list word). Holds a reference to its Tcl object.
class Word {
 public:
  Word(const char* text);
  Word(const std::string& text);
  Word(std::string_view text);
  Word(int value);
  Word(long value);
  Word(long long value);
  Word(double value);
  Word(const std::vector<std::string>& list);
  explicit Word(Tcl_Obj* obj);  // takes a new reference
  Word(const Word& other);
  Word& operator=(const Word& other);
  ~Word();
  Tcl_Obj* obj() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

using Args = std::vector<std::string>;  // arguments after the command name
using Callback = std::function<void(const Args&)>;

// Fields of a bound event (from %W %x %y %w %h %K); missing ones are 0/"".
struct Event {
  std::string widget;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string keysym;
};
using EventCallback = std::function<void(const Event&)>;

class Interp {
 public:
  // Creates an interpreter with Tk loaded and its root window "." (not yet
  // mapped until the event loop or an update runs). Sets `encoding system
  // utf-8`, hooks bgerror, loads the font aliases of the program, gives the
  // named fonts of kTextNamedFonts the Japanese face (their sizes stay) and
  // loads the Japanese texts of Tk's dialogs (shown under a Japanese
  // desktop locale).
  // Throws TclError when Tcl or Tk cannot start (no display, no scripts).
  static std::unique_ptr<Interp> create_with_tk(const std::string& app_name = "brevant");

  ~Interp();  // cancels pending timers, destroys ".", deletes the interpreter
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  // Runs one command given word by word; returns its result as text.
  std::string call(std::initializer_list<Word> words);
  std::string call(const std::vector<Word>& words);
  // The same, with the result as a number (throws TclError when it is none).
  int call_int(std::initializer_list<Word> words);
  double call_double(std::initializer_list<Word> words);
  // The result as a list of texts.
  std::vector<std::string> call_list(std::initializer_list<Word> words);

  // Evaluates a script that is a constant of the program (never built from
  // outside text), e.g. a theme definition.
  void eval_constant_script(const char* script);

  // Registers `fn` as a new Tcl command; returns its generated name.
  std::string command(Callback fn);
  std::string command(std::function<void()> fn);
  // Registers `fn` under a given name (replacing a command of that name).
  void command(const std::string& name, Callback fn);
  void delete_command(const std::string& name);

  // `bind widget event`: runs `fn` with the event's fields. `add` keeps the
  // bindings already there (like "+script"). Without `add` an earlier
  // binding made through this layer for the same widget and event is
  // replaced and its command freed.
  void bind(const std::string& widget, const std::string& event, EventCallback fn, bool add = false);
  // Removes the widget's own binding for the event.
  void unbind(const std::string& widget, const std::string& event);

  // One-shot timers. Return the timer id ("after#N"). The callback's command
  // is freed once it has run or been cancelled.
  std::string after(int ms, std::function<void()> fn);
  std::string after_idle(std::function<void()> fn);
  void after_cancel(const std::string& id);
  void cancel_all_timers();  // every pending `after` of the interpreter

  // Event loop of this root: runs until quit() is called from a handler or
  // until "." is destroyed; returns at once when "." is already gone.
  void mainloop();
  void quit() { quit_ = true; }
  void update();            // `update`
  void update_idletasks();  // `update idletasks`
  bool main_window_exists() const;
  bool widget_exists(const std::string& path);

  // Gives the toplevel `window` the input focus, also when the application
  // does not have it, once the window is mapped (looked at every 20 ms, at
  // most `tries` times); nothing when it is gone. Tk's focus then is the
  // toplevel itself, so Tab moves to its first control. Forcing the focus
  // onto a toplevel that is not mapped yet can crash Tk when no window
  // manager runs and other applications share the display.
  void force_focus_when_mapped(const std::string& window, int tries = 100);

  // A unique name for a child of `parent` ("." or a widget path).
  std::string child_name(const std::string& parent, const std::string& stem = "w");

  // Background errors (errors of bindings and timers run by the loop).
  void set_background_error_handler(std::function<void(const std::string&)> fn);
  int background_error_count() const { return bg_errors_; }
  const std::string& last_background_error() const { return last_bg_error_; }

 private:
  explicit Interp(Tcl_Interp* interp);
  [[noreturn]] void throw_error();
  std::string unique(const char* stem);
  static int trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]);
  static void free_callback(ClientData cd);
  void on_background_error(const Args& args);

  Tcl_Interp* interp_;
  bool quit_ = false;
  std::uint64_t counter_ = 0;
  std::map<std::string, std::string> bindings_;  // widget \x1f event -> command
  std::map<std::string, std::string> timers_;    // after id -> command
  std::exception_ptr callback_error_;            // last C++ exception of a callback
  std::string callback_error_text_;
  std::function<void(const std::string&)> bg_handler_;
  int bg_errors_ = 0;
  std::string last_bg_error_;

  friend class Var;
};

// A global toolkit variable with a generated name; it lives as long as the
// interpreter (widgets bound to it may come and go).
class Var {
 public:
  Var() = default;
  Var(Interp& ip, const std::string& start);
  const std::string& name() const { return name_; }
  std::string get() const;
  void set(const std::string& value) const;
  bool get_bool() const;  // Tcl's boolean reading ("1", "true", "yes", ...)
  void set_bool(bool value) const { set(value ? "1" : "0"); }
  explicit operator bool() const { return ip_ != nullptr; }

 private:
  Interp* ip_ = nullptr;
  std::string name_;
};

// Gives Tk's message catalogue the Japanese texts of Tk's own dialogs
// (create_with_tk does this for every interpreter).
void load_japanese_dialog_texts(Interp& ip);

// Puts RGBA pixels (non-premultiplied, row-major, width*4 bytes per row)
// into the photo image `photo` (created when missing); returns its name.
std::string put_photo(Interp& ip, const std::string& photo, int width, int height,
                      const unsigned char* rgba);

}  // namespace brevant::tk
