// The single bridge between MuPDF's setjmp/longjmp errors and C++ exceptions.
//
// Rules for code that runs inside `guarded`:
//  - MuPDF may longjmp out of any call; locals of the lambda that live across
//    MuPDF calls must be trivially destructible (raw pointers, ints, PODs);
//  - C++ exceptions thrown inside the lambda are caught before they could
//    cross fz_try and rethrown once MuPDF's exception stack is popped.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "engine/errors.h"

namespace brevant::engine {

// The process-wide MuPDF context (the program runs on one thread). MuPDF's
// own printing of errors and warnings is silenced; warnings are collected.
fz_context* ctx();

// The warnings MuPDF reported since the last call (e.g. "repairing PDF
// document"), cleared by the call.
std::string take_warnings();

namespace detail {
struct GuardState {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr cpp_error;
};
// Runs state.fn(state.arg) inside fz_try. Throws EngineError for a MuPDF
// error and rethrows a C++ exception the function raised.
void run_guarded(GuardState& state);
}  // namespace detail

// Runs `f` inside fz_try/fz_catch and converts errors to C++ exceptions.
template <class F>
void guarded(F&& f) {
  using Fn = std::remove_reference_t<F>;
  detail::GuardState st{[](void* p) { (*static_cast<Fn*>(p))(); },
                        const_cast<void*>(static_cast<const void*>(&f)), nullptr};
  detail::run_guarded(st);
}

// Same, returning the lambda's result (which must be default-constructible).
template <class F>
auto guarded_value(F&& f) -> std::invoke_result_t<F&> {
  std::invoke_result_t<F&> result{};
  guarded([&] { result = f(); });
  return result;
}

// Converts the currently caught MuPDF error into a C++ exception object.
// Only for use right after fz_catch by the guard.
[[noreturn]] void throw_caught(int code, const std::string& message);

}  // namespace brevant::engine
