// Outlines of the source files, read by the merge while each file is open
// anyway, so that the step that files them under their bookmarks need not
// open every file a second time (that would load each one's page tree again
// while the merged document is in memory). An outline is only handed out
// for a file that is still the same file (device, inode, size, change time).
#pragma once
#include <optional>
#include <string>

#include "engine/outline.h"

namespace brevant::source_outlines {

// What reading a file's outline gave: the outline, or the error text.
struct Outcome {
  bool failed = false;
  std::string error;
  Toc toc;
};

// Identity of a file's present contents, as far as the file system tells.
struct Stamp {
  unsigned long long dev = 0, ino = 0;
  long long size = 0, mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// The file's stamp, or nothing when it cannot be read.
std::optional<Stamp> stamp_of(const std::string& path);

// Forgets every outline kept.
void clear();

// Keeps the outcome for `path`, read from the file while it had `stamp`
// (taken before the file was opened).
void keep(const std::string& path, const Stamp& stamp, Outcome outcome);

// The outcome kept for `path` if the file has not changed since.
std::optional<Outcome> find(const std::string& path);

}  // namespace brevant::source_outlines
