/*
 * Moves a growing document out of memory into a nameless file and goes on with it reopened from
 * there. ScratchKeeper measures growth and, once a limit is reached, has the document written and
 * replaced by its reopened self. The first keep writes the whole document, later ones append an
 * update to the same file. A failed keep switches the keeper off and leaves the caller's document
 * in place.
 */
#include "engine/scratch_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/context.h"
#include "engine/handles.h"
#include "engine/writer.h"

namespace brevant::engine {

std::optional<ScratchFile> ScratchFile::create(const std::string& folder) {
  std::string dir = folder.empty() ? std::string(".") : folder;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/.merge-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::unlink(name.c_str());
  }
  // The file has no name, so it is reached through its descriptor: descriptor 7 gives
  // "/proc/self/fd/7". The path works only while the descriptor is open, and not at all where
  // /proc is not mounted.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return ScratchFile(fd, path);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool keep_in_file(Document& doc, const ScratchFile& file, bool update) {
  pdf_document* d = doc.raw();
  const char* path = file.path().c_str();
  Document reopened;
  try {
    OutputHandle out;
    // Opened for appending: a plain output would first remove the file by
    // that name.
    guarded([&] { out.reset(fz_new_output_with_path(ctx(), path, 1)); });
    // An update only makes sense behind the bytes of an earlier full write, so `update` must be
    // false for an empty file.
    if (update)
      write_pdf_update(d, out.get());
    else
      write_pdf(d, out.get(), WriteOptions{});
    // Closing flushes buffered output and can fail, so it comes before the file is read back.
    guarded([&] { fz_close_output(ctx(), out.get()); });
    out.reset();
    reopened = Document::open(file.path());
  } catch (const std::exception&) {
    return false;
  }
  // Reached only after writing and reopening succeeded. Object pointers taken from the old
  // document are invalid from here on.
  doc.close();
  doc = std::move(reopened);
  return true;
}

namespace {

// Resident memory of the process in bytes (0 when it cannot be read).
std::int64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long size = 0, resident = 0;
  int n = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

ScratchKeeper::ScratchKeeper(std::string folder, std::int64_t every, Measure measure)
    : folder_(std::move(folder)), every_(every), measure_(measure) {
  if (measure_ == Measure::growth) resident_at_ = resident_bytes();
}

// Stream bytes of the objects added since the last look, and a small share
// for each object itself.
std::int64_t ScratchKeeper::new_object_bytes(const Document& doc) {
  // Moves the mark forward, so a second call counts only newer objects. Three new objects, one
  // with a 1000-byte stream, give 3 * 64 + 1000 = 1192.
  pdf_document* d = doc.raw();
  int from = counted_objects_;
  std::int64_t bytes = 0;
  int len = guarded_value([&] {
    fz_context* c = ctx();
    int n = pdf_xref_len(c, d);
    for (int i = from; i < n; ++i) {
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, d, i);
      bytes += 64;
      if (e->stm_buf) bytes += static_cast<std::int64_t>(fz_buffer_storage(c, e->stm_buf, nullptr));
    }
    return n;
  });
  if (len > from) counted_objects_ = len;
  return bytes;
}

bool ScratchKeeper::due(const Document& doc) {
  if (off_ || folder_.empty() || every_ <= 0) return false;
  if (measure_ == Measure::source_bytes) return source_bytes_ >= every_;
  added_ += new_object_bytes(doc);
  return added_ >= every_ || resident_bytes() - resident_at_ >= every_;
}

bool ScratchKeeper::keep_if_due(Document& doc) { return due(doc) && keep(doc); }

bool ScratchKeeper::keep(Document& doc) {
  if (off_ || folder_.empty()) return false;
  if (!file_) file_ = ScratchFile::create(folder_);
  if (!file_ || !keep_in_file(doc, *file_, in_file_)) {
    off_ = true;
    return false;
  }
  in_file_ = true;
  // What was copied is in the file now: the copies just written, the
  // decoded fonts and images and the freed memory go back.
  guarded([] { fz_empty_store(ctx()); });
  malloc_trim(0);
  pdf_document* d = doc.raw();
  // Counted anew because the reopened document's table may differ in length.
  counted_objects_ = guarded_value([&] { return pdf_xref_len(ctx(), d); });
  added_ = 0;
  source_bytes_ = 0;
  if (measure_ == Measure::growth) resident_at_ = resident_bytes();
  return true;
}

void ScratchKeeper::finish(Document& doc) {
  if (!in_file_ || off_) return;
  // `added_` matters here: due() may already have counted objects and moved the mark past them.
  bool changed = measure_ == Measure::source_bytes ? source_bytes_ > 0
                                                   : new_object_bytes(doc) + added_ > 0;
  if (changed) keep(doc);
}

}  // namespace brevant::engine
