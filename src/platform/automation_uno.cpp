// The LibreOffice backend: one headless office process reached over UNO.
#ifdef BREVANT_HAVE_UNO

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include "platform/automation_cleanup.h"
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
  std::string msg = office_message(e ? to_utf8(e->Message) : std::string());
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

template <class T>
T prop_value(const css::uno::Sequence<css::beans::PropertyValue>& seq, const char* name) {
  T value{};
  for (const auto& p : seq)
    if (p.Name.equalsAscii(name)) p.Value >>= value;
  return value;
}

void do_nothing_on_broken_pipe(int) {}

// The UNO bridge writes to the office's socket without MSG_NOSIGNAL; once
// the office has gone, such a write raises SIGPIPE, which ends a process
// by default. The backend turns it into the EPIPE error that the bridge
// reports as a failed call: a handler that does nothing, so that programs
// started later still begin with the default (an ignored signal would be
// inherited). A disposition the program chose itself is left alone.
void survive_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = do_nothing_on_broken_pipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

// The office's own thread in this process. It starts the office processes
// (the office is told to die with the thread that started it, so that
// thread must live as long as the office: the caller's thread may not) and
// kills the office's process group when one call takes longer than allowed.
class Keeper {
 public:
  Keeper() : thread_([this] { run(); }) {}
  ~Keeper() {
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
    cv_.notify_all();
  }
  // True when the deadline passed and the group was killed.
  bool disarm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
    return fired_;
  }
  // Runs `job` on the keeper's thread and waits for it; its error is
  // passed on.
  void run_here(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(m_);
    job_ = &job;
    job_error_ = nullptr;
    cv_.notify_all();
    cv_.wait(lock, [&] { return job_ == nullptr; });
    if (job_error_) std::rethrow_exception(job_error_);
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      if (job_) {
        try {
          (*job_)();
        } catch (...) {
          job_error_ = std::current_exception();
        }
        job_ = nullptr;
        cv_.notify_all();
        continue;
      }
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
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr job_error_;
  std::thread thread_;  // last: it starts once everything above exists
};

// True when the UNO error being handled says that the connection to the
// office is gone (the bridge itself reports that it was disposed).
bool connection_lost(const css::lang::DisposedException& e) {
  try {
    return Reference<css::bridge::XBridge>(e.Context, UNO_QUERY).is();
  } catch (...) {
    return true;  // even the question could not be asked
  }
}

const char* kEnded = "the office process ended during the conversion of this file";

// The one office process and the connection to it. Each start is a new
// generation; objects of an earlier generation went with its process.
class Office {
 public:
  explicit Office(LibreOfficeSettings s);
  ~Office();

  // Ends the office and releases the UNO runtime; used on destruction and
  // at program exit, while the UNO libraries are still loaded.
  void shut_down();

  unsigned generation() const { return generation_; }

  // Runs `f` (a call into the office for an object of generation `gen`)
  // under the call deadline. UNO errors become AutomationError with the
  // office's text; when the office ended or hung during the call, it is
  // started again and ApplicationEndedError says so.
  template <class F>
  auto call(unsigned gen, F&& f) -> decltype(f()) {
    if (gen != generation_) throw ApplicationEndedError(kEnded);  // said when it ended
    keeper().arm(pid_, settings_.call_deadline_seconds);
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        finish_call();
      } else {
        auto r = f();
        finish_call();
        return r;
      }
    } catch (const css::lang::DisposedException& e) {
      const std::string text = caught_text();
      if (keeper().disarm()) restart_after_hang();
      if (connection_lost(e) || !alive()) restart_after_end();
      throw AutomationError(text);
    } catch (const css::uno::Exception&) {
      const std::string text = caught_text();
      if (keeper().disarm()) restart_after_hang();
      if (!alive()) restart_after_end();
      throw AutomationError(text);
    } catch (...) {
      keeper().disarm();
      throw;
    }
  }

  // The desktop of a running office, starting one when there is none.
  Reference<css::frame::XDesktop2> desktop() {
    if (desktop_.is() && alive()) return desktop_;
    stop(false);
    start();
    return desktop_;
  }
  // The desktop for the objects of generation `gen`; an office that has
  // ended since is started again, and the caller learns that it ended.
  Reference<css::frame::XDesktop2> desktop(unsigned gen) {
    if (gen != generation_) throw ApplicationEndedError(kEnded);  // said when it ended
    if (!alive()) restart_after_end();
    return desktop_;
  }
  // The office's type detection, for generation `gen`.
  Reference<css::document::XTypeDetection> type_detection(unsigned gen);

 private:
  void finish_call() {
    if (keeper().disarm()) restart_after_hang();
  }
  [[noreturn]] void restart_after_end() {
    restart(std::string(kEnded) + " and was restarted",
            std::string(kEnded) + " and could not be started again: ");
  }
  [[noreturn]] void restart_after_hang() {
    const std::string what = "the office did not answer within " +
                             std::to_string(settings_.call_deadline_seconds) +
                             " s during the conversion of this file; it was stopped and ";
    restart(what + "restarted", what + "could not be started again: ");
  }
  // Stops what is left of the office, starts a new one, and throws
  // ApplicationEndedError with `restarted`, or with `failed` and the reason.
  [[noreturn]] void restart(const std::string& restarted, const std::string& failed) {
    stop(false);
    try {
      start();
    } catch (const std::exception& e) {
      throw ApplicationEndedError(failed + e.what());
    }
    throw ApplicationEndedError(restarted);
  }
  Keeper& keeper() {
    if (!keeper_) keeper_ = std::make_unique<Keeper>();
    return *keeper_;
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
  // Ends the office: asked to terminate first when `ask` (a grace period),
  // then its process group is killed; its socket and folder are removed.
  void stop(bool ask);

  LibreOfficeSettings settings_;
  std::unique_ptr<Keeper> keeper_;
  Reference<css::uno::XComponentContext> local_;
  Reference<css::uno::XComponentContext> remote_;
  Reference<css::frame::XDesktop2> desktop_;
  Reference<css::document::XTypeDetection> detection_;
  unsigned generation_ = 0;
  pid_t pid_ = -1;
  int group_handle_ = -1;
  std::string folder_;  // profile, temporary files
  std::string pipe_name_;
  std::string socket_;
  int socket_handle_ = -1;
  // Other pipe sockets the office made for itself (its single-instance
  // pipe): a killed office leaves them behind too.
  std::vector<std::pair<std::string, int>> own_sockets_;
  void note_own_sockets();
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
  stop(true);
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
      "-env:UserInstallation=" + to_utf8(file_url(folder_ + "/profile")),
      "--headless",
      "--invisible",
      "--nocrashreport",
      "--nodefault",
      "--nologo",
      "--nolockcheck",
      "--norestore",
      "--accept=pipe,name=" + pipe_name_ + ";urp;StarOffice.ComponentContext"};
  // The office's own temporary files go into its folder.
  std::vector<std::string> env = {"TMPDIR=" + folder_ + "/tmp"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::filesystem::create_directories(folder_ + "/tmp");

  pid_t pid = -1;
  int err = 0;
  keeper().run_here([&] {
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
      // In the child until exec: system calls only. Its own process group,
      // death with the keeper's thread, default signals, /dev/null for the
      // standard streams and none of this process's other files.
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid < 0) {
      err = errno;
      return;
    }
    ::setpgid(pid, pid);
  });
  if (pid < 0) throw AutomationError("cannot start " + program + ": " + std::strerror(err));
  pid_ = pid;
  group_handle_ = register_process_group(pid);
}

void Office::start() {
  survive_broken_pipes();
  const std::string rc = "vnd.sun.star.pathname:" + settings_.program_dir + "/fundamentalrc";
  ::setenv("URE_BOOTSTRAP", rc.c_str(), 0);
  if (!local_.is()) {
    try {
      local_ = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception&) {
      throw AutomationError("cannot start the UNO runtime: " + caught_text());
    }
  }
  ++generation_;
  detection_.clear();
  folder_ = make_own_temp_folder("office");
  pipe_name_ = std::filesystem::path(folder_).filename().string();
  socket_ = office_pipe_socket(pipe_name_);
  socket_handle_ = register_socket(socket_);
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
      forget(group_handle_);
      group_handle_ = -1;
      // A fresh profile makes the office exit once and ask to be started again.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts++ < 3) {
        spawn();
        continue;
      }
      std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                          : "by signal " + std::to_string(WTERMSIG(status));
      stop(false);
      throw AutomationError("the office process ended " + how + " before it could be reached");
    }
    try {
      remote_.set(resolver->resolve(url), UNO_QUERY_THROW);
      desktop_ = css::frame::Desktop::create(remote_);
      note_own_sockets();
      static const bool registered = std::atexit(shut_down_all_offices) == 0;
      (void)registered;
      return;
    } catch (const css::connection::NoConnectException&) {
    } catch (const css::uno::Exception&) {
      std::string text = caught_text();
      stop(false);
      throw AutomationError("cannot reach the office: " + text);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      stop(false);
      throw AutomationError("the office did not accept a connection within " +
                            std::to_string(settings_.start_deadline_seconds) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Office::note_own_sockets() {
  if (pid_ <= 0) return;
  for (const std::string& path : office_sockets_of(pid_)) {
    if (path == socket_) continue;
    bool known = false;
    for (const auto& own : own_sockets_) known = known || own.first == path;
    if (!known) own_sockets_.emplace_back(path, register_socket(path));
  }
}

void Office::stop(bool ask) {
  if (alive()) note_own_sockets();
  if (ask && desktop_.is() && pid_ > 0) {
    keeper().arm(pid_, 10);
    try {
      desktop_->terminate();
    } catch (...) {
    }
    keeper().disarm();
  }
  desktop_.clear();
  detection_.clear();
  remote_.clear();
  if (pid_ > 0) {
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(ask ? 5 : 0);
    while (alive() && std::chrono::steady_clock::now() < grace)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  forget(group_handle_);
  group_handle_ = -1;
  if (!socket_.empty()) {
    // A killed office leaves its sockets behind.
    remove_if_our_socket(socket_);
    forget(socket_handle_);
    socket_handle_ = -1;
    socket_.clear();
  }
  for (const auto& [path, handle] : own_sockets_) {
    remove_if_our_socket(path);
    forget(handle);
  }
  own_sockets_.clear();
  if (!folder_.empty()) {
    remove_own_temp_folder(folder_);
    folder_.clear();
  }
}

Reference<css::document::XTypeDetection> Office::type_detection(unsigned gen) {
  desktop(gen);
  if (!detection_.is())
    detection_ = call(gen, [&] {
      return Reference<css::document::XTypeDetection>(
          remote_->getServiceManager()->createInstanceWithContext(
              "com.sun.star.document.TypeDetection", remote_),
          UNO_QUERY_THROW);
    });
  return detection_;
}

// ---------------------------------------------------------------------------
// Questions the office asks while it loads a document. Nobody is there to
// answer: a password is not given, a warning lets the load go on (as it
// would without anyone to ask), everything else is declined.
class LoadQuestions : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
 public:
  void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
    const css::uno::Any what = request->getRequest();
    css::task::PasswordRequest password;
    css::task::ErrorCodeRequest error;
    const bool asks_password = what >>= password;
    if (asks_password) password_asked_ = true;
    const bool warning =
        !asks_password && (what >>= error) && (static_cast<sal_uInt32>(error.ErrCode) & 0x80000000u);
    Reference<css::task::XInteractionContinuation> abort, approve, disapprove;
    for (const auto& c : request->getContinuations()) {
      if (Reference<css::task::XInteractionAbort>(c, UNO_QUERY).is()) abort = c;
      if (Reference<css::task::XInteractionApprove>(c, UNO_QUERY).is()) approve = c;
      if (Reference<css::task::XInteractionDisapprove>(c, UNO_QUERY).is()) disapprove = c;
    }
    Reference<css::task::XInteractionContinuation> choice =
        warning && approve.is() ? approve : abort.is() ? abort : disapprove;
    if (choice.is()) choice->select();
  }
  bool password_asked() const { return password_asked_; }

 private:
  std::atomic<bool> password_asked_{false};
};

// ---------------------------------------------------------------------------
// The object model over the office.

enum class AppKind { Word, Excel, PowerPoint };

struct AppState {
  Office* office;
  AppKind kind;
  std::string progid;
  unsigned generation;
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

// The import filters of each application's own formats, 97-2003 and 2007
// onwards (with their templates and macro-enabled forms).
bool own_filter(AppKind kind, const std::string& filter) {
  static const std::map<AppKind, std::vector<std::string>> filters = {
      {AppKind::Word,
       {"MS Word 97", "MS Word 97 Vorlage", "MS Word 2007 XML", "MS Word 2007 XML Template",
        "MS Word 2007 XML VBA", "Office Open XML Text", "Office Open XML Text Template"}},
      {AppKind::Excel,
       {"MS Excel 97", "MS Excel 97 Vorlage/Template", "Calc MS Excel 2007 XML",
        "Calc MS Excel 2007 XML Template", "Calc MS Excel 2007 VBA XML", "Calc Office Open XML",
        "Calc Office Open XML Template"}},
      {AppKind::PowerPoint,
       {"MS PowerPoint 97", "MS PowerPoint 97 Vorlage", "MS PowerPoint 97 AutoPlay",
        "Impress MS PowerPoint 2007 XML", "Impress MS PowerPoint 2007 XML Template",
        "Impress MS PowerPoint 2007 XML AutoPlay", "Impress MS PowerPoint 2007 XML VBA",
        "Impress Office Open XML", "Impress Office Open XML Template",
        "Impress Office Open XML AutoPlay"}}};
  for (const auto& f : filters.at(kind))
    if (f == filter) return true;
  return false;
}

const char* document_kind(AppKind kind) {
  return kind == AppKind::Word    ? "a Word document"
         : kind == AppKind::Excel ? "an Excel workbook"
                                  : "a PowerPoint presentation";
}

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

// Why a file could not be written in `folder`, in the operating system's
// words where it tells (the office's own text names a code only).
std::string why_not_writable(const std::string& folder, const std::string& office_text) {
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) == 0 && (st.f_bavail == 0 || st.f_favail == 0))
    return std::strerror(ENOSPC);
  return office_text;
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
  // A call into the office for this object.
  template <class F>
  auto office_call(F&& f) -> decltype(f()) {
    return office().call(app_->generation, std::forward<F>(f));
  }
  // Exports `doc` as a PDF to `path` with `filter`. The office writes a
  // file of another name beside it, which replaces `path` once complete:
  // a failed or interrupted export leaves nothing at `path` that could be
  // taken for its result, and nothing of its own beside it.
  void store_pdf(const Reference<css::uno::XInterface>& doc, const std::string& path,
                 const char* filter, const css::uno::Sequence<css::beans::PropertyValue>& data) {
    std::string part = path + ".brevant-XXXXXX";
    const int fd = ::mkstemp(part.data());
    if (fd < 0) throw AutomationError("cannot write " + path + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(part.c_str());  // the office makes the file itself, with the usual permissions
    const std::filesystem::path part_path(part);
    // The lock file the office keeps beside a file it writes, which a
    // failed write leaves behind.
    const std::string lock =
        (part_path.parent_path() / (".~lock." + part_path.filename().string() + "#")).string();
    const rtl::OUString url = file_url(part);
    try {
      office_call([&] {
        Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)
            ->storeToURL(url, props({prop("FilterName",
                                          css::uno::Any(rtl::OUString::createFromAscii(filter))),
                                     prop("FilterData", css::uno::Any(data))}));
      });
    } catch (const ApplicationEndedError&) {
      ::unlink(part.c_str());
      ::unlink(lock.c_str());
      throw;
    } catch (const AutomationError& e) {
      ::unlink(part.c_str());
      ::unlink(lock.c_str());
      throw AutomationError("cannot write " + path + ": " +
                            why_not_writable(part_path.parent_path().string(), e.what()));
    }
    if (::rename(part.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(part.c_str());
      throw AutomationError("cannot write " + path + ": " + std::strerror(err));
    }
  }
  std::shared_ptr<AppState> app_;
};

class UnoSheet : public UnoObject {
 public:
  UnoSheet(std::shared_ptr<AppState> app, Reference<css::lang::XComponent> doc,
           Reference<css::sheet::XSpreadsheet> sheet)
      : UnoObject(std::move(app)), doc_(std::move(doc)), sheet_(std::move(sheet)) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Name")
      return office_call([&] {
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
    const std::string path = required_arg(name, args, named, 1, "Filename").as_string();
    office_call([&] {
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
    });
    store_pdf(doc_, path, "calc_pdf_Export",
              props({prop("Selection",
                          css::uno::Any(Reference<css::uno::XInterface>(
                              static_cast<css::uno::XInterface*>(sheet_.get()))))}));
    return {};
  }

 private:
  Reference<css::lang::XComponent> doc_;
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
      auto sheets = office_call([&] {
        Reference<css::sheet::XSpreadsheetDocument> book(doc_, UNO_QUERY_THROW);
        Reference<css::container::XIndexAccess> all(book->getSheets(), UNO_QUERY_THROW);
        std::vector<Reference<css::sheet::XSpreadsheet>> out;
        for (sal_Int32 i = 0; i < all->getCount(); ++i)
          out.emplace_back(all->getByIndex(i), UNO_QUERY_THROW);
        return out;
      });
      std::vector<Object> objects;
      for (auto& s : sheets) objects.emplace_back(std::make_shared<UnoSheet>(app_, doc_, s));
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
      Reference<css::util::XCloseable> closeable;
      office_call([&] {
        closeable.set(doc_, UNO_QUERY);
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
      store_pdf(doc_, path.as_string(),
                word ? "writer_pdf_Export" : "impress_pdf_Export",
                props({prop("ExportBookmarks", css::uno::Any(true))}));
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
    const std::string cannot = "cannot open " + path + ": ";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw AutomationError(cannot + std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw AutomationError(cannot + "the file is empty");
    const rtl::OUString url = file_url(path);
    Reference<css::frame::XDesktop2> desktop = office().desktop(app_->generation);
    rtl::Reference<LoadQuestions> questions(new LoadQuestions);
    const css::uno::Any handler(Reference<css::task::XInteractionHandler>(questions.get()));
    const auto needs_password = [&] {
      return AutomationError(cannot + "the document needs a password to be opened");
    };

    // The office reads a file by its content: one that is not this
    // application's own format is refused rather than read as text, as a
    // table of values or as a drawing.
    Reference<css::document::XTypeDetection> detection =
        office().type_detection(app_->generation);
    std::string filter, seen_as;
    office_call([&] {
      auto descriptor = props({prop("URL", css::uno::Any(url)), prop("InteractionHandler", handler)});
      const rtl::OUString type = detection->queryTypeByDescriptor(descriptor, true);
      filter = to_utf8(prop_value<rtl::OUString>(descriptor, "FilterName"));
      Reference<css::container::XNameAccess> types(detection, UNO_QUERY_THROW);
      if (type.isEmpty() || !types->hasByName(type)) return;
      css::uno::Sequence<css::beans::PropertyValue> about;
      types->getByName(type) >>= about;
      seen_as = to_utf8(prop_value<rtl::OUString>(about, "UIName"));
      if (filter.empty()) filter = to_utf8(prop_value<rtl::OUString>(about, "PreferredFilter"));
    });
    if (questions->password_asked()) throw needs_password();
    if (!own_filter(app_->kind, filter))
      throw AutomationError(cannot + "the file is damaged or is not " + document_kind(app_->kind) +
                            (seen_as.empty() ? "" : " (the office reads it as " + seen_as + ")"));
    const std::string unreadable =
        cannot + "the file is damaged" + (seen_as.empty() ? "" : " and cannot be read as " + seen_as);
    Reference<css::lang::XComponent> doc;
    try {
      doc = office_call([&] {
        auto load = props({
            prop("Hidden", css::uno::Any(true)), prop("ReadOnly", css::uno::Any(true)),
            prop("MacroExecutionMode",
                 css::uno::Any(sal_Int16(css::document::MacroExecMode::NEVER_EXECUTE))),
            prop("UpdateDocMode",
                 css::uno::Any(sal_Int16(css::document::UpdateDocMode::NO_UPDATE))),
            prop("FilterName", css::uno::Any(to_ou(filter))), prop("InteractionHandler", handler)});
        return desktop->loadComponentFromURL(url, "_blank", 0, load);
      });
    } catch (const ApplicationEndedError&) {
      throw;
    } catch (const AutomationError&) {
      if (questions->password_asked()) throw needs_password();
      throw AutomationError(unreadable);
    }
    if (!doc.is()) {
      if (questions->password_asked()) throw needs_password();
      throw AutomationError(unreadable);
    }
    const char* service = app_->kind == AppKind::Word    ? "com.sun.star.text.TextDocument"
                          : app_->kind == AppKind::Excel ? "com.sun.star.sheet.SpreadsheetDocument"
                                                         : "com.sun.star.presentation.PresentationDocument";
    Reference<css::util::XCloseable> closeable;
    const bool right_kind = office_call([&] {
      closeable.set(doc, UNO_QUERY);
      Reference<css::lang::XServiceInfo> info(doc, UNO_QUERY);
      return info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
    });
    if (!right_kind) {
      office_call([&] {
        if (closeable.is()) closeable->close(true);
      });
      throw AutomationError(cannot + "the file is damaged or is not " +
                            document_kind(app_->kind));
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
    // Closes what this application object opened and left open; what an
    // office process that has ended since held is gone with it.
    std::vector<Reference<css::util::XCloseable>> docs;
    docs.swap(app_->open_documents);
    app_->quit = true;
    if (app_->generation != office().generation()) return {};
    std::string first_error;
    for (auto& d : docs) {
      try {
        office_call([&] { d->close(true); });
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
    office_.desktop();  // starts the office on first use, or again after it ended
    auto state = std::make_shared<AppState>(
        AppState{&office_, kind, progid, office_.generation(), {}, false});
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
