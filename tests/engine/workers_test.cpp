// Work on worker threads with its results taken in order: order, the bound
// on results alive at once, errors, the workers' own state, warnings, and
// that no thread outlives a run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/context.h"
#include "engine/workers.h"

using namespace brevant;
using namespace brevant::engine;

namespace {

// Threads of this process.
int thread_count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// The threads of this process once those that were joined have gone (the
// system lists a joined thread a moment longer).
int threads_left(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int n = thread_count();
  while (n != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = thread_count();
  }
  return n;
}

// Results that count how many of them are alive at once.
std::atomic<int> g_alive{0};
std::atomic<int> g_most_alive{0};

struct Counted {
  Counted() {
    int now = ++g_alive;
    int most = g_most_alive.load();
    while (now > most && !g_most_alive.compare_exchange_weak(most, now)) {
    }
  }
  ~Counted() { --g_alive; }
};

struct Result {
  int value = 0;
  std::thread::id thread;
  std::unique_ptr<Counted> token;
};

int slots_for(int n, int threads, int ahead) {
  int a = ahead > 0 ? ahead : 2 * (threads > 0 ? threads : default_threads());
  return std::min(a, n);
}

// How a run ended: the items consumed and what it threw ("" when nothing).
struct Outcome {
  std::vector<int> consumed;
  std::string thrown;
  bool operator==(const Outcome&) const = default;
};

std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const EngineError& x) {
    return std::string(typeid(x).name()) + " " + std::to_string(x.code()) + ": " + x.what();
  } catch (const std::exception& x) {
    return std::string(typeid(x).name()) + ": " + x.what();
  } catch (int x) {
    return "int " + std::to_string(x);
  }
}

}  // namespace

TEST(OrderedWork, ResultsArriveInOrderWithBoundedLookAhead) {
  struct Case {
    int n, threads, ahead;
  };
  const Case cases[] = {{0, 4, 0},  {1, 4, 0},   {7, 1, 0},  {60, 4, 0}, {60, 8, 1},
                        {60, 3, 2}, {300, 8, 0}, {5, 16, 0}, {40, 0, 0}, {40, 2, 40}};
  const std::thread::id caller = std::this_thread::get_id();
  const int threads_before = thread_count();
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", threads " + std::to_string(c.threads) +
                 ", ahead " + std::to_string(c.ahead));
    g_most_alive = 0;
    std::vector<int> order;
    std::vector<int> values;
    std::set<std::thread::id> computed_on;
    ordered_work<Result>(
        c.n, c.threads,
        [](int i) {
          Result r{i * i + 1, std::this_thread::get_id(), std::make_unique<Counted>()};
          return r;
        },
        [&](int i, Result&& r) {
          order.push_back(i);
          values.push_back(r.value);
          computed_on.insert(r.thread);
          // A slow taker: results pile up unless the look-ahead is bounded.
          for (int k = 0; k < 20; ++k) std::this_thread::yield();
        },
        c.ahead);
    std::vector<int> expected_order, expected_values;
    for (int i = 0; i < c.n; ++i) {
      expected_order.push_back(i);
      expected_values.push_back(i * i + 1);
    }
    EXPECT_EQ(order, expected_order);
    EXPECT_EQ(values, expected_values);
    EXPECT_EQ(g_alive.load(), 0);
    if (c.n > 0) {
      EXPECT_LE(g_most_alive.load(), slots_for(c.n, c.threads, c.ahead));
    }
    const int threads = c.threads > 0 ? c.threads : default_threads();
    bool serial = threads == 1 || c.n <= 1 || c.ahead == 1;
    if (c.n > 0 && serial) {
      EXPECT_EQ(computed_on, std::set<std::thread::id>{caller});
    }
    if (!serial) {
      EXPECT_EQ(computed_on.count(caller), 0u);
    }
    EXPECT_EQ(threads_left(threads_before), threads_before);
  }
}

// An error from compute(i) or consume(i) ends the run at item i, with the
// same exception whatever the number of threads; nothing after it is
// consumed, and every worker has ended when the error arrives.
TEST(OrderedWork, AnErrorEndsTheRunAtItsItemAsOnOneThread) {
  enum class Kind { value, engine, bad_alloc, integer };
  struct Case {
    const char* name;
    int n, failing;
    Kind kind;
    bool in_consume;
  };
  const Case cases[] = {
      {"value error at the first item", 40, 0, Kind::value, false},
      {"engine error in the middle", 40, 17, Kind::engine, false},
      {"out of memory at the last item", 40, 39, Kind::bad_alloc, false},
      {"a thrown int", 40, 5, Kind::integer, false},
      {"engine error while consuming", 40, 9, Kind::engine, true},
      {"value error while consuming the last", 40, 39, Kind::value, true},
  };
  const int threads_before = thread_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fail = [&](int i) {
      switch (c.kind) {
        case Kind::value:
          throw ValueError("item " + std::to_string(i) + " is wrong");
        case Kind::engine:
          guarded([&] { fz_throw(ctx(), FZ_ERROR_SYNTAX, "item %d is broken", i); });
          break;
        case Kind::bad_alloc:
          throw std::bad_alloc();
        case Kind::integer:
          throw 40 + i;
      }
    };
    auto run = [&](int threads) {
      Outcome out;
      try {
        ordered_work<Result>(
            c.n, threads,
            [&](int i) {
              // Later items fail too: only the first failure counts.
              if (!c.in_consume && i >= c.failing && i % 2 == c.failing % 2) fail(i);
              return Result{i, std::this_thread::get_id(), std::make_unique<Counted>()};
            },
            [&](int i, Result&& r) {
              EXPECT_EQ(r.value, i);
              if (c.in_consume && i == c.failing) fail(i);
              out.consumed.push_back(i);
            });
      } catch (...) {
        out.thrown = describe(std::current_exception());
        EXPECT_EQ(threads_left(threads_before), threads_before);
      }
      // Results computed beyond the failure were dropped.
      EXPECT_EQ(g_alive.load(), 0);
      return out;
    };
    Outcome serial = run(1);
    std::vector<int> before;
    for (int i = 0; i < c.failing; ++i) before.push_back(i);
    EXPECT_EQ(serial.consumed, before);
    EXPECT_NE(serial.thrown, "");
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(threads);
      for (int round = 0; round < 5; ++round) EXPECT_EQ(run(threads), serial);
    }
  }
  EXPECT_EQ(threads_left(threads_before), threads_before);
}

// Each worker makes its state once, uses only its own, and drops it on its
// own thread; on one thread there is one state, the caller's. An init that
// fails fails the run before anything is consumed.
TEST(OrderedWork, EachWorkerHasItsOwnStateMadeAndDroppedOnItsThread) {
  struct Log {
    std::mutex m;
    std::vector<std::pair<std::thread::id, std::thread::id>> made_dropped;
  };
  struct State {
    Log* log;
    std::thread::id made = std::this_thread::get_id();
    int items = 0;
    explicit State(Log* l) : log(l) {}
    State(State&& o) noexcept : log(std::exchange(o.log, nullptr)), made(o.made), items(o.items) {}
    ~State() {
      if (!log) return;
      std::lock_guard lock(log->m);
      log->made_dropped.emplace_back(made, std::this_thread::get_id());
    }
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    Log log;
    int total = 0;
    ordered_work<int, State>(
        200, threads, [&] { return State(&log); },
        [&](State& s, int i) {
          EXPECT_EQ(s.made, std::this_thread::get_id());
          ++s.items;
          return i;
        },
        [&](int, int&&) { ++total; });
    EXPECT_EQ(total, 200);
    ASSERT_GE(log.made_dropped.size(), 1u);
    EXPECT_LE(log.made_dropped.size(), static_cast<size_t>(threads));
    std::set<std::thread::id> makers;
    for (auto& [made, dropped] : log.made_dropped) {
      EXPECT_EQ(made, dropped);
      makers.insert(made);
    }
    EXPECT_EQ(makers.size(), log.made_dropped.size());
    EXPECT_EQ(makers.count(caller), threads == 1 ? 1u : 0u);
  }

  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<int> inits{0};
    int consumed = 0;
    std::string thrown;
    try {
      ordered_work<int, int>(
          50, threads,
          [&]() -> int {
            // One worker's init fails (on one thread the only one).
            if (inits++ == 0) throw RuntimeError("cannot open the worker's copy");
            return 0;
          },
          [](int&, int i) { return i; }, [&](int, int&&) { ++consumed; });
    } catch (const RuntimeError& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, "cannot open the worker's copy");
    EXPECT_EQ(consumed, 0);
  }
}

// The warnings MuPDF raises while item i is computed reach the calling
// thread just before consume(i), the same text whatever the threads, also
// when the same warning comes again and again.
TEST(OrderedWork, WarningsOfEachItemArriveWithIt) {
  auto run = [](int threads) {
    (void)take_warnings();
    guarded([] { fz_warn(ctx(), "before the run"); });
    std::vector<std::string> seen;
    ordered_work<int>(
        30, threads,
        [](int i) {
          guarded([&] {
            fz_context* c = ctx();
            if (i % 3 == 0) fz_warn(c, "item %d", i);
            // The same warning twice, and one that the caller raised too.
            if (i % 5 == 0) {
              fz_warn(c, "repeated");
              fz_warn(c, "repeated");
            }
            if (i % 7 == 0) fz_warn(c, "consumed");
          });
          return i;
        },
        [&](int i, int&&) {
          seen.push_back(take_warnings());
          if (i % 4 == 0) guarded([] { fz_warn(ctx(), "consumed"); });
        });
    seen.push_back(take_warnings());
    return seen;
  };
  std::vector<std::string> serial = run(1);
  ASSERT_EQ(serial.size(), 31u);
  EXPECT_NE(serial[0].find("before the run\n"), std::string::npos) << serial[0];
  EXPECT_NE(serial[0].find("item 0\n"), std::string::npos) << serial[0];
  EXPECT_NE(serial[3].find("item 3\n"), std::string::npos) << serial[3];
  EXPECT_EQ(serial[1], "consumed\n");  // consume(0)'s own
  EXPECT_EQ(serial[2], "");
  EXPECT_NE(serial[5].find("repeated"), std::string::npos) << serial[5];
  for (int threads : {2, 6}) {
    SCOPED_TRACE(threads);
    for (int round = 0; round < 5; ++round) EXPECT_EQ(run(threads), serial);
  }
}

// A worker may run work of its own on further workers.
TEST(OrderedWork, RunsNestInsideAWorker) {
  const int threads_before = thread_count();
  std::vector<long> sums;
  ordered_work<long>(
      6, 3,
      [](int i) {
        long sum = 0;
        ordered_work<long>(
            50, 3, [i](int k) { return long(i) * 1000 + k; },
            [&](int k, long&& v) {
              EXPECT_EQ(v, long(i) * 1000 + k);
              sum += v;
            });
        return sum;
      },
      [&](int, long&& s) { sums.push_back(s); });
  std::vector<long> expected;
  for (int i = 0; i < 6; ++i) expected.push_back(long(i) * 1000 * 50 + 49 * 50 / 2);
  EXPECT_EQ(sums, expected);
  EXPECT_EQ(threads_left(threads_before), threads_before);
}

TEST(OrderedWork, DefaultThreadsIsBetweenOneAndEight) {
  int n = default_threads();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
}
