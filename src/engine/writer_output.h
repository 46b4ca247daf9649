// Where the writer's bytes go: one buffer in front of the file, the
// position counted here, and long runs of a file's bytes copied by the
// kernel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {
#include <mupdf/fitz.h>
}

namespace brevant {
class AtomicOutputFile;
}

namespace brevant::engine {

// The far end of the writer's output.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `n` bytes, or throws.
  virtual void write(const unsigned char* data, std::size_t n) = 0;
  // True when copy_from can be called.
  virtual bool can_copy() const = 0;
  // Appends `n` bytes that stand at `offset` of the open file `fd` without
  // them passing through this process where the system allows that; throws
  // when the copy fails.
  virtual void copy_from(int fd, std::int64_t offset, std::int64_t n) = 0;
};

// Into a MuPDF output (which has a buffer of its own).
class FzOutputSink : public ByteSink {
 public:
  explicit FzOutputSink(fz_output* out) : out_(out) {}
  void write(const unsigned char* data, std::size_t n) override;
  bool can_copy() const override { return false; }
  void copy_from(int, std::int64_t, std::int64_t) override {}

 private:
  fz_output* out_;
};

// Into a file being saved. A failure throws std::system_error with the
// system's error.
class FileSink : public ByteSink {
 public:
  explicit FileSink(AtomicOutputFile& file) : file_(file) {}
  void write(const unsigned char* data, std::size_t n) override;
  bool can_copy() const override { return true; }
  void copy_from(int fd, std::int64_t offset, std::int64_t n) override;

 private:
  AtomicOutputFile& file_;
};

class CountedOutput {
 public:
  // `start`: where the sink stands (the size of the file an update goes
  // after); positions count from there.
  CountedOutput(ByteSink& sink, std::int64_t start);
  CountedOutput(const CountedOutput&) = delete;
  CountedOutput& operator=(const CountedOutput&) = delete;

  void put(std::string_view text) { put(reinterpret_cast<const unsigned char*>(text.data()), text.size()); }
  void put(const unsigned char* data, std::size_t n);
  std::int64_t position() const { return at_ + static_cast<std::int64_t>(fill_); }

  // Appends `n` bytes from `offset` of `stm` (whose descriptor is `fd`, or
  // -1 for a stream without one). Long runs go through the kernel where
  // the sink allows (read here only for the hash, when one is made); the
  // rest through the buffer. Throws EngineError when the stream ends
  // before them.
  void copy(fz_stream* stm, int fd, std::int64_t offset, std::int64_t n);

  // From now on every byte is added to an MD5 hash.
  void start_hash();
  bool hashing() const { return hashing_; }
  // The hash of the bytes since start_hash.
  void digest(unsigned char out[16]);

  // Hands what is buffered on to the sink.
  void flush();

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  // Runs at least this long are copied by the kernel.
  static constexpr std::int64_t kKernelCopy = 64 * 1024;

  void hash_range(int fd, std::int64_t offset, std::int64_t n);

  ByteSink& sink_;
  std::int64_t at_;  // position of the first buffered byte
  std::size_t fill_ = 0;
  bool hashing_ = false;
  fz_md5 md5_;
  unsigned char buffer_[kSize];
};

}  // namespace brevant::engine
