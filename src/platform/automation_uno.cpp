// The LibreOffice backend: one headless office process reached over UNO.
#ifdef BREVANT_HAVE_UNO

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <osl/file.hxx>
#include <rtl/ustring.hxx>

#include "platform/automation_libreoffice.h"

extern char** environ;

namespace brevant::automation {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

std::string to_utf8(const rtl::OUString& s) {
  return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

rtl::OUString to_ou(const std::string& s) {
  return rtl::OStringToOUString(rtl::OString(s.c_str(), s.size()), RTL_TEXTENCODING_UTF8);
}

// The text of the UNO exception being handled: its message, else its type.
std::string caught_text() {
  css::uno::Any a = cppu::getCaughtException();
  const auto* e = static_cast<const css::uno::Exception*>(a.getValue());
  std::string msg = e ? to_utf8(e->Message) : std::string();
  // Messages often end with the source position after a line break.
  if (auto nl = msg.find('\n'); nl != std::string::npos) msg.erase(nl);
  if (msg.empty()) msg = to_utf8(a.getValueTypeName());
  return msg;
}

rtl::OUString file_url(const std::string& path) {
  rtl::OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(to_ou(path), url) != osl::FileBase::E_None)
    throw AutomationError("not a usable file path: " + path);
  return url;
}

css::uno::Sequence<css::beans::PropertyValue> props(
    std::initializer_list<css::beans::PropertyValue> list) {
  return css::uno::Sequence<css::beans::PropertyValue>(list.begin(),
                                                        static_cast<sal_Int32>(list.size()));
}

css::beans::PropertyValue prop(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = rtl::OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

// Kills the office's process group when one call takes longer than allowed.
class Watchdog {
 public:
  Watchdog() : thread_([this] { run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void arm(pid_t group, int seconds) {
    std::lock_guard<std::mutex> lock(m_);
    fired_ = false;
    if (group <= 1) return;  // no office process to watch
    group_ = group;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    armed_ = true;
    fired_ = false;
    cv_.notify_all();
  }
  // True when the deadline passed and the group was killed.
  bool disarm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
    return fired_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      if (!armed_) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        if (group_ > 1) ::kill(-group_, SIGKILL);
        fired_ = true;
        armed_ = false;
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool armed_ = false;
  bool fired_ = false;
  pid_t group_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// The one office process and the connection to it.
class Office {
 public:
  explicit Office(LibreOfficeSettings s);
  ~Office();

  // Ends the office and releases the UNO runtime; used on destruction and
  // at program exit, while the UNO libraries are still loaded.
  void shut_down();

  // Runs `f` (a call into the office) under the call deadline; UNO errors
  // become AutomationError with the office's text.
  template <class F>
  auto call(F&& f) -> decltype(f()) {
    watchdog().arm(pid_, settings_.call_deadline_seconds);
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        finish_call();
      } else {
        auto r = f();
        finish_call();
        return r;
      }
    } catch (const css::uno::Exception&) {
      std::string text = caught_text();
      if (watchdog().disarm()) {
        stop();  // the next call starts a fresh office
        text = "the office did not answer within " +
               std::to_string(settings_.call_deadline_seconds) + " s and was stopped (" + text +
               ")";
      }
      throw AutomationError(text);
    } catch (...) {
      watchdog().disarm();
      throw;
    }
  }

  // The desktop of a running office, starting one when there is none.
  Reference<css::frame::XDesktop2> desktop() {
    if (desktop_.is() && alive()) return desktop_;
    stop();
    start();
    return desktop_;
  }

  void stop();

 private:
  void finish_call() {
    if (watchdog().disarm()) {
      stop();
      throw AutomationError("the office did not answer within " +
                            std::to_string(settings_.call_deadline_seconds) +
                            " s and was stopped");
    }
  }
  Watchdog& watchdog() {
    if (!watchdog_) watchdog_ = std::make_unique<Watchdog>();
    return *watchdog_;
  }
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    return false;
  }
  void start();
  void spawn();

  LibreOfficeSettings settings_;
  std::unique_ptr<Watchdog> watchdog_;
  Reference<css::uno::XComponentContext> local_;
  Reference<css::frame::XDesktop2> desktop_;
  pid_t pid_ = -1;
  std::string profile_dir_;
  std::string pipe_name_;
};

// Offices alive in this process. At program exit they are shut down by a
// handler registered after the UNO bridge libraries were loaded, so it runs
// before those libraries' own clean-up (static destruction would be too
// late to talk to the office).
std::vector<Office*>& live_offices() {
  static auto* offices = new std::vector<Office*>;
  return *offices;
}

void shut_down_all_offices() {
  for (Office* o : live_offices()) o->shut_down();
}

Office::Office(LibreOfficeSettings s) : settings_(std::move(s)) { live_offices().push_back(this); }

Office::~Office() {
  shut_down();
  auto& live = live_offices();
  for (auto it = live.begin(); it != live.end(); ++it)
    if (*it == this) {
      live.erase(it);
      break;
    }
}

void Office::shut_down() {
  stop();
  // Disposing the bootstrap context releases the UNO runtime's services.
  if (local_.is()) {
    try {
      Reference<css::lang::XComponent>(local_, UNO_QUERY_THROW)->dispose();
    } catch (...) {
    }
    local_.clear();
  }
}

void Office::spawn() {
  const std::string program = settings_.program_dir + "/soffice.bin";
  std::vector<std::string> args = {
      program,
      "-env:UserInstallation=" + to_utf8(file_url(profile_dir_ + "/profile")),
      "--headless",
      "--invisible",
      "--nocrashreport",
      "--nodefault",
      "--nologo",
      "--nolockcheck",
      "--norestore",
      "--accept=pipe,name=" + pipe_name_ + ";urp;StarOffice.ComponentContext"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The office keeps none of our other open files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0)
    throw AutomationError("cannot start " + program + ": " + std::strerror(err));
  pid_ = pid;
}

void Office::start() {
  const std::string rc = "vnd.sun.star.pathname:" + settings_.program_dir + "/fundamentalrc";
  ::setenv("URE_BOOTSTRAP", rc.c_str(), 0);
  if (!local_.is()) {
    try {
      local_ = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception&) {
      throw AutomationError("cannot start the UNO runtime: " + caught_text());
    }
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevant-office-XXXXXX").string();
  if (!::mkdtemp(tmpl.data()))
    throw AutomationError("cannot make the office profile folder: " + std::string(std::strerror(errno)));
  profile_dir_ = tmpl;
  pipe_name_ = "brevant_" + std::to_string(::getpid()) + "_" +
               std::filesystem::path(profile_dir_).filename().string();
  spawn();

  Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local_);
  const rtl::OUString url =
      to_ou("uno:pipe,name=" + pipe_name_ + ";urp;StarOffice.ComponentContext");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(settings_.start_deadline_seconds);
  int restarts = 0;
  while (true) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A fresh profile makes the office exit once and ask to be started again.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts++ < 3) {
        spawn();
        continue;
      }
      std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                          : "by signal " + std::to_string(WTERMSIG(status));
      stop();
      throw AutomationError("the office process ended " + how + " before it could be reached");
    }
    try {
      Reference<css::uno::XComponentContext> remote(resolver->resolve(url), UNO_QUERY_THROW);
      desktop_ = css::frame::Desktop::create(remote);
      static const bool registered = std::atexit(shut_down_all_offices) == 0;
      (void)registered;
      return;
    } catch (const css::connection::NoConnectException&) {
    } catch (const css::uno::Exception&) {
      std::string text = caught_text();
      stop();
      throw AutomationError("cannot reach the office: " + text);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      stop();
      throw AutomationError("the office did not accept a connection within " +
                            std::to_string(settings_.start_deadline_seconds) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Office::stop() {
  if (desktop_.is() && pid_ > 0) {
    watchdog().arm(pid_, 10);
    try {
      desktop_->terminate();
    } catch (...) {
    }
    watchdog().disarm();
  }
  desktop_.clear();
  if (pid_ > 0) {
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (alive() && std::chrono::steady_clock::now() < grace)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (!profile_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_dir_, ec);
    profile_dir_.clear();
  }
}

// ---------------------------------------------------------------------------
// The object model over the office.

enum class AppKind { Word, Excel, PowerPoint };

struct AppState {
  Office* office;
  AppKind kind;
  std::string progid;
  std::vector<Reference<css::util::XCloseable>> open_documents;
  bool quit = false;

  void check() const {
    if (quit) throw AutomationError(progid + " has quit");
  }
  void forget(const Reference<css::util::XCloseable>& doc) {
    for (auto it = open_documents.begin(); it != open_documents.end(); ++it)
      if (*it == doc) {
        open_documents.erase(it);
        return;
      }
  }
};

const Value* find_arg(const std::vector<Value>& args, const NamedArgs& named, size_t index,
                      const char* name) {
  for (const auto& [n, v] : named)
    if (n == name) return &v;
  return index < args.size() ? &args[index] : nullptr;
}

void check_named(const std::string& method, const NamedArgs& named,
                 std::initializer_list<const char*> allowed) {
  for (const auto& [n, v] : named) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || n == a;
    if (!ok) throw AutomationError(method + ": unknown named argument " + n);
  }
}

const Value& required_arg(const std::string& method, const std::vector<Value>& args,
                          const NamedArgs& named, size_t index, const char* name) {
  const Value* v = find_arg(args, named, index, name);
  if (!v) throw AutomationError(method + ": argument " + name + " is missing");
  return *v;
}

class UnoObject : public ObjectImpl {
 public:
  explicit UnoObject(std::shared_ptr<AppState> app) : app_(std::move(app)) {}
  Value get(const std::string& name) override {
    app_->check();
    return read(name);
  }
  void put(const std::string& name, const Value& value) override {
    app_->check();
    throw AutomationError("property " + name + " cannot be written");
  }
  Value call(const std::string& name, const std::vector<Value>& args,
             const NamedArgs& named) override {
    app_->check();
    return invoke(name, args, named);
  }

 protected:
  virtual Value read(const std::string& name) {
    throw AutomationError("unknown property " + name);
  }
  virtual Value invoke(const std::string& name, const std::vector<Value>&, const NamedArgs&) {
    throw AutomationError("unknown method " + name);
  }
  Office& office() { return *app_->office; }
  std::shared_ptr<AppState> app_;
};

class UnoSheet : public UnoObject {
 public:
  UnoSheet(std::shared_ptr<AppState> app, Reference<css::frame::XStorable> doc,
           Reference<css::sheet::XSpreadsheet> sheet)
      : UnoObject(std::move(app)), doc_(std::move(doc)), sheet_(std::move(sheet)) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Name")
      return office().call([&] {
        return to_utf8(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName());
      });
    return UnoObject::read(name);
  }

  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "ExportAsFixedFormat") return UnoObject::invoke(name, args, named);
    check_named(name, named, {"Type", "Filename"});
    if (required_arg(name, args, named, 0, "Type").as_int() != 0)
      throw AutomationError("ExportAsFixedFormat: only Type 0 (PDF) is supported");
    const rtl::OUString url = file_url(required_arg(name, args, named, 1, "Filename").as_string());
    office().call([&] {
      // An empty or hidden sheet would silently export another sheet's
      // page: refuse it instead.
      Reference<css::beans::XPropertySet> sheet_props(sheet_, UNO_QUERY_THROW);
      bool visible = true;
      sheet_props->getPropertyValue("IsVisible") >>= visible;
      if (!visible) throw AutomationError("the sheet is hidden; nothing to export");
      Reference<css::sheet::XCellRangesQuery> query(sheet_, UNO_QUERY_THROW);
      const sal_Int16 content = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                css::sheet::CellFlags::STRING |
                                css::sheet::CellFlags::ANNOTATION |
                                css::sheet::CellFlags::FORMULA;
      bool has_cells = query->queryContentCells(content)->getRangeAddresses().getLength() > 0;
      Reference<css::drawing::XDrawPageSupplier> pages(sheet_, UNO_QUERY_THROW);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      bool has_drawings = pages->getDrawPage()->getCount() > 0;
#pragma GCC diagnostic pop
      if (!has_cells && !has_drawings)
        throw AutomationError("the sheet is empty; nothing to export");

      auto filter_data = props({
          prop("Selection", css::uno::Any(Reference<css::uno::XInterface>(sheet_, UNO_QUERY)))});
      auto store = props({
          prop("FilterName", css::uno::Any(rtl::OUString("calc_pdf_Export"))),
          prop("FilterData", css::uno::Any(filter_data))});
      doc_->storeToURL(url, store);
    });
    return {};
  }

 private:
  Reference<css::frame::XStorable> doc_;
  Reference<css::sheet::XSpreadsheet> sheet_;
};

class UnoSheets : public UnoObject {
 public:
  UnoSheets(std::shared_ptr<AppState> app, std::vector<Object> sheets)
      : UnoObject(std::move(app)), sheets_(std::move(sheets)) {}
  std::vector<Object> items() override {
    app_->check();
    return sheets_;
  }

 private:
  std::vector<Object> sheets_;
};

// A document, workbook or presentation.
class UnoDocument : public UnoObject {
 public:
  UnoDocument(std::shared_ptr<AppState> app, Reference<css::lang::XComponent> doc)
      : UnoObject(std::move(app)), doc_(std::move(doc)) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Sheets" && app_->kind == AppKind::Excel) {
      auto sheets = office().call([&] {
        Reference<css::sheet::XSpreadsheetDocument> book(doc_, UNO_QUERY_THROW);
        Reference<css::container::XIndexAccess> all(book->getSheets(), UNO_QUERY_THROW);
        std::vector<Reference<css::sheet::XSpreadsheet>> out;
        for (sal_Int32 i = 0; i < all->getCount(); ++i)
          out.emplace_back(all->getByIndex(i), UNO_QUERY_THROW);
        return out;
      });
      Reference<css::frame::XStorable> storable(doc_, UNO_QUERY);
      std::vector<Object> objects;
      for (auto& s : sheets) objects.emplace_back(std::make_shared<UnoSheet>(app_, storable, s));
      return Object(std::make_shared<UnoSheets>(app_, std::move(objects)));
    }
    return UnoObject::read(name);
  }

  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name == "Close") {
      if (app_->kind == AppKind::Excel) {
        check_named(name, named, {"SaveChanges"});
        const Value* save = find_arg(args, named, 0, "SaveChanges");
        if (save && !save->is_empty() && save->as_bool())
          throw AutomationError("Close: saving changes is not supported");
      } else if (!args.empty() || !named.empty()) {
        throw AutomationError("Close: unexpected arguments");
      }
      Reference<css::util::XCloseable> closeable(doc_, UNO_QUERY);
      office().call([&] {
        if (closeable.is()) closeable->close(true);
      });
      app_->forget(closeable);
      return {};
    }
    if (name == "SaveAs" && app_->kind != AppKind::Excel) {
      const bool word = app_->kind == AppKind::Word;
      check_named(name, named, {"FileName", "FileFormat"});
      const Value& path = required_arg(name, args, named, 0, "FileName");
      const Value* format = find_arg(args, named, 1, "FileFormat");
      if (!format || format->as_int() != (word ? 17 : 32))
        throw AutomationError(std::string("SaveAs: only FileFormat ") + (word ? "17" : "32") +
                              " (PDF) is supported");
      const rtl::OUString url = file_url(path.as_string());
      office().call([&] {
        auto filter_data = props({
            prop("ExportBookmarks", css::uno::Any(true))});
        auto store = props({
            prop("FilterName", css::uno::Any(rtl::OUString::createFromAscii(
                                   word ? "writer_pdf_Export" : "impress_pdf_Export"))),
            prop("FilterData", css::uno::Any(filter_data))});
        Reference<css::frame::XStorable>(doc_, UNO_QUERY_THROW)->storeToURL(url, store);
      });
      return {};
    }
    return UnoObject::invoke(name, args, named);
  }

 private:
  Reference<css::lang::XComponent> doc_;
};

// Documents, Workbooks or Presentations of one application.
class UnoDocuments : public UnoObject {
 public:
  using UnoObject::UnoObject;

 protected:
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "Open") return UnoObject::invoke(name, args, named);
    const bool ppt = app_->kind == AppKind::PowerPoint;
    if (ppt)
      check_named(name, named, {"FileName", "WithWindow"});
    else
      check_named(name, named, {"FileName"});
    const std::string path = required_arg(name, args, named, 0, "FileName").as_string();
    const rtl::OUString url = file_url(path);
    Reference<css::frame::XDesktop2> desktop = office().desktop();
    Reference<css::lang::XComponent> doc = office().call([&] {
      auto load = props({
          prop("Hidden", css::uno::Any(true)), prop("ReadOnly", css::uno::Any(true)),
          prop("MacroExecutionMode",
               css::uno::Any(sal_Int16(css::document::MacroExecMode::NEVER_EXECUTE))),
          prop("UpdateDocMode", css::uno::Any(sal_Int16(css::document::UpdateDocMode::NO_UPDATE)))});
      return desktop->loadComponentFromURL(url, "_blank", 0, load);
    });
    if (!doc.is()) throw AutomationError("cannot open " + path);
    const char* service = app_->kind == AppKind::Word    ? "com.sun.star.text.TextDocument"
                          : app_->kind == AppKind::Excel ? "com.sun.star.sheet.SpreadsheetDocument"
                                                         : "com.sun.star.presentation.PresentationDocument";
    Reference<css::util::XCloseable> closeable(doc, UNO_QUERY);
    const bool right_kind = office().call([&] {
      Reference<css::lang::XServiceInfo> info(doc, UNO_QUERY);
      return info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
    });
    if (!right_kind) {
      office().call([&] {
        if (closeable.is()) closeable->close(true);
      });
      const char* what = app_->kind == AppKind::Word    ? "a text document"
                         : app_->kind == AppKind::Excel ? "a spreadsheet"
                                                        : "a presentation";
      throw AutomationError(path + " is not " + what);
    }
    if (closeable.is()) app_->open_documents.push_back(closeable);
    return Object(std::make_shared<UnoDocument>(app_, doc));
  }
};

class UnoApplication : public UnoObject {
 public:
  using UnoObject::UnoObject;

 protected:
  Value read(const std::string& name) override {
    const char* collection = app_->kind == AppKind::Word    ? "Documents"
                             : app_->kind == AppKind::Excel ? "Workbooks"
                                                            : "Presentations";
    if (name == collection) return Object(std::make_shared<UnoDocuments>(app_));
    auto it = props_.find(name);
    if (it != props_.end()) return it->second;
    return UnoObject::read(name);
  }

 public:
  // Visible and DisplayAlerts are kept; a headless office shows nothing.
  void put(const std::string& name, const Value& value) override {
    app_->check();
    if (name != "Visible" && name != "DisplayAlerts")
      throw AutomationError("property " + name + " cannot be written");
    value.as_bool();
    props_[name] = value;
  }

 protected:
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "Quit") return UnoObject::invoke(name, args, named);
    // Closes what this application object opened and left open.
    std::vector<Reference<css::util::XCloseable>> docs;
    docs.swap(app_->open_documents);
    app_->quit = true;
    std::string first_error;
    for (auto& d : docs) {
      try {
        office().call([&] { d->close(true); });
      } catch (const AutomationError& e) {
        if (first_error.empty()) first_error = e.what();
      }
    }
    if (!first_error.empty()) throw AutomationError("Quit: " + first_error);
    return {};
  }

 private:
  std::map<std::string, Value> props_;
};

class UnoBackend : public Backend {
 public:
  explicit UnoBackend(const LibreOfficeSettings& s) : office_(s) {}
  void co_initialize() override { ++apartments_; }
  void co_uninitialize() override {
    if (apartments_ == 0) throw AutomationError("CoUninitialize without CoInitialize");
    --apartments_;
  }
  Object create(const std::string& progid) override {
    AppKind kind;
    if (progid == "Word.Application")
      kind = AppKind::Word;
    else if (progid == "Excel.Application")
      kind = AppKind::Excel;
    else if (progid == "PowerPoint.Application")
      kind = AppKind::PowerPoint;
    else
      throw AutomationError("invalid class string: " + progid);
    if (apartments_ == 0) throw AutomationError("CoInitialize has not been called");
    office_.desktop();  // starts the office on first use
    auto state = std::make_shared<AppState>(AppState{&office_, kind, progid, {}, false});
    return Object(std::make_shared<UnoApplication>(state));
  }

 private:
  Office office_;
  int apartments_ = 0;
};

}  // namespace

std::shared_ptr<Backend> make_uno_backend(const LibreOfficeSettings& settings) {
  return std::make_shared<UnoBackend>(settings);
}

}  // namespace brevant::automation

#endif  // BREVANT_HAVE_UNO
