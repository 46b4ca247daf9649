// Unicode text rules shared by the folder-tree table and the bookmark title
// rewrites: file names as text, regular expressions over UTF-8 text and the
// digit test by numeric type.
#pragma once
#include <string>
#include <string_view>

namespace brevant::unicode_text {

// A compiled regular expression over Unicode text.
//  - "\d" is any decimal digit (general category Nd, full-width digits too);
//  - "^" anchors at the start of the whole text;
//  - "$" at its end or just before a line feed that ends it (only the line
//    feed counts as a line end);
//  - `ignore_case` makes letters match in any case.
class Pattern {
 public:
  explicit Pattern(std::u16string_view pattern, bool ignore_case = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Replaces every non-overlapping match, left to right; "$1" in
  // `replacement` stands for the first group. Text without a match comes
  // back byte for byte.
  std::string replace_all(const std::string& utf8, std::u16string_view replacement) const;
  // True when the pattern matches somewhere in the text.
  bool search(const std::string& utf8) const;

 private:
  struct Impl;
  Impl* impl_;
};

// The text as code points (invalid UTF-8 becomes U+FFFD).
std::u32string to_code_points(const std::string& utf8);
// UTF-8 of code points.
std::string to_utf8(std::u32string_view code_points);

// The text of one file or folder name (bytes, as the file system holds
// it): valid UTF-8 stays as it is; a name that is valid Windows Japanese
// (CP932, the Shift_JIS of archives made on Japanese Windows) as a whole is
// decoded from it; in any other name every byte that does not belong to a
// valid UTF-8 sequence becomes U+FFFD. The result is always valid UTF-8.
std::string name_text(std::string_view name);
// name_text of every part of a path between separators; the separators
// stay where they are.
std::string path_text(std::string_view path);

// True for a character whose Unicode numeric type is Decimal or Digit
// (0-9, full-width digits, superscript and circled digits ...).
bool is_digit_character(char32_t c);

}  // namespace brevant::unicode_text
