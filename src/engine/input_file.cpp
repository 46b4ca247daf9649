#include "engine/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevant::engine {
namespace {

// Throws unless `st` is a regular file's.
void refuse_unless_regular(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode)) throw EngineError("cannot open " + path + ": " + std::strerror(EISDIR));
  const char* kind = S_ISFIFO(st.st_mode)   ? "a named pipe"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a special file";
  throw EngineError("cannot open " + path + ": it is " + std::string(kind) +
                    ", not a regular file");
}

[[noreturn]] void fail_open(const std::string& path, int error) {
  throw EngineError("cannot open " + path + ": " + std::strerror(error));
}

// The stream's state: the descriptor and one buffer of what was read.
struct FdStream {
  int fd;
  unsigned char buffer[64 * 1024];  // large reads: a save copies whole files through it
};

int next_fd(fz_context* c, fz_stream* stm, size_t) {
  FdStream* s = static_cast<FdStream*>(stm->state);
  ssize_t n;
  do {
    n = ::read(s->fd, s->buffer, sizeof s->buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) fz_throw(c, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
  stm->rp = s->buffer;
  stm->wp = s->buffer + n;
  stm->pos += n;
  if (n == 0) return EOF;
  return *stm->rp++;
}

void seek_fd(fz_context* c, fz_stream* stm, int64_t offset, int whence) {
  FdStream* s = static_cast<FdStream*>(stm->state);
  // A place within what the buffer holds is reached without reading again
  // (objects of a file are read in many small, nearby pieces).
  int64_t buffer_start = stm->pos - (stm->wp - s->buffer);
  if (whence == SEEK_SET && offset >= buffer_start && offset <= stm->pos) {
    stm->rp = s->buffer + (offset - buffer_start);
    return;
  }
  off_t at = ::lseek(s->fd, static_cast<off_t>(offset), whence);
  if (at < 0) fz_throw(c, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
  stm->pos = at;
  stm->rp = stm->wp = s->buffer;
}

void drop_fd(fz_context* c, void* state) {
  FdStream* s = static_cast<FdStream*>(state);
  ::close(s->fd);
  fz_free(c, s);
}

}  // namespace

StreamHandle open_input_file(const std::string& path) {
  const char* cpath = path.c_str();
  // What the path names is looked at first, so that a device is never
  // opened (opening one may already do something).
  struct stat st;
  if (::stat(cpath, &st) == 0) refuse_unless_regular(path, st);
  // O_NONBLOCK: should a pipe or a device have taken the file's place since,
  // the open returns at once, and the descriptor tells what it is.
  int fd = ::open(cpath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail_open(path, errno);
  try {
    if (::fstat(fd, &st) != 0) fail_open(path, errno);
    refuse_unless_regular(path, st);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail_open(path, errno);
  } catch (...) {
    ::close(fd);
    throw;
  }
  fz_stream* stm = nullptr;
  // The descriptor belongs to the stream from fz_new_stream on (which drops
  // the state itself when it fails); until then it is closed here.
  bool handed_over = false;
  try {
    guarded([&] {
      fz_context* c = ctx();
      FdStream* s = fz_malloc_struct(c, FdStream);
      s->fd = fd;
      handed_over = true;
      stm = fz_new_stream(c, s, next_fd, drop_fd);
      stm->seek = seek_fd;
    });
  } catch (...) {
    if (!handed_over) ::close(fd);
    throw;
  }
  return StreamHandle(stm);
}

int input_file_descriptor(fz_stream* stm) {
  if (!stm || stm->next != next_fd) return -1;
  return static_cast<FdStream*>(stm->state)->fd;
}

}  // namespace brevant::engine
