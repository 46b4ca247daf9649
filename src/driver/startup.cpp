// Start-up log, the report of an error, the hook for errors that escape,
// and the program's start-up in its fixed order.
#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "driver/run_loop.h"
#include "driver/throw_trace.h"
#include "driver/vovaduzi2.h"
#include "engine/context.h"
#include "platform/automation_cleanup.h"
#include "platform/confirm.h"
#include "platform/startup_log.h"

namespace brevant {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  // An error raised with a cause attached shows as the error's own kind.
  const std::string wrapper = "std::_Nested_exception<";
  if (out.rfind(wrapper, 0) == 0 && out.back() == '>')
    out = out.substr(wrapper.size(), out.size() - wrapper.size() - 1);
  return out;
}

struct ErrorFacts {
  std::string kind;
  std::string message;
  std::exception_ptr cause;
};

ErrorFacts facts_of(const std::exception_ptr& error) {
  ErrorFacts f;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    f.kind = demangle(typeid(e).name());
    f.message = e.what();
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&e)) f.cause = nested->nested_ptr();
  } catch (...) {
    std::type_info* t = abi::__cxa_current_exception_type();
    f.kind = t ? demangle(t->name()) : "unknown";
  }
  return f;
}

void report_one(const std::exception_ptr& error, std::string& out, int depth) {
  ErrorFacts f = facts_of(error);
  if (f.cause && depth < 16) {
    report_one(f.cause, out, depth + 1);
    out += "\nThe above exception was the direct cause of the following exception:\n\n";
  }
  std::vector<std::string> frames = throw_trace(error);
  out += "Traceback (most recent call last):\n";
  if (frames.empty()) out += "  (no stack recorded)\n";
  for (const std::string& line : frames) out += line + "\n";
  out += f.kind;
  if (!f.message.empty()) out += ": " + f.message;
  out += "\n";
}

// Standard input, output and error that the process was not given lead to
// the null device, so that writing to them never fails.
void attach_missing_std_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

void ignore_broken_pipe(int) {}

// A standard stream whose reader has gone (a closed pipe) makes writes to
// it fail with EPIPE instead of ending the process, so printing never
// stops the program. A handler rather than SIG_IGN: programs this one
// starts get the default back when they are executed.
void survive_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = ignore_broken_pipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
}

// SIGTERM, SIGINT (Ctrl-C) and SIGHUP end the program as they would
// without a handler, but first end the office processes it started and
// remove their files. A signal the program was started with ignored (a
// background job, nohup) stays ignored.
void stop_on_signal(int sig) {
  automation::clean_up_now();
  ::raise(sig);  // the default action, restored on entry, follows the return
}

void clean_up_on_stop_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = stop_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }
}

// Errors that leave through std::terminate (thrown where nothing may
// throw) take the same way out as those that leave the start-up.
[[noreturn]] void on_terminate() {
  std::exception_ptr error = std::current_exception();
  if (!error) {
    try {
      throw RuntimeError("terminate called without an active exception");
    } catch (...) {
      error = std::current_exception();
    }
  }
  log_unhandled_exception(error);
}

}  // namespace

void startup_log(const std::string& message) { append_startup_log(message); }

std::string exception_report(std::exception_ptr error) {
  std::string out;
  if (error) report_one(error, out, 0);
  return out;
}

void log_unhandled_exception(std::exception_ptr error) {
  std::string report = exception_report(error);
  startup_log("Unhandled exception:\n" + report);
  std::fflush(stdout);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  // _Exit skips the handlers registered for the exit: the office and its
  // files go first.
  automation::clean_up_now();
  std::_Exit(1);
}

int run_program(const std::function<void()>& bring_up_components, const std::function<int()>& main_step) {
  attach_missing_std_streams();
  survive_broken_pipes();
  clean_up_on_stop_signals();
  std::set_terminate(on_terminate);
  startup_log("Brevant process started");
  try {
    engine::ctx();  // the PDF engine
    bring_up_components();
    return main_step();
  } catch (const QuitStop& stop) {
    // Quit in the continue/quit window: no error, nothing logged.
    return stop.exit_status;
  } catch (...) {
    log_unhandled_exception(std::current_exception());
  }
}

}  // namespace brevant
