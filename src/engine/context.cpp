#include "engine/context.h"

#include <cstdlib>

namespace brevant::engine {
namespace {

std::string g_warnings;

void on_error(void*, const char*) {}
void on_warning(void*, const char* message) noexcept {
  try {
    if (g_warnings.size() < 64 * 1024) {
      g_warnings += message;
      g_warnings += '\n';
    }
  } catch (...) {
  }
}

// The context lives as long as the process: objects held in other statics
// (cached fonts, for instance) may still be dropped while the program exits,
// whatever the order in which statics are destroyed.
struct ContextHolder {
  fz_context* c = nullptr;
  ContextHolder() {
    c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!c) std::abort();
    fz_set_error_callback(c, on_error, nullptr);
    fz_set_warning_callback(c, on_warning, nullptr);
    fz_register_document_handlers(c);
  }
};

// Runs fn(arg), catching every C++ exception so none crosses fz_try.
void call_catching(detail::GuardState* st) noexcept {
  try {
    st->fn(st->arg);
  } catch (...) {
    st->cpp_error = std::current_exception();
  }
}

}  // namespace

fz_context* ctx() {
  static ContextHolder holder;
  return holder.c;
}

std::string take_warnings() {
  std::string w;
  w.swap(g_warnings);
  return w;
}

[[noreturn]] void throw_caught(int code, const std::string& message) {
  throw EngineError(message, code);
}

namespace detail {

void run_guarded(GuardState& state) {
  fz_context* c = ctx();
  GuardState* volatile st = &state;
  int volatile failed = 0;
  int volatile code = 0;
  char message[256] = {0};
  fz_try(c) {
    call_catching(st);
  }
  fz_catch(c) {
    failed = 1;
    code = fz_caught(c);
    fz_strlcpy(message, fz_caught_message(c), sizeof message);
  }
  if (failed) throw_caught(code, message);
  if (st->cpp_error) std::rethrow_exception(st->cpp_error);
}

}  // namespace detail
}  // namespace brevant::engine
