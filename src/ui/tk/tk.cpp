/*
 * Wraps a Tcl interpreter so that C++ code can issue commands, receive callbacks and get failures
 * as exceptions. Commands go out through call, which turns a Tcl error into a throw in
 * throw_error; callbacks come in through trampoline, which does the reverse and remembers the C++
 * exception so that the outer call can rethrow it. Bindings and timers are generated commands,
 * tracked in maps so that their callback data can be freed. A single counter feeds the generated
 * names of commands, variables and widgets. Executable path and font aliases are set up once per
 * process, before the first interpreter exists.
 */
#include "ui/tk/tk.h"

#include <fontconfig/fontconfig.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "platform/startup_log.h"

namespace brevant::tk {
namespace {

// The window fonts of the program name families that this platform lacks;
// map them to the CJK-capable Noto face so that Japanese shows and the
// widths stay steady.
const char kFontAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>Yu Gothic UI</family><prefer><family>Noto Sans CJK JP</family></prefer></alias>
  <alias binding="same"><family>Segoe UI Variable Display</family><prefer><family>Noto Sans CJK JP</family></prefer></alias>
</fontconfig>
)";

// Adds the aliases to fontconfig's current configuration, which the whole process shares, so one
// run serves later interpreters as well. It has to happen before Tk starts looking up fonts.
void install_font_aliases() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a failed attempt is not repeated.
  done = true;
  if (!FcInit()) return;
  FcConfig* config = FcConfigGetCurrent();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontAliases), FcFalse);
}

// Tcl derives the location of its script library from the executable's path, and wants this call
// before an interpreter is created.
void find_executable_once() {
  static bool done = false;
  if (done) return;
  done = true;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink does not terminate the string; the one byte held back above leaves room for the zero.
  if (n > 0) {
    buf[n] = '\0';
    Tcl_FindExecutable(buf);
  } else {
    Tcl_FindExecutable(nullptr);
  }
}

// The client data of one registered command. Tcl holds the pointer, and free_callback deletes it
// when the command goes away.
struct CommandData {
  Interp* owner;
  Callback fn;
};

int parse_int(const std::string& s) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  return static_cast<int>(v);
}

}  // namespace

// ---- Word ----------------------------------------------------------------

static Tcl_Obj* hold(Tcl_Obj* o) {
  // A new Tcl object starts with a count of zero; this takes the reference that ~Word gives back.
  Tcl_IncrRefCount(o);
  return o;
}

Word::Word(const char* text) : obj_(hold(Tcl_NewStringObj(text ? text : "", -1))) {}
Word::Word(const std::string& text)
    : obj_(hold(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())))) {}
// The length is passed along because a string_view need not end in a zero byte.
Word::Word(std::string_view text)
    : obj_(hold(Tcl_NewStringObj(text.data(), static_cast<int>(text.size())))) {}
Word::Word(int value) : obj_(hold(Tcl_NewIntObj(value))) {}
Word::Word(long value) : obj_(hold(Tcl_NewWideIntObj(value))) {}
Word::Word(long long value) : obj_(hold(Tcl_NewWideIntObj(value))) {}
Word::Word(double value) : obj_(hold(Tcl_NewDoubleObj(value))) {}
// Built as a list object, so items with spaces or braces stay single elements without quoting.
Word::Word(const std::vector<std::string>& list) : obj_(hold(Tcl_NewListObj(0, nullptr))) {
  for (const auto& item : list)
    Tcl_ListObjAppendElement(nullptr, obj_,
                             Tcl_NewStringObj(item.data(), static_cast<int>(item.size())));
}
Word::Word(Tcl_Obj* obj) : obj_(hold(obj)) {}
// Copies share the Tcl object and raise its count; the text is not duplicated.
Word::Word(const Word& other) : obj_(hold(other.obj_)) {}
Word& Word::operator=(const Word& other) {
  if (this != &other) {
    Tcl_Obj* o = hold(other.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = o;
  }
  return *this;
}
Word::~Word() { Tcl_DecrRefCount(obj_); }

// ---- Interp --------------------------------------------------------------

Interp::Interp(Tcl_Interp* interp) : interp_(interp) {}

// The order matters: process-wide setup first, then the argv variables, which Tk_Init reads, then
// Tcl_Init before Tk_Init, and fonts and handlers once Tk's commands exist.
std::unique_ptr<Interp> Interp::create_with_tk(const std::string& app_name) {
  find_executable_once();
  install_font_aliases();
  Tcl_Interp* raw = Tcl_CreateInterp();
  // Owned from here on, so a throw during start-up still deletes the interpreter.
  std::unique_ptr<Interp> ip(new Interp(raw));
  // Tk takes its application name (and with it the class, capitalised) from
  // argv0.
  Tcl_SetVar2Ex(raw, "argv0", nullptr, Tcl_NewStringObj(app_name.c_str(), -1), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(raw, "argv", nullptr, Tcl_NewStringObj("", 0), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(raw, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
  if (Tcl_Init(raw) != TCL_OK) ip->throw_error();
  if (Tk_Init(raw) != TCL_OK) ip->throw_error();
  ip->call({"encoding", "system", "utf-8"});
  // Tk's own choice is the desktop's generic sans face, whose Japanese
  // glyphs come from a per-character fallback that follows the desktop's
  // language (a Chinese serif face under C or English).
  for (const char* font : kTextNamedFonts)
    ip->call({"font", "configure", font, "-family", kJapaneseUiFamily});
  load_japanese_dialog_texts(*ip);
  ip->bg_handler_ = [](const std::string& text) {
    append_startup_log("Tk background error:\n" + text);
  };
  // The raw pointer stays valid because the command belongs to the interpreter, which is deleted
  // in ~Interp.
  std::string handler = ip->command([p = ip.get()](const Args& a) { p->on_background_error(a); });
  ip->call({"interp", "bgerror", "", handler});
  return ip;
}

// Destroying "." can run <Destroy> bindings and so C++ callbacks, which is why it happens while
// the members are still alive. Exceptions are swallowed because one leaving a destructor would end
// the program.
Interp::~Interp() {
  try {
    cancel_all_timers();
    if (main_window_exists()) call({"destroy", "."});
  } catch (...) {
  }
  // Deletes the remaining commands too, and with each of them its CommandData through
  // free_callback.
  Tcl_DeleteInterp(interp_);
}

// Call this right after a failure: it takes message and traceback from the interpreter, then
// clears the result.
void Interp::throw_error() {
  std::string msg = Tcl_GetStringResult(interp_);
  const char* info = Tcl_GetVar2(interp_, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
  std::exception_ptr original;
  // The texts are compared because a script may have caught the callback's error and then failed
  // for another reason; in that case the remembered exception is not the cause and a TclError is
  // thrown.
  if (callback_error_ && msg == callback_error_text_) original = callback_error_;
  // Cleared on both paths, so that a later failure with the same text cannot revive an old
  // exception.
  callback_error_ = nullptr;
  callback_error_text_.clear();
  Tcl_ResetResult(interp_);
  if (original) std::rethrow_exception(original);
  throw TclError(msg, info ? info : "");
}

// The pointers in objv are borrowed: words holds the references and must outlive the evaluation.
std::string Interp::call(const std::vector<Word>& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const auto& w : words) objv.push_back(w.obj());
  // The command can run callbacks that delete the interpreter; preserving it delays the release of
  // its memory until the evaluation has returned.
  Tcl_Preserve(interp_);
  int rc = Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  Tcl_Release(interp_);
  if (rc == TCL_ERROR) throw_error();
  std::string result = Tcl_GetStringResult(interp_);
  Tcl_ResetResult(interp_);
  return result;
}

std::string Interp::call(std::initializer_list<Word> words) {
  return call(std::vector<Word>(words));
}

// Falls back to a real number when the text is no integer, and cuts off the fraction: "12.7" gives
// 12 and "-0.5" gives 0.
int Interp::call_int(std::initializer_list<Word> words) {
  std::string r = call(words);
  Tcl_Obj* o = hold(Tcl_NewStringObj(r.c_str(), -1));
  int v = 0;
  int rc = Tcl_GetIntFromObj(interp_, o, &v);
  if (rc != TCL_OK) {
    double d = 0;
    rc = Tcl_GetDoubleFromObj(interp_, o, &d);
    v = static_cast<int>(d);
  }
  Tcl_DecrRefCount(o);
  if (rc != TCL_OK) throw_error();
  return v;
}

double Interp::call_double(std::initializer_list<Word> words) {
  std::string r = call(words);
  Tcl_Obj* o = hold(Tcl_NewStringObj(r.c_str(), -1));
  double v = 0;
  int rc = Tcl_GetDoubleFromObj(interp_, o, &v);
  Tcl_DecrRefCount(o);
  if (rc != TCL_OK) throw_error();
  return v;
}

// Parses the result text as a Tcl list, so an element with spaces comes back as one string. An
// empty result gives an empty vector; malformed list text throws.
std::vector<std::string> Interp::call_list(std::initializer_list<Word> words) {
  std::string r = call(words);
  Tcl_Obj* o = hold(Tcl_NewStringObj(r.c_str(), -1));
  int n = 0;
  Tcl_Obj** items = nullptr;
  std::vector<std::string> out;
  if (Tcl_ListObjGetElements(interp_, o, &n, &items) != TCL_OK) {
    Tcl_DecrRefCount(o);
    throw_error();
  }
  for (int i = 0; i < n; ++i) out.emplace_back(Tcl_GetString(items[i]));
  // The items belong to the list object, so it is released after their texts have been copied.
  Tcl_DecrRefCount(o);
  return out;
}

void Interp::eval_constant_script(const char* script) {
  if (Tcl_EvalEx(interp_, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) throw_error();
  Tcl_ResetResult(interp_);
}

// The leading :: makes the name global, so it resolves the same from whatever namespace a script
// runs in.
std::string Interp::unique(const char* stem) {
  return std::string("::brevant_") + stem + std::to_string(++counter_);
}

// Entry point for the commands registered here. No C++ exception may unwind through Tcl's C
// frames, so both handlers store it and return TCL_ERROR with its text as the result; throw_error
// later compares that text.
int Interp::trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
  auto* data = static_cast<CommandData*>(cd);
  Interp* owner = data->owner;
  Args args;
  args.reserve(objc > 0 ? objc - 1 : 0);
  // objv[0] is the command's own name, so objc = 3 yields two arguments.
  for (int i = 1; i < objc; ++i) args.emplace_back(Tcl_GetString(objv[i]));
  // A copy: the callback may delete its own command.
  Callback fn = data->fn;
  try {
    fn(args);
    return TCL_OK;
  } catch (const std::exception& e) {
    owner->callback_error_ = std::current_exception();
    owner->callback_error_text_ = e.what();
    Tcl_SetObjResult(ip, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    owner->callback_error_ = std::current_exception();
    owner->callback_error_text_ = "C++ exception in a toolkit callback";
    Tcl_SetObjResult(ip, Tcl_NewStringObj(owner->callback_error_text_.c_str(), -1));
  }
  return TCL_ERROR;
}

void Interp::free_callback(ClientData cd) { delete static_cast<CommandData*>(cd); }

// Ownership of data passes to Tcl, which calls free_callback when the command is deleted or
// replaced by another of the same name.
void Interp::command(const std::string& name, Callback fn) {
  auto* data = new CommandData{this, std::move(fn)};
  Tcl_CreateObjCommand(interp_, name.c_str(), &Interp::trampoline, data, &Interp::free_callback);
}

std::string Interp::command(Callback fn) {
  std::string name = unique("cmd");
  command(name, std::move(fn));
  return name;
}

std::string Interp::command(std::function<void()> fn) {
  // The explicit Callback selects the overload that takes arguments.
  return command(Callback([f = std::move(fn)](const Args&) { f(); }));
}

void Interp::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

// Wraps the callback in a command that rebuilds an Event from the substituted words, in the order
// the script lists them.
void Interp::bind(const std::string& widget, const std::string& event, EventCallback fn, bool add) {
  std::string name = command(Callback([f = std::move(fn)](const Args& a) {
    Event e;
    if (a.size() > 0) e.widget = a[0];
    if (a.size() > 1) e.x = parse_int(a[1]);
    if (a.size() > 2) e.y = parse_int(a[2]);
    if (a.size() > 3) e.width = parse_int(a[3]);
    if (a.size() > 4) e.height = parse_int(a[4]);
    if (a.size() > 5) e.keysym = a[5];
    f(e);
  }));
  // The script names only the generated command and Tk's substitutions.
  std::string script = (add ? "+" : "") + name + " %W %x %y %w %h %K";
  call({"bind", widget, event, script});
  // The new script is already installed when the old command is deleted, so the binding does not
  // name a missing command. The separator \x1f keeps widget and event apart in the key. A binding
  // may replace itself while running, since trampoline works on a copy.
  if (!add) {
    std::string key = widget + '\x1f' + event;
    auto it = bindings_.find(key);
    if (it != bindings_.end()) delete_command(it->second);
    bindings_[key] = name;
  }
}

void Interp::unbind(const std::string& widget, const std::string& event) {
  call({"bind", widget, event, ""});
  std::string key = widget + '\x1f' + event;
  auto it = bindings_.find(key);
  if (it != bindings_.end()) {
    delete_command(it->second);
    bindings_.erase(it);
  }
}

// A negative ms queues an idle callback instead of a timer. The id is known only after Tcl has
// been asked, when the callback is already stored, so both sides share it through id_holder; the
// event loop cannot fire the timer before the id is filled in.
std::string Interp::after(int ms, std::function<void()> fn) {
  std::string name = unique("timer");
  auto id_holder = std::make_shared<std::string>();
  command(name, [this, name, id_holder, f = std::move(fn)](const Args&) {
    // The bookkeeping goes first, so f may throw or start another timer without leaving an entry
    // behind. Deleting the command frees its stored callback, but trampoline's copy keeps f and
    // name alive.
    timers_.erase(*id_holder);
    delete_command(name);
    f();
  });
  std::string id = ms < 0 ? call({"after", "idle", name}) : call({"after", ms, name});
  *id_holder = id;
  timers_[id] = name;
  return id;
}

std::string Interp::after_idle(std::function<void()> fn) { return after(-1, std::move(fn)); }

// An id that has already fired is harmless: Tcl ignores it and the map lookup finds nothing.
void Interp::after_cancel(const std::string& id) {
  call({"after", "cancel", id});
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    delete_command(it->second);
    timers_.erase(it);
  }
}

// Asks Tcl for the pending ids, which also covers timers that scripts started and timers_ does not
// know.
void Interp::cancel_all_timers() {
  for (const auto& id : call_list({"after", "info"})) call({"after", "cancel", id});
  for (const auto& [id, name] : timers_) delete_command(name);
  timers_.clear();
}

bool Interp::main_window_exists() const { return Tk_MainWindow(interp_) != nullptr; }

// Once "." is destroyed, Tk's commands fail, so winfo is not asked then.
bool Interp::widget_exists(const std::string& path) {
  if (!main_window_exists()) return false;
  return call({"winfo", "exists", path}) == "1";
}

// Polls through after rather than blocking, and checks again on each round that the window still
// exists. With the default of 100 tries it gives up after about 2 seconds.
void Interp::force_focus_when_mapped(const std::string& window, int tries) {
  if (!widget_exists(window)) return;
  if (call({"winfo", "ismapped", window}) == "1") {
    Tk_Window main = Tk_MainWindow(interp_);
    Tk_Window top = main ? Tk_NameToWindow(interp_, window.c_str(), main) : nullptr;
    // A failed lookup leaves its message in the interpreter; clear it so it does not linger as a
    // result.
    Tcl_ResetResult(interp_);
    if (!top) return;
    // The X focus goes to the toplevel's wrapper, the X parent of its own
    // window: the window that a window manager gives the focus to. Tk takes
    // the FocusIn that comes back as the toplevel getting the focus, so its
    // own focus follows and Tab starts the traversal at once. (Tk's own
    // "focus -force" can crash on stale focus records when several
    // interpreters share one display connection; the inner window alone
    // gets the X focus but Tk ignores focus events there.)
    Display* display = Tk_Display(top);
    Window inner = Tk_WindowId(top);
    // An X error here (the window gone meanwhile) is ignored, not fatal.
    Tk_ErrorHandler guard = Tk_CreateErrorHandler(
        display, -1, -1, -1, [](ClientData, XErrorEvent*) { return 0; }, nullptr);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (inner != 0 && XQueryTree(display, inner, &root, &parent, &children, &count)) {
      if (children) XFree(children);
      // When the parent is the root window there is no wrapper to use, so the focus goes to the
      // inner window itself.
      XSetInputFocus(display, parent != 0 && parent != root ? parent : inner, RevertToParent,
                     CurrentTime);
    }
    // Waits for the server to answer, so that an error from the requests above arrives while the
    // guard is still installed.
    XSync(display, False);
    Tk_DeleteErrorHandler(guard);
    return;
  }
  if (tries <= 0) return;
  after(20, [this, window, tries] { force_focus_when_mapped(window, tries - 1); });
}

// The flag is reset on entry, so a quit() made before the loop has no effect. During the loop,
// quit() takes hold once the current event has been handled.
void Interp::mainloop() {
  quit_ = false;
  while (!quit_ && main_window_exists()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  quit_ = false;
  Tcl_ResetResult(interp_);
}

void Interp::update() { call({"update"}); }
void Interp::update_idletasks() { call({"update", "idletasks"}); }

// The root's path is dropped to avoid a double dot: "." gives ".w8" and ".f" gives ".f.w8" when
// the counter was 7.
std::string Interp::child_name(const std::string& parent, const std::string& stem) {
  std::string base = parent == "." ? "" : parent;
  return base + "." + stem + std::to_string(++counter_);
}

void Interp::set_background_error_handler(std::function<void(const std::string&)> fn) {
  bg_handler_ = std::move(fn);
}

// Tcl passes the message and a dictionary of return options. The traceback replaces the message
// when it can be read; otherwise the message stands.
void Interp::on_background_error(const Args& args) {
  std::string text = args.empty() ? std::string() : args[0];
  if (args.size() > 1) {
    try {
      std::string info = call({"dict", "get", args[1], "-errorinfo"});
      if (!info.empty()) text = info;
    } catch (...) {
    }
  }
  ++bg_errors_;
  last_bg_error_ = text;
  // The error counts as reported here, so it must not be rethrown by a later call that fails with
  // the same text.
  callback_error_ = nullptr;
  callback_error_text_.clear();
  if (bg_handler_) bg_handler_(text);
}

// ---- Var -----------------------------------------------------------------

Var::Var(Interp& ip, const std::string& start) : ip_(&ip), name_(ip.unique("var")) { set(start); }

// Reads through the C API instead of a Tk command, so it also works after "." is gone. A variable
// that has been unset reads as an empty string.
std::string Var::get() const {
  Tcl_Obj* o = Tcl_GetVar2Ex(ip_->interp_, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  if (!o) return {};
  return Tcl_GetString(o);
}

void Var::set(const std::string& value) const {
  Tcl_Obj* o = Tcl_NewStringObj(value.data(), static_cast<int>(value.size()));
  // TCL_LEAVE_ERR_MSG puts the reason into the interpreter, where throw_error picks it up.
  if (!Tcl_SetVar2Ex(ip_->interp_, name_.c_str(), nullptr, o, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
    ip_->throw_error();
}

bool Var::get_bool() const {
  Tcl_Obj* o = Tcl_GetVar2Ex(ip_->interp_, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
  if (!o) return false;
  int b = 0;
  // The null interpreter suppresses the error message; text that is no boolean counts as false.
  if (Tcl_GetBooleanFromObj(nullptr, o, &b) != TCL_OK) return false;
  return b != 0;
}

// ---- photos --------------------------------------------------------------

std::string put_photo(Interp& ip, const std::string& photo, int width, int height,
                      const unsigned char* rgba) {
  // An empty name lets Tk choose one, and the returned name is then the sole way to reach the
  // image. An existing photo is reused, so widgets showing it pick up the new pixels.
  std::string name = photo;
  if (name.empty()) {
    name = ip.call({"image", "create", "photo"});
  } else if (!Tk_FindPhoto(ip.raw(), name.c_str())) {
    name = ip.call({"image", "create", "photo", name});
  }
  Tk_PhotoHandle handle = Tk_FindPhoto(ip.raw(), name.c_str());
  if (!handle) throw TclError("image \"" + name + "\" is not a photo");
  Tk_PhotoImageBlock block;
  // The field is not const, but Tk only reads from it and copies the pixels, so the caller may
  // free the buffer afterwards.
  block.pixelPtr = const_cast<unsigned char*>(rgba);
  block.width = width;
  block.height = height;
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  if (Tk_PhotoSetSize(ip.raw(), handle, width, height) != TCL_OK)
    throw TclError(Tcl_GetStringResult(ip.raw()));
  // COMPOSITE_SET overwrites old pixels including their alpha; blending would let an earlier
  // picture show through transparent areas.
  if (Tk_PhotoPutBlock(ip.raw(), handle, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) !=
      TCL_OK)
    throw TclError(Tcl_GetStringResult(ip.raw()));
  return name;
}

}  // namespace brevant::tk
