// Path texts as the folder walk and the folder-tree table build them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The native path separator.
inline constexpr char kPathSeparator = '/';

// `parent` + one separator + `name`; no separator is added when `parent`
// already ends in one (or is empty).
std::string join_path(std::string_view parent, std::string_view name);

// Splits at every separator; empty parts stay ("a//b" gives "a", "", "b").
std::vector<std::string> split_path(std::string_view path);

// Order of the "sortpath" column: code point by code point (UTF-8 byte
// order is code-point order), the separator ranked as U+005C so that
// "Plans1.pdf" sorts before "Plans/x.pdf" and "Plans_2.pdf" after it.
// A text sorts before every longer text that begins with it.
int compare_sortpath(std::string_view a, std::string_view b);
inline bool sortpath_less(std::string_view a, std::string_view b) {
  return compare_sortpath(a, b) < 0;
}

// True when the lower-cased name ends in ".pdf" (".PDF", ".Pdf" ...).
bool has_pdf_extension(std::string_view name);

}  // namespace brevant
