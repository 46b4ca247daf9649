#include "engine/workers.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace brevant::engine {

int default_threads() {
  int n = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 8);
}

namespace detail {
namespace {

int thread_count(int threads) { return threads > 0 ? threads : default_threads(); }

// The workers that can be busy at once: no more than there are items or
// slots for their results.
int worker_count(int n, int threads, int slots) {
  return std::min({thread_count(threads), n, slots});
}

// Everything on the calling thread, item by item. The warnings are cut at
// the same places as a worker cuts them, so that take_warnings sees the
// same text either way.
void run_here(int n, OrderedJob& job) {
  struct State {
    OrderedJob& job;
    void* state = nullptr;
    ~State() {
      if (state) job.drop_state(state);
    }
  } own{job};
  {
    // init's warnings are not kept; those from before are.
    struct Keep {
      std::string earlier = take_warnings();
      ~Keep() {
        flush_warnings();
        (void)take_warnings();
        add_warnings(earlier);
      }
    } keep;
    flush_warnings();
    own.state = job.make_state();
  }
  for (int i = 0; i < n; ++i) {
    flush_warnings();
    job.compute(own.state, i, 0);
    flush_warnings();
    job.consume(i, 0);
  }
}

// What the workers and the calling thread share; all of it under `mutex`.
struct Shared {
  struct Slot {
    bool done = false;
    std::exception_ptr error;
    std::string warnings;
  };

  Shared(int n, int slots) : limit(n), slots(slots), slot(static_cast<std::size_t>(slots)) {}

  std::mutex mutex;
  std::condition_variable work;  // for the workers: an item may be taken, or stop
  std::condition_variable done;  // for the calling thread: the item it waits for, or an init
  int limit;                     // items beyond the first failed one are not needed
  int next = 0;                  // the next item to take
  int consumed = 0;              // items consumed so far
  bool stop = false;
  const int slots;
  std::vector<Slot> slot;  // item i in slot i % slots
  int started = 0;         // workers that run
  int ready = 0;           // workers whose start is over (with a state or not)
  int working = 0;         // workers with a state, taking items
  int init_failed_worker = INT_MAX;
  std::exception_ptr init_error;
};

void work(Shared& sh, OrderedJob& job, int worker) noexcept {
  std::optional<WorkerContext> context;
  void* state = nullptr;
  std::exception_ptr init_error;
  try {
    context.emplace();
    try {
      state = job.make_state();
    } catch (...) {
      init_error = std::current_exception();
    }
    flush_warnings();
    (void)take_warnings();  // init's
  } catch (...) {
    // No context could be made: this worker takes no part.
  }
  std::unique_lock lock(sh.mutex);
  ++sh.ready;
  if (state) ++sh.working;
  if (init_error && worker < sh.init_failed_worker) {
    sh.init_failed_worker = worker;
    sh.init_error = init_error;
  }
  sh.done.notify_one();
  while (state) {
    sh.work.wait(lock, [&] {
      return sh.stop || sh.next >= sh.limit || sh.next < sh.consumed + sh.slots;
    });
    if (sh.stop || sh.next >= sh.limit) break;
    const int i = sh.next++;
    const int s = i % sh.slots;
    lock.unlock();
    std::exception_ptr error;
    std::string warnings;
    try {
      job.compute(state, i, s);
    } catch (...) {
      error = std::current_exception();
    }
    try {
      flush_warnings();
      warnings = take_warnings();
    } catch (...) {
    }
    lock.lock();
    Shared::Slot& slot = sh.slot[s];
    slot.done = true;
    slot.error = std::move(error);
    slot.warnings = std::move(warnings);
    if (slot.error) sh.limit = std::min(sh.limit, i + 1);
    if (i == sh.consumed) sh.done.notify_one();
  }
  lock.unlock();
  if (state) job.drop_state(state);
  // The context goes last: the state may still have used it.
}

// The workers of one run. However the run ends, they are told to stop and
// have ended when this goes away.
class Crew {
 public:
  Crew(Shared& sh, OrderedJob& job) : sh_(sh), job_(job) {}
  ~Crew() { finish(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Starts up to `count` workers; fewer when the system has no more threads.
  void start(int count) {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      try {
        threads_.emplace_back(work, std::ref(sh_), std::ref(job_), k);
      } catch (const std::system_error&) {
        break;
      }
    }
    std::lock_guard lock(sh_.mutex);
    sh_.started = static_cast<int>(threads_.size());
  }

  void finish() noexcept {
    {
      std::lock_guard lock(sh_.mutex);
      sh_.stop = true;
    }
    sh_.work.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
    for (int s = 0; s < sh_.slots; ++s) job_.clear(s);
  }

 private:
  Shared& sh_;
  OrderedJob& job_;
  std::vector<std::thread> threads_;
};

}  // namespace

int ordered_slots(int n, int threads, int ahead) {
  if (ahead <= 0) ahead = 2 * thread_count(threads);
  return std::max(1, std::min(ahead, n));
}

void run_ordered(int n, int threads, int slots, OrderedJob& job) {
  const int workers = worker_count(n, threads, slots);
  if (workers <= 1) return run_here(n, job);
  bool alone = false;
  {
    // MuPDF's locks are taken from before the first worker starts until
    // after the last one has ended (the crew goes first).
    SharedEngine shared;
    Shared sh(n, slots);
    Crew crew(sh, job);
    crew.start(workers);
    std::unique_lock lock(sh.mutex);
    sh.done.wait(lock, [&] { return sh.ready == sh.started; });
    if (sh.init_error) {
      std::exception_ptr e = sh.init_error;
      lock.unlock();
      crew.finish();
      std::rethrow_exception(e);
    }
    if (sh.working == 0) {
      alone = true;  // not a single worker could start
    } else {
      for (int i = 0; i < n; ++i) {
        Shared::Slot& slot = sh.slot[i % slots];
        sh.done.wait(lock, [&] { return slot.done; });
        slot.done = false;
        std::exception_ptr error = std::move(slot.error);
        std::string warnings = std::move(slot.warnings);
        lock.unlock();
        if (error) {
          crew.finish();
          std::rethrow_exception(error);
        }
        flush_warnings();
        add_warnings(warnings);
        job.consume(i, i % slots);  // a throw stops the crew on the way out
        lock.lock();
        ++sh.consumed;
        sh.work.notify_one();
      }
    }
  }
  if (alone) run_here(n, job);
}

}  // namespace detail
}  // namespace brevant::engine
