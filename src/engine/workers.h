// Work spread over worker threads, its results taken in order on the
// calling thread.
//
// What threads may share. Each worker has a MuPDF context of its own (see
// ctx()) with its own store (fonts, images and colour spaces loaded for
// drawing, at most 32 MiB) and caches; contexts share only the allocator.
// So MuPDF objects belong to one thread at a time:
//  - a document (Document, pdf_document) and everything reached through it
//    (pdf_obj of the document, its pages, graft maps, the streams it reads)
//    is used by one thread at a time; two threads never touch one document,
//    not even to read it (reading parses objects and caches them in it). A
//    worker that needs a document opens its own (in `init`, by path: a
//    scratch file's /proc/self/fd/N path opens too); compute never touches
//    the calling thread's documents;
//  - a document may change threads as a whole: one that compute(i) opens
//    and returns is the calling thread's once consume(i) gets it (documents
//    are not bound to the context that opened them). The worker keeps no
//    pointer into it, and its store holds nothing of it: the worker only
//    reads its objects (pdf_load_object, streams, the page tree) or, if it
//    drew, bounded or loaded fonts or images of it, empties its store
//    (fz_empty_store) before returning it;
//  - a result must not point into the worker's own state (an object of the
//    worker's document dies with that document, on the worker);
//  - buffers, devices, pixmaps, outputs and streams likewise belong to the
//    thread that uses them; one made by a worker may be handed over in a
//    result as a whole. Fonts, images and colour spaces stay on the thread
//    that loaded them (they are tied to its context's caches and font
//    library); the engine's own fonts (engine/text.h) are the engine
//    thread's;
//  - a document's fonts are loaded per context and document: a worker
//    loads again what another worker's copy of the same file loaded. Give a
//    worker neighbouring items of one file (e.g. items of a few pages each)
//    where that matters;
//  - MuPDF errors are per context: `guarded` works on a worker as anywhere,
//    and an error it raises there is carried to the calling thread.
// compute and init must not touch the program's other state (printed lines,
// tables): that is consume's, which runs in order.
#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/context.h"

namespace brevant::engine {

// The number of worker threads to use by default: the processors this
// process may run on, at most 8, at least 1.
int default_threads();

// Computes compute(i) for every i in [0, n) and hands each result to
// consume(i, result) on the calling thread, strictly in the order 0, 1, ...,
// n - 1.
//  - threads: the number of worker threads (0: default_threads()). With 1,
//    or when there is a single item (or room for one result), everything
//    runs on the calling thread, item by item, with the same results. The workers start with the call
//    and have ended when it returns or throws; none outlives it.
//  - init: made once on each worker before its first item, its result (the
//    worker's own state, e.g. a Document of its own) is passed to each
//    compute there and destroyed on that worker before it ends. When one
//    worker's init throws, the call throws that error before any item is
//    consumed (on one thread, init runs once before item 0).
//  - ahead: at most this many results exist at any time, computed or being
//    computed and not yet consumed (0: twice the number of threads), so
//    memory does not grow with n. Workers wait once they are `ahead` items
//    past the one being waited for: where items take unequal times and
//    results are small (a rectangle), a larger value keeps them busy.
//  - An exception from compute(i) (a C++ one, or an engine error through
//    guarded) is thrown by this call, the same object as on one thread,
//    once items 0..i-1 are consumed; no later item is consumed. An
//    exception from consume(i) is thrown the same way. Results computed
//    beyond that point are dropped on the calling thread.
//  - The warnings that MuPDF raised during compute(i) are the calling
//    thread's just before consume(i) (see take_warnings); init's are not
//    kept.
// Call it outside any MuPDF call (not from a device or other callback).
// The calling thread may be a worker of another run.
template <class R, class State>
void ordered_work(int n, int threads, const std::function<State()>& init,
                  const std::function<R(State&, int)>& compute,
                  const std::function<void(int, R&&)>& consume, int ahead = 0);

// The same without a state of the worker's own.
template <class R>
void ordered_work(int n, int threads, const std::function<R(int)>& compute,
                  const std::function<void(int, R&&)>& consume, int ahead = 0);

namespace detail {

// The side of ordered_work that does not depend on the types.
class OrderedJob {
 public:
  // On a worker (or the calling thread): the worker's state; may throw.
  virtual void* make_state() = 0;
  // On the thread that made it.
  virtual void drop_state(void* state) noexcept = 0;
  // Computes item i into slot s; may throw.
  virtual void compute(void* state, int i, int s) = 0;
  // Hands slot s's result (item i) to consume and drops it; may throw.
  virtual void consume(int i, int s) = 0;
  // Drops what slot s holds, if anything.
  virtual void clear(int s) noexcept = 0;

 protected:
  ~OrderedJob() = default;
};

// The number of slots (results alive at once) for the arguments.
int ordered_slots(int n, int threads, int ahead);
void run_ordered(int n, int threads, int slots, OrderedJob& job);

template <class R, class State>
class OrderedJobOf final : public OrderedJob {
 public:
  OrderedJobOf(int slots, const std::function<State()>& init,
               const std::function<R(State&, int)>& compute,
               const std::function<void(int, R&&)>& consume)
      : results_(static_cast<std::size_t>(slots)), init_(init), compute_(compute),
        consume_(consume) {}
  ~OrderedJobOf() = default;

  void* make_state() override { return new State(init_()); }
  void drop_state(void* state) noexcept override { delete static_cast<State*>(state); }
  void compute(void* state, int i, int s) override {
    results_[s].emplace(compute_(*static_cast<State*>(state), i));
  }
  void consume(int i, int s) override {
    struct Drop {
      std::optional<R>& r;
      ~Drop() { r.reset(); }
    } drop{results_[s]};
    consume_(i, std::move(*results_[s]));
  }
  void clear(int s) noexcept override { results_[s].reset(); }

 private:
  std::vector<std::optional<R>> results_;  // one per slot: each written by one thread at a time
  const std::function<State()>& init_;
  const std::function<R(State&, int)>& compute_;
  const std::function<void(int, R&&)>& consume_;
};

}  // namespace detail

template <class R, class State>
void ordered_work(int n, int threads, const std::function<State()>& init,
                  const std::function<R(State&, int)>& compute,
                  const std::function<void(int, R&&)>& consume, int ahead) {
  if (n <= 0) return;
  const int slots = detail::ordered_slots(n, threads, ahead);
  detail::OrderedJobOf<R, State> job(slots, init, compute, consume);
  detail::run_ordered(n, threads, slots, job);
}

template <class R>
void ordered_work(int n, int threads, const std::function<R(int)>& compute,
                  const std::function<void(int, R&&)>& consume, int ahead) {
  const std::function<std::monostate()> none = [] { return std::monostate{}; };
  const std::function<R(std::monostate&, int)> each = [&](std::monostate&, int i) {
    return compute(i);
  };
  ordered_work<R, std::monostate>(n, threads, none, each, consume, ahead);
}

}  // namespace brevant::engine
