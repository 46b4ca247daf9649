#include "engine/context.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace brevant::engine {
namespace {

using ThreadState = detail::WorkerContext::State;

// The calling thread's context and what it collects; both empty on a
// thread that has not used the engine yet.
constinit thread_local fz_context* t_context = nullptr;
constinit thread_local ThreadState* t_state = nullptr;

constexpr std::size_t kMaxWarnings = 64 * 1024;

void append_warnings(ThreadState& s, const char* text, std::size_t n, bool line) noexcept {
  try {
    if (s.warnings.size() < kMaxWarnings) {
      s.warnings.append(text, n);
      if (line) s.warnings += '\n';
    }
  } catch (...) {
  }
}

void on_error(void*, const char*) {}
void on_warning(void* user, const char* message) noexcept {
  if (user) append_warnings(*static_cast<ThreadState*>(user), message, std::strlen(message), true);
}

// ---- threads ---------------------------------------------------------------------------
//
// Each thread that uses the engine has a MuPDF context of its own, made on
// its own rather than cloned: its own store, font, colour-space and glyph
// caches, its own font library. Two contexts share nothing but the
// allocator below, which looks after itself, so none of MuPDF's locks is
// needed. (Cloned contexts would share their caches, and with them MuPDF's
// allocation lock, which it takes around every block and every reference
// it counts: some hundred million times in a merge. Taken for real it keeps
// all threads but one waiting; so does the font library's lock, taken for
// every glyph bounded.) `g_sharing` counts the runs of workers under way; it
// changes only while no other thread uses the engine (see SharedEngine).

std::atomic<int> g_sharing{0};

bool sharing() noexcept { return g_sharing.load(std::memory_order_relaxed) != 0; }

// What the pool's lock guards is short (a batch of blocks handed over): a
// waiting thread spins a little before it sleeps.
class ShortLock {
 public:
  void lock() noexcept {
    int c = 0;
    if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return;
    for (int i = 0; i < 200; ++i) {
      pause();
      if (state_.load(std::memory_order_relaxed) == 0) {
        c = 0;
        if (state_.compare_exchange_weak(c, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed))
          return;
      }
    }
    // 2: held, and someone may be asleep waiting for it.
    while (state_.exchange(2, std::memory_order_acquire) != 0)
      state_.wait(2, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  alignas(64) std::atomic<int> state_{0};
};

// ---- small blocks ----------------------------------------------------------------------
//
// A merged document holds millions of parsed objects of 16 to 40 bytes
// (numbers, references, arrays, dictionaries); malloc adds a header to each
// and rounds it up, a third more memory on a large merge. Blocks of up to
// kMaxSmall bytes come instead from one reserved address range, in chunks
// that each serve one size (a multiple of 8, kept aligned to 16 when the
// size is a multiple of 16), and freed blocks go back to the free list of
// their size. Larger blocks, and every block once the range is used up,
// come from malloc. Chunks are never handed back to the system; their free
// blocks serve the next document.
//
// One pool serves every thread, and a block may be freed on another thread
// than the one that took it. A thread alone takes from the pool directly,
// without any lock. While threads share the engine, each has a small cache
// per size of its own: it is filled with a batch of blocks from the pool
// and gives a batch back when it holds two, under the pool's lock, which
// is held only to hand a batch over (batches are kept whole in the pool),
// so that threads seldom wait for each other. When the sharing ends, every
// cache goes back to the pool.
class SmallBlocks {
 public:
  static constexpr std::size_t kMaxSmall = 256;
  static constexpr std::size_t kSizes = kMaxSmall / 8;
  static constexpr std::size_t kChunk = std::size_t(1) << 20;
  static constexpr std::size_t kRange = std::size_t(16) << 30;
  static constexpr std::size_t kBatchBytes = 4096;

  struct Free {
    Free* next;
  };
  // One thread's blocks at hand, per size.
  struct Cache {
    Free* head[kSizes] = {};
    std::uint32_t count[kSizes] = {};
  };

  SmallBlocks() {
    void* p = ::mmap(nullptr, kRange, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    // Chunks start on a kChunk boundary: a block's chunk is its address
    // divided by kChunk.
    auto at = reinterpret_cast<std::uintptr_t>(p);
    auto first = (at + kChunk - 1) & ~(kChunk - 1);
    base_ = reinterpret_cast<char*>(first);
    end_ = reinterpret_cast<char*>(at + kRange);
    next_chunk_ = base_;
    chunk_size_ = static_cast<std::uint16_t*>(
        std::calloc((end_ - base_) / kChunk, sizeof(std::uint16_t)));
    if (!chunk_size_) base_ = end_ = next_chunk_ = nullptr;
  }

  // The calling thread's cache, if it has one.
  static Cache*& cache() {
    static constinit thread_local Cache* c = nullptr;
    return c;
  }

  void* allocate(std::size_t n) {
    if (n > kMaxSmall || !base_) return std::malloc(n);
    const std::size_t k = n == 0 ? 0 : (n - 1) / 8;
    if (Cache* c = cache()) {
      if (Free* f = c->head[k]) {
        c->head[k] = f->next;
        --c->count[k];
        return f;
      }
      return refill(*c, k);
    }
    PoolGuard guard(*this);
    return take(k);
  }

  void release(void* p) {
    if (!owns(p)) return std::free(p);
    const std::size_t k = size_of(p) / 8 - 1;
    Free* f = static_cast<Free*>(p);
    if (Cache* c = cache()) {
      f->next = c->head[k];
      c->head[k] = f;
      if (++c->count[k] >= 2 * batch(k)) spill(*c, k, batch(k));
      return;
    }
    PoolGuard guard(*this);
    f->next = free_[k];
    free_[k] = f;
  }

  void* resize(void* p, std::size_t n) {
    if (!p) return allocate(n);
    if (!owns(p)) return std::realloc(p, n);
    std::size_t size = size_of(p);
    if (n <= size && n + 8 > size) return p;
    void* q = allocate(n);
    if (!q) return nullptr;
    std::memcpy(q, p, n < size ? n : size);
    release(p);
    return q;
  }

  // Gives every block of `c` back to the pool.
  void give_back(Cache& c) {
    for (std::size_t k = 0; k < kSizes; ++k)
      while (c.count[k]) spill(c, k, std::min<std::size_t>(c.count[k], batch(k)));
  }

 private:
  // The pool's lock, taken while threads share the engine.
  class PoolGuard {
   public:
    explicit PoolGuard(SmallBlocks& b) noexcept : lock_(sharing() ? &b.pool_lock_ : nullptr) {
      if (lock_) lock_->lock();
    }
    ~PoolGuard() {
      if (lock_) lock_->unlock();
    }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

   private:
    ShortLock* lock_;
  };

  // Blocks linked through their first word, the last one's link null.
  struct Batch {
    Free* first;
    std::uint32_t count;
  };

  static std::size_t batch(std::size_t k) {
    std::size_t b = kBatchBytes / ((k + 1) * 8);
    return b < 8 ? 8 : b;
  }

  // The rest run with the pool to themselves (PoolGuard).

  // One block of size class k: freed, or a new one; malloc's once the
  // range is used up.
  void* take(std::size_t k) {
    if (!free_[k] && !batches_[k].empty()) {
      free_[k] = batches_[k].back().first;
      batches_[k].pop_back();
    }
    if (Free* f = free_[k]) {
      free_[k] = f->next;
      return f;
    }
    std::size_t got = 0;
    char* p = carve(k, 1, got);
    return got ? p : std::malloc((k + 1) * 8);
  }

  // Up to `want` new blocks of size class k, one after the other from the
  // returned address; `got` tells how many (none once the range is used up).
  char* carve(std::size_t k, std::size_t want, std::size_t& got) {
    const std::size_t size = (k + 1) * 8;
    if (static_cast<std::size_t>(fill_end_[k] - fill_[k]) < size) {
      if (static_cast<std::size_t>(end_ - next_chunk_) < kChunk) {
        got = 0;
        return nullptr;
      }
      fill_[k] = next_chunk_;
      fill_end_[k] = next_chunk_ + kChunk / size * size;
      chunk_size_[(next_chunk_ - base_) / kChunk] = static_cast<std::uint16_t>(size);
      next_chunk_ += kChunk;
    }
    got = std::min(want, static_cast<std::size_t>(fill_end_[k] - fill_[k]) / size);
    char* p = fill_[k];
    fill_[k] += got * size;
    return p;
  }

  // Fills the empty cache of size k with a batch from the pool and hands
  // out one block of it.
  void* refill(Cache& c, std::size_t k) {
    const std::size_t size = (k + 1) * 8;
    Batch b{nullptr, 0};
    char* fresh = nullptr;
    std::size_t carved = 0;
    {
      PoolGuard guard(*this);
      if (!batches_[k].empty()) {
        b = batches_[k].back();
        batches_[k].pop_back();
      } else if (free_[k]) {
        // Blocks freed while one thread was alone: a batch of them.
        Free* last = b.first = free_[k];
        b.count = 1;
        while (b.count < batch(k) && last->next) {
          last = last->next;
          ++b.count;
        }
        free_[k] = last->next;
        last->next = nullptr;
      } else {
        fresh = carve(k, batch(k), carved);
      }
    }
    for (std::size_t i = carved; i-- > 0;) {
      Free* f = reinterpret_cast<Free*>(fresh + i * size);
      f->next = b.first;
      b.first = f;
      ++b.count;
    }
    if (!b.first) return std::malloc(size);  // the range is used up
    Free* first = b.first;
    c.head[k] = first->next;
    c.count[k] = b.count - 1;
    return first;
  }

  // Moves the first `count` blocks of the cache of size k to the pool.
  void spill(Cache& c, std::size_t k, std::size_t count) {
    Free* first = c.head[k];
    Free* last = first;
    for (std::size_t i = 1; i < count; ++i) last = last->next;
    c.head[k] = last->next;
    c.count[k] -= static_cast<std::uint32_t>(count);
    last->next = nullptr;
    PoolGuard guard(*this);
    try {
      batches_[k].push_back(Batch{first, static_cast<std::uint32_t>(count)});
    } catch (...) {
      last->next = free_[k];
      free_[k] = first;
    }
  }

  // The whole reserved range (fixed once made): no block of malloc's lies
  // in it.
  bool owns(const void* p) const {
    auto c = static_cast<const char*>(p);
    return c >= base_ && c < end_;
  }
  // (A chunk's size is written before any of its blocks is handed out.)
  std::size_t size_of(const void* p) const {
    return chunk_size_[(static_cast<const char*>(p) - base_) / kChunk];
  }

  char* base_ = nullptr;
  char* end_ = nullptr;
  char* next_chunk_ = nullptr;
  std::uint16_t* chunk_size_ = nullptr;
  Free* free_[kSizes] = {};
  std::vector<Batch> batches_[kSizes];  // whole batches, given back by caches
  char* fill_[kSizes] = {};
  char* fill_end_[kSizes] = {};
  ShortLock pool_lock_;
};

SmallBlocks& small_blocks() {
  static SmallBlocks* blocks = new SmallBlocks;  // lives as long as the contexts
  return *blocks;
}

// (Unused under the address sanitizer, which takes every block from malloc.)
[[maybe_unused]] void* small_malloc(void* user, std::size_t n) {
  return static_cast<SmallBlocks*>(user)->allocate(n);
}
[[maybe_unused]] void* small_realloc(void* user, void* p, std::size_t n) {
  return static_cast<SmallBlocks*>(user)->resize(p, n);
}
[[maybe_unused]] void small_free(void* user, void* p) {
  static_cast<SmallBlocks*>(user)->release(p);
}

fz_alloc_context* allocator() {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer every block comes from malloc, so that it
  // checks MuPDF's blocks one by one.
  return nullptr;
#else
  static fz_alloc_context alloc{&small_blocks(), small_malloc, small_realloc, small_free};
  return &alloc;
#endif
}

// While it lives, the calling thread takes its small blocks through a cache
// of its own (unless it has one already); then they go back to the pool.
class BlockCache {
 public:
  BlockCache() {
#if !defined(__SANITIZE_ADDRESS__)
    if (!SmallBlocks::cache()) {
      own_ = new SmallBlocks::Cache;
      SmallBlocks::cache() = own_;
    }
#endif
  }
  ~BlockCache() {
    if (!own_) return;
    SmallBlocks::cache() = nullptr;
    small_blocks().give_back(*own_);
    delete own_;
  }
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

 private:
  SmallBlocks::Cache* own_ = nullptr;
};

// ---- contexts --------------------------------------------------------------------------

// A new context for the calling thread, its messages going to `state`;
// null when there is no memory for one.
fz_context* new_context(ThreadState& state, std::size_t store) {
  fz_context* c = fz_new_context(allocator(), nullptr, store);
  if (!c) return nullptr;
  fz_set_error_callback(c, on_error, nullptr);
  fz_set_warning_callback(c, on_warning, &state);
  fz_register_document_handlers(c);
  return c;
}

// A worker's store: what its own documents need (their fonts, mostly),
// without making the process as large as several engines.
constexpr std::size_t kWorkerStore = 32 << 20;

// The engine's own thread: the first that uses it. Its context lives as
// long as the process: objects held in other statics (cached fonts, for
// instance) may still be dropped while the program exits, whatever the
// order in which statics are destroyed.
struct EngineThread {
  std::thread::id id = std::this_thread::get_id();
  ThreadState state;
};

EngineThread& engine_thread() {
  static EngineThread* engine = [] {
    auto* e = new EngineThread;  // lives as long as the process
    e->state.context = new_context(e->state, FZ_STORE_DEFAULT);
    if (!e->state.context) std::abort();
    return e;
  }();
  return *engine;
}

[[gnu::noinline]] fz_context* attach_thread() {
  EngineThread& engine = engine_thread();
  if (engine.id != std::this_thread::get_id()) {
    std::fputs("brevant: the PDF engine was used from a thread that is neither its own nor "
               "one of its workers\n",
               stderr);
    std::abort();
  }
  t_state = &engine.state;
  t_context = engine.state.context;
  return t_context;
}

// MuPDF makes a few process-wide tables on first use without a lock:
// the built-in CJK encodings link to the ones they are based on, and the
// tables of the AES cipher are computed. Done once before any worker
// starts, so that workers only read them.
void prepare_shared_tables(fz_context* c) {
  static const char* const cmaps[] = {
      "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V",
      "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "Adobe-CNS1-UCS2", "Adobe-GB1-UCS2",
      "Adobe-Japan1-UCS2", "Adobe-Korea1-UCS2", "B5pc-H", "B5pc-V", "CNS-EUC-H",
      "CNS-EUC-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "EUC-H",
      "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "GBK2K-H", "GBK2K-V", "GBK-EUC-H",
      "GBK-EUC-V", "GBK-X", "GBKp-EUC-H", "GBKp-EUC-V", "GB-EUC-H", "GB-EUC-V",
      "GBpc-EUC-H", "GBpc-EUC-V", "H", "HKscs-B5-H", "HKscs-B5-V", "Identity-H",
      "Identity-V", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-HW-H",
      "KSCms-UHC-HW-V", "KSCms-UHC-V", "KSCpc-EUC-H", "UniCNS-UCS2-H", "UniCNS-UCS2-V",
      "UniCNS-UTF16-H", "UniCNS-UTF16-V", "UniCNS-X", "UniGB-UCS2-H", "UniGB-UCS2-V",
      "UniGB-UTF16-H", "UniGB-UTF16-V", "UniGB-X", "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H",
      "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V", "UniJIS-UTF16-H", "UniJIS-UTF16-V", "UniJIS-X",
      "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V", "UniKS-X", "V"};
  for (const char* name : cmaps) {
    fz_try(c) { pdf_drop_cmap(c, pdf_load_system_cmap(c, name)); }
    fz_catch(c) {}
  }
  static const unsigned char key[16] = {0};
  fz_aes aes;
  (void)fz_aes_setkey_enc(&aes, key, 128);
  (void)fz_aes_setkey_dec(&aes, key, 128);
  fz_flush_warnings(c);
}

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
  if (fz_context* c = t_context) [[likely]]
    return c;
  return attach_thread();
}

std::string take_warnings() {
  (void)ctx();
  std::string w;
  w.swap(t_state->warnings);
  return w;
}

[[noreturn]] void throw_caught(int code, const std::string& message) {
  throw EngineError(message, code);
}

namespace detail {

void run_guarded(GuardState& state) {
  fz_context* volatile c = ctx();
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

struct SharedEngine::Blocks : BlockCache {};

SharedEngine::SharedEngine() {
  fz_context* c = ctx();  // the calling thread's context exists before the workers'
  static std::once_flag prepared;
  std::call_once(prepared, [c] {
    std::string earlier = take_warnings();
    prepare_shared_tables(c);
    (void)take_warnings();
    add_warnings(earlier);
  });
  blocks_ = new Blocks;
  g_sharing.fetch_add(1, std::memory_order_relaxed);
}

SharedEngine::~SharedEngine() {
  delete blocks_;
  g_sharing.fetch_sub(1, std::memory_order_relaxed);
}

struct WorkerContext::Blocks : BlockCache {};

WorkerContext::WorkerContext()
    : blocks_(new Blocks), outer_context_(t_context), outer_state_(t_state) {
  state_.context = new_context(state_, kWorkerStore);
  if (!state_.context) {
    delete blocks_;
    throw EngineError("cannot make an engine context for a worker thread");
  }
  t_context = state_.context;
  t_state = &state_;
}

WorkerContext::~WorkerContext() {
  fz_drop_context(state_.context);  // tells the count of a last repeated warning
  t_context = outer_context_;
  t_state = outer_state_;
  delete blocks_;  // after the context: dropping it frees blocks
}

void flush_warnings() { fz_flush_warnings(ctx()); }

void add_warnings(const std::string& text) {
  (void)ctx();
  append_warnings(*t_state, text.data(), text.size(), false);
}

}  // namespace detail
}  // namespace brevant::engine
