// Everything declared here may run in a signal handler or in a child process between fork and exec.
//
// The pieces of the office layer that run where almost nothing is allowed:
// the list of what the office conversion leaves on the system (kept in
// memory shared with the guardian process) and its removal, the guardian
// itself, the start of an office process in a forked child, and the
// handler that turns a broken pipe into an error. They make system calls
// only: no allocation, no locks, no exceptions, no C++ library beyond
// atomics and plain memory.
#pragma once
#include <limits.h>
#include <sys/types.h>

#include <atomic>

namespace brevant::automation::async_safe {

enum SlotState : int { kFree = 0, kFilling, kFolder, kSocket, kGroup };

struct Slot {
  std::atomic<int> state;
  pid_t group;
  char path[PATH_MAX];
};

inline constexpr int kSlots = 64;

// The list of one process, in memory shared with its guardian.
struct Registry {
  pid_t owner;  // the process whose list this is
  Slot slots[kSlots];
};
static_assert(std::atomic<int>::is_always_lock_free);

// The list of this process once made (nullptr before; a forked child sees
// its parent's until it makes its own).
extern std::atomic<Registry*> g_registry;

// Kills every listed process group, then removes every listed socket and
// folder (with everything in it); with `forget` the slots are freed.
void run_list(Registry* r, bool forget) noexcept;

// The guardian's life: leaves the session and every file of its parent,
// waits until every writing end of `lifeline` is closed, works through the
// list and ends.
[[noreturn]] void guardian_main(int lifeline, Registry* r) noexcept;

// In a child just forked by `parent`: its own process group, death with the
// thread that forked it, default signals, /dev/null for the standard
// streams, none of the other files; then `argv` with `envp`. Ends with
// status 127 when that fails.
[[noreturn]] void exec_in_own_group(pid_t parent, char* const argv[], char* const envp[]) noexcept;

// A SIGPIPE handler that does nothing: the write that raised it fails with
// EPIPE instead of ending the process.
void ignore_signal(int) noexcept;

}  // namespace brevant::automation::async_safe
