#include "engine/context.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Small blocks for MuPDF. A merged document holds millions of parsed
// objects of 16 to 40 bytes (numbers, references, arrays, dictionaries);
// malloc adds a header to each and rounds it up, a third more memory on a
// large merge. Blocks of up to kMaxSmall bytes come instead from one
// reserved address range, in chunks that each serve one size (a multiple of
// 8, kept aligned to 16 when the size is a multiple of 16), and freed blocks
// go back to the free list of their size. Larger blocks, and every block
// once the range is used up, come from malloc. Chunks are never handed back
// to the system; their free blocks serve the next document.
class SmallBlocks {
 public:
  static constexpr std::size_t kMaxSmall = 256;
  static constexpr std::size_t kSizes = kMaxSmall / 8;
  static constexpr std::size_t kChunk = std::size_t(1) << 20;
  static constexpr std::size_t kRange = std::size_t(16) << 30;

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

  void* allocate(std::size_t n) {
    if (n > kMaxSmall || !base_) return std::malloc(n);
    std::size_t k = n == 0 ? 0 : (n - 1) / 8;
    Lock lock(busy_);
    if (Free* f = free_[k]) {
      free_[k] = f->next;
      return f;
    }
    std::size_t size = (k + 1) * 8;
    if (static_cast<std::size_t>(fill_end_[k] - fill_[k]) < size) {
      if (static_cast<std::size_t>(end_ - next_chunk_) < kChunk) return std::malloc(n);
      fill_[k] = next_chunk_;
      fill_end_[k] = next_chunk_ + kChunk / size * size;
      chunk_size_[(next_chunk_ - base_) / kChunk] = static_cast<std::uint16_t>(size);
      next_chunk_ += kChunk;
    }
    void* p = fill_[k];
    fill_[k] += size;
    return p;
  }

  void release(void* p) {
    if (!owns(p)) return std::free(p);
    std::size_t k = size_of(p) / 8 - 1;
    Lock lock(busy_);
    Free* f = static_cast<Free*>(p);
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

 private:
  struct Free {
    Free* next;
  };
  struct Lock {
    explicit Lock(std::atomic_flag& f) : flag(f) {
      while (flag.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Lock() { flag.clear(std::memory_order_release); }
    std::atomic_flag& flag;
  };

  bool owns(const void* p) const {
    auto c = static_cast<const char*>(p);
    return c >= base_ && c < next_chunk_;
  }
  std::size_t size_of(const void* p) const {
    return chunk_size_[(static_cast<const char*>(p) - base_) / kChunk];
  }

  char* base_ = nullptr;
  char* end_ = nullptr;
  char* next_chunk_ = nullptr;
  std::uint16_t* chunk_size_ = nullptr;
  Free* free_[kSizes] = {};
  char* fill_[kSizes] = {};
  char* fill_end_[kSizes] = {};
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

[[maybe_unused]] SmallBlocks& small_blocks() {
  static SmallBlocks* blocks = new SmallBlocks;  // lives as long as the context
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

// The context lives as long as the process: objects held in other statics
// (cached fonts, for instance) may still be dropped while the program exits,
// whatever the order in which statics are destroyed.
struct ContextHolder {
  fz_context* c = nullptr;
  ContextHolder() {
    c = fz_new_context(allocator(), nullptr, FZ_STORE_DEFAULT);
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
