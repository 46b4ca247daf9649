#include "engine/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/context.h"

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

namespace {

// Free entries of the cross-reference table with their generation numbers.
// Writing a whole file counts up the generation of every free entry, so a
// document saved here once more than it otherwise would be gets them back
// as they were: the scratch file then changes nothing in what is saved
// from the document later.
std::vector<std::pair<int, unsigned short>> free_entries(pdf_document* d) {
  std::vector<std::pair<int, unsigned short>> out;
  guarded([&] {
    fz_context* c = ctx();
    int n = pdf_xref_len(c, d);
    for (int i = 0; i < n; ++i) {
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, d, i);
      if (e->type == 0 || e->type == 'f') out.emplace_back(i, e->gen);
    }
  });
  return out;
}

void restore_free_entries(pdf_document* d, const std::vector<std::pair<int, unsigned short>>& entries) {
  const std::pair<int, unsigned short>* list = entries.data();
  std::size_t count = entries.size();
  guarded([&] {
    fz_context* c = ctx();
    int n = pdf_xref_len(c, d);
    for (std::size_t k = 0; k < count; ++k) {
      if (list[k].first >= n) continue;
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, d, list[k].first);
      if (e->type == 0 || e->type == 'f') e->gen = list[k].second;
    }
  });
}

}  // namespace

bool keep_in_file(Document& doc, const ScratchFile& file, bool update) {
  pdf_document* d = doc.raw();
  std::vector<std::pair<int, unsigned short>> free_before;
  const char* path = file.path().c_str();
  fz_output* out = nullptr;
  Document reopened;
  try {
    free_before = free_entries(d);
    guarded([&] {
      pdf_write_options o = pdf_default_write_options;
      if (update) {
        o.do_incremental = 1;
        pdf_save_document(ctx(), d, path, &o);
      } else {
        // Written through an output opened for appending to the empty
        // file: a plain save would first try to remove it by that name.
        out = fz_new_output_with_path(ctx(), path, 1);
        pdf_write_document(ctx(), d, out, &o);
        fz_close_output(ctx(), out);
      }
    });
    if (out) fz_drop_output(ctx(), out);
    out = nullptr;
    reopened = Document::open(file.path());
    restore_free_entries(reopened.raw(), free_before);
  } catch (const std::exception&) {
    if (out) fz_drop_output(ctx(), out);
    return false;
  }
  doc.close();
  doc = std::move(reopened);
  return true;
}

}  // namespace brevant::engine
