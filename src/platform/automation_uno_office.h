// The office process of the LibreOffice backend and its life: started on
// first use with a private profile, reached over a named pipe, watched with
// a deadline per call, started again when it ended or hung, and ended with
// its files when the backend goes or the program ends.
#pragma once
#ifdef BREVANT_HAVE_UNO

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "platform/automation_libreoffice.h"
#include "platform/automation_uno_bridge.h"

namespace brevant::automation::uno {

class Keeper;

// The one office process and the connection to it. Each start is a new
// generation; objects of an earlier generation went with its process.
class Office {
 public:
  explicit Office(LibreOfficeSettings s);
  ~Office();
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  // Ends the office and releases the UNO runtime; used on destruction and
  // at program exit, while the UNO libraries are still loaded.
  void shut_down();

  unsigned generation() const { return generation_; }

  // Runs `f` (a call into the office for an object of generation `gen`)
  // under the call deadline and returns its result. UNO errors become
  // AutomationError with the office's text; when the office ended or hung
  // during the call, it is started again and ApplicationEndedError says so.
  template <class F>
  auto call(unsigned gen, F&& f) -> decltype(f()) {
    using Result = decltype(f());
    if constexpr (std::is_void_v<Result>) {
      run_call(gen, [&] { f(); });
    } else {
      std::optional<Result> result;
      run_call(gen, [&] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  // The desktop of a running office, starting one when there is none.
  Reference<css::frame::XDesktop2> desktop();
  // The desktop for the objects of generation `gen`; an office that has
  // ended since is started again, and the caller learns that it ended.
  Reference<css::frame::XDesktop2> desktop(unsigned gen);
  // The office's type detection, for generation `gen`.
  Reference<css::document::XTypeDetection> type_detection(unsigned gen);

  // A new path in the running office's own folder for a file the office
  // writes before it is put in its place (the folder goes with the office).
  std::string staging_path();

 private:
  void run_call(unsigned gen, const std::function<void()>& f);
  void finish_call();
  [[noreturn]] void restart_after_end();
  [[noreturn]] void restart_after_hang();
  // Stops what is left of the office, starts a new one, and throws
  // ApplicationEndedError with `restarted`, or with `failed` and the reason.
  [[noreturn]] void restart(const std::string& restarted, const std::string& failed);
  Keeper& keeper();
  bool alive();
  void start();
  void spawn();
  // Ends the office: asked to terminate first when `ask` (a grace period),
  // then its process group is killed; its socket and folder are removed.
  void stop(bool ask);
  void note_own_sockets();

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
  unsigned staged_ = 0;  // files named by staging_path so far
  // Other pipe sockets the office made for itself (its single-instance
  // pipe): a killed office leaves them behind too.
  std::vector<std::pair<std::string, int>> own_sockets_;
};

// Said by the calls of objects whose office process has ended.
inline constexpr const char* kEnded = "the office process ended during the conversion of this file";

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
