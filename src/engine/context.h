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

// The calling thread's MuPDF context. The engine runs on one thread of its
// own (the first one that calls ctx()) plus the workers of ordered_work
// (engine/workers.h). Each of them has a context of its own, with its own
// store and caches; they share nothing but the allocator. Any other thread
// that calls ctx() ends the process with a message (the engine would
// otherwise be used by two threads at once without a word). MuPDF's own
// printing of errors and warnings is silenced; warnings are collected per
// thread.
fz_context* ctx();

// The warnings MuPDF reported on the calling thread since the last call
// (e.g. "repairing PDF document"), cleared by the call. On the thread that
// runs ordered_work, the warnings of compute(i) arrive just before
// consume(i) is called, as if the work had been done there.
std::string take_warnings();

namespace detail {
struct GuardState {
  void (*fn)(void*);
  void* arg;
  std::exception_ptr cpp_error;
};
// Runs state.fn(state.arg) inside fz_try of the calling thread's context.
// Throws EngineError for a MuPDF error and rethrows a C++ exception the
// function raised.
void run_guarded(GuardState& state);

// For engine/workers.cpp only.
//
// While a SharedEngine lives, more than one thread may use the engine: the
// locks MuPDF needs then are taken (while only one thread uses it they cost
// nothing) and the calling thread takes its small blocks through a cache of
// its own. Made by the thread that starts workers, before it starts them,
// outside any MuPDF call; destroyed after they have ended. Makes the
// calling thread's context first when it has none yet.
class SharedEngine {
 public:
  SharedEngine();
  ~SharedEngine();
  SharedEngine(const SharedEngine&) = delete;
  SharedEngine& operator=(const SharedEngine&) = delete;

 private:
  struct Blocks;
  Blocks* blocks_;
};

// A context of its own for the calling thread, a worker, while the object
// lives: made and dropped on this thread. A SharedEngine must outlive it.
// Throws EngineError when none can be made.
class WorkerContext {
 public:
  WorkerContext();
  ~WorkerContext();
  WorkerContext(const WorkerContext&) = delete;
  WorkerContext& operator=(const WorkerContext&) = delete;
  struct State {
    fz_context* context = nullptr;
    std::string warnings;
  };

 private:
  struct Blocks;
  State state_;
  Blocks* blocks_;
  fz_context* outer_context_;
  State* outer_state_;
};

// Ends MuPDF's count of a repeated warning on the calling thread (it tells
// how often a warning came only when another one comes), so that what
// take_warnings returns is complete.
void flush_warnings();
// Adds warnings taken on another thread to the calling thread's.
void add_warnings(const std::string& text);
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
