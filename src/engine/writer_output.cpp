#include "engine/writer_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "engine/context.h"
#include "platform/atomic_output_file.h"

namespace brevant::engine {

void FzOutputSink::write(const unsigned char* data, std::size_t n) {
  fz_output* out = out_;
  guarded([&] { fz_write_data(ctx(), out, data, n); });
}

void FileSink::write(const unsigned char* data, std::size_t n) {
  if (int err = file_.write(data, n))
    throw std::system_error(err, std::generic_category(), "cannot write " + file_.target());
}

void FileSink::copy_from(int fd, std::int64_t offset, std::int64_t n) {
  if (int err = file_.copy_from(fd, offset, static_cast<std::uint64_t>(n)))
    throw std::system_error(err, std::generic_category(), "cannot write " + file_.target());
}

CountedOutput::CountedOutput(ByteSink& sink, std::int64_t start) : sink_(sink), at_(start) {}

void CountedOutput::flush() {
  if (fill_ == 0) return;
  if (hashing_) fz_md5_update(&md5_, buffer_, fill_);
  sink_.write(buffer_, fill_);
  at_ += static_cast<std::int64_t>(fill_);
  fill_ = 0;
}

void CountedOutput::put(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    if (fill_ == kSize) flush();
    std::size_t room = kSize - fill_;
    std::size_t part = n < room ? n : room;
    std::memcpy(buffer_ + fill_, data, part);
    fill_ += part;
    data += part;
    n -= part;
  }
}

void CountedOutput::copy(fz_stream* stm, int fd, std::int64_t offset, std::int64_t n) {
  if (n <= 0) return;
  if (fd >= 0 && n >= kKernelCopy && sink_.can_copy()) {
    flush();
    if (hashing_) hash_range(fd, offset, n);
    sink_.copy_from(fd, offset, n);
    at_ += n;
    return;
  }
  // Through the buffer: read straight into it.
  guarded([&] { fz_seek(ctx(), stm, offset, SEEK_SET); });
  while (n > 0) {
    if (fill_ == kSize) flush();
    std::size_t room = kSize - fill_;
    std::size_t want = n < static_cast<std::int64_t>(room) ? static_cast<std::size_t>(n) : room;
    unsigned char* to = buffer_ + fill_;
    std::size_t got = guarded_value([&] { return fz_read(ctx(), stm, to, want); });
    if (got == 0) throw EngineError("unexpected end of file while copying an object");
    fill_ += got;
    n -= static_cast<std::int64_t>(got);
  }
}

void CountedOutput::hash_range(int fd, std::int64_t offset, std::int64_t n) {
  while (n > 0) {
    std::size_t want = n < static_cast<std::int64_t>(kSize) ? static_cast<std::size_t>(n) : kSize;
    ssize_t got = ::pread(fd, buffer_, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EngineError(std::string("read error: ") + std::strerror(errno));
    if (got == 0) throw EngineError("unexpected end of file while copying an object");
    fz_md5_update(&md5_, buffer_, static_cast<std::size_t>(got));
    offset += got;
    n -= got;
  }
}

void CountedOutput::start_hash() {
  flush();
  fz_md5_init(&md5_);
  hashing_ = true;
}

void CountedOutput::digest(unsigned char out[16]) {
  flush();
  fz_md5_final(&md5_, out);
  hashing_ = false;
}

}  // namespace brevant::engine
