/*
 * Holds the outcome of reading a file's outline, by path, until clear, so that a later step need
 * not open the file again. An entry is handed out only while the file's stamp equals the one kept
 * with it.
 */
#include "pdftree/source_outlines.h"

#include <sys/stat.h>

#include <unordered_map>

namespace brevant::source_outlines {

// The change time is included because a rewrite can restore size and modification time but still
// moves it.
std::optional<Stamp> stamp_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
               static_cast<long long>(st.st_size),     static_cast<long long>(st.st_mtim.tv_sec),
               static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
               static_cast<long long>(st.st_ctim.tv_nsec)};
}

namespace {

struct Kept {
  Stamp stamp;
  Outcome outcome;
};

std::unordered_map<std::string, Kept>& kept() {
  static std::unordered_map<std::string, Kept> k;
  return k;
}

}  // namespace

// The swap also frees the bucket array, which the map's own clear may keep.
void clear() { std::unordered_map<std::string, Kept>().swap(kept()); }

void keep(const std::string& path, const Stamp& stamp, Outcome outcome) {
  kept().insert_or_assign(path, Kept{stamp, std::move(outcome)});
}

std::optional<Outcome> find(const std::string& path) {
  auto it = kept().find(path);
  if (it == kept().end()) return std::nullopt;
  std::optional<Stamp> s = stamp_of(path);
  if (!s || !(*s == it->second.stamp)) return std::nullopt;
  // A copy, so the caller may move the outline out without emptying the table.
  return it->second.outcome;
}

}  // namespace brevant::source_outlines
