#include "platform/paths.h"

namespace brevant {

std::string join_path(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out.append(parent);
  if (!parent.empty() && parent.back() != kPathSeparator) out.push_back(kPathSeparator);
  out.append(name);
  return out;
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = path.find(kPathSeparator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(path.substr(start));
      return parts;
    }
    parts.emplace_back(path.substr(start, pos - start));
    start = pos + 1;
  }
}

namespace {
// Rank of one UTF-8 byte: the separator stands where the backslash would.
// Bytes of multi-byte sequences are all >= 0x80, so no character of them
// competes with the separator's new place.
inline unsigned rank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == static_cast<unsigned char>(kPathSeparator) ? 0x5Cu : u;
}
}  // namespace

int compare_sortpath(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned x = rank(a[i]), y = rank(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool has_pdf_extension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'd' && lower(tail[3]) == 'f';
}

}  // namespace brevant
