// The office process of the LibreOffice backend and its life.
#ifdef BREVANT_HAVE_UNO
#include "platform/automation_uno_office.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "platform/automation_async_safe.h"
#include "platform/automation_cleanup.h"

extern char** environ;

namespace brevant::automation::uno {

namespace {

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
    action.sa_handler = async_safe::ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

}  // namespace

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

namespace {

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

}  // namespace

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


void Office::run_call(unsigned gen, const std::function<void()>& f) {
  if (gen != generation_) throw ApplicationEndedError(kEnded);  // said when it ended
  keeper().arm(pid_, settings_.call_deadline_seconds);
  try {
    f();
    finish_call();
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

Reference<css::frame::XDesktop2> Office::desktop() {
  if (desktop_.is() && alive()) return desktop_;
  stop(false);
  start();
  return desktop_;
}

Reference<css::frame::XDesktop2> Office::desktop(unsigned gen) {
  if (gen != generation_) throw ApplicationEndedError(kEnded);  // said when it ended
  if (!alive()) restart_after_end();
  return desktop_;
}

void Office::finish_call() {
  if (keeper().disarm()) restart_after_hang();
}

void Office::restart_after_end() {
  restart(std::string(kEnded) + " and was restarted",
          std::string(kEnded) + " and could not be started again: ");
}

void Office::restart_after_hang() {
  const std::string what = "the office did not answer within " +
                           std::to_string(settings_.call_deadline_seconds) +
                           " s during the conversion of this file; it was stopped and ";
  restart(what + "restarted", what + "could not be started again: ");
}

void Office::restart(const std::string& restarted, const std::string& failed) {
  stop(false);
  try {
    start();
  } catch (const std::exception& e) {
    throw ApplicationEndedError(failed + e.what());
  }
  throw ApplicationEndedError(restarted);
}

Keeper& Office::keeper() {
  if (!keeper_) keeper_ = std::make_unique<Keeper>();
  return *keeper_;
}

bool Office::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  pid_ = -1;
  return false;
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
    // The child runs only async-safe code until it executes the office.
    if (pid == 0) async_safe::exec_in_own_group(parent, argv.data(), envp.data());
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

std::string Office::staging_path() {
  if (folder_.empty()) throw AutomationError("the office is not running");
  const std::string folder = folder_ + "/exports";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw AutomationError("cannot make " + folder + ": " + ec.message());
  return folder + "/" + std::to_string(++staged_) + ".pdf";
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

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
