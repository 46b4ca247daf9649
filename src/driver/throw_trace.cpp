#include "driver/throw_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

// Every throw of the program passes through __cxa_throw. This definition
// takes the runtime's place (the executable's symbols come first), records
// the stack in a small ring and hands on to the runtime's own.

namespace brevant {
namespace {

struct ThrowRecord {
  void* object = nullptr;
  int depth = 0;
  void* frames[64];
};

constexpr unsigned kRing = 32;
ThrowRecord g_ring[kRing];
unsigned g_next = 0;

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

}  // namespace

__attribute__((noinline)) void record_throw(void* object) {
  ThrowRecord& r = g_ring[g_next++ % kRing];
  r.object = object;
  r.depth = ::backtrace(r.frames, 64);
}

std::vector<std::string> throw_trace(const std::exception_ptr& error) {
  std::vector<std::string> lines;
  if (!error) return lines;
  // libstdc++'s exception_ptr holds the address of the thrown object, the
  // same address that __cxa_throw was given.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  void* object;
  std::memcpy(&object, &error, sizeof object);
  const ThrowRecord* found = nullptr;
  for (unsigned i = 0; i < kRing; ++i) {
    const ThrowRecord& r = g_ring[(g_next + kRing - 1 - i) % kRing];
    if (r.object == object && r.depth > 0) {
      found = &r;
      break;
    }
  }
  if (!found) return lines;
  char** symbols = ::backtrace_symbols(found->frames, found->depth);
  if (!symbols) return lines;
  // frames[0] and [1] are record_throw and __cxa_throw; list the rest
  // outermost first, from main on (the C runtime's frames before it say
  // nothing).
  int first_kept = 2;
  for (int i = found->depth - 1; i >= first_kept; --i) {
    std::string raw = symbols[i];
    std::string file = raw.substr(0, raw.find('('));
    std::string function;
    std::size_t open = raw.find('(');
    std::size_t plus = raw.find('+', open);
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string mangled = raw.substr(open + 1, plus - open - 1);
      int status = 0;
      char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
      function = status == 0 && demangled ? demangled : mangled;
      std::free(demangled);
    } else {
      std::size_t br = raw.find('[');
      function = br != std::string::npos ? raw.substr(br) : "?";
    }
    if (function == "main") lines.clear();
    lines.push_back("  at " + function + " (" + file + ")");
  }
  std::free(symbols);
  return lines;
}

}  // namespace brevant

extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  brevant::record_throw(object);
  static brevant::CxaThrow next =
      reinterpret_cast<brevant::CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  next(object, type, destroy);
  std::abort();  // the runtime's __cxa_throw does not return
}
