#include "pdftree/m14tebrix_format.h"

#include <string_view>

#include "pdftree/unicode_text.h"

namespace brevant {
namespace {

using unicode_text::Pattern;

// Replaces every occurrence of `from` (exact code points) by `to`.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string::size_type at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

const Pattern& attachment_marker() {
  static const Pattern p(u"【添付(\\d+)】");
  return p;
}
const Pattern& sequence_number() {
  static const Pattern p(u"^00(\\d{2})-");
  return p;
}
const Pattern& folder_number() {
  static const Pattern p(u"^(\\d{2})-");
  return p;
}

std::string rewritten_name(const std::string& value) {
  if (value.ends_with(".pdf")) {
    std::string text = value;
    replace_every(text, "【本文】", "");
    replace_every(text, "【鑑】", "ｶ鑑_");
    text = attachment_marker().replace_all(text, u"ﾃ$1_");
    return sequence_number().replace_all(text, u"");
  }
  return folder_number().replace_all(value, u"");
}

}  // namespace

std::string modify_name(const std::string& value) {
  // A name the rules would empty (a folder "01-") keeps its own text: an
  // empty level cell would make no bookmark for the folder, and its files
  // would hang from the bookmark before it.
  std::string text = rewritten_name(value);
  return text.empty() ? value : text;
}

std::optional<std::string> modify_name(const std::optional<std::string>& value) {
  if (!value) return value;
  return modify_name(*value);
}

FolderTreeTable modify_pdf_names_in_all_columns(const FolderTreeTable& df) {
  FolderTreeTable out = df;
  for (FolderTreeRow& row : out.rows) {
    // "Page All" and "Page Count" hold numbers and pass unchanged; "Full
    // Path" is the path every file is opened by and is never rewritten.
    row.sortpath = modify_name(row.sortpath);
    for (std::optional<std::string>& cell : row.levels) cell = modify_name(cell);
  }
  return out;
}

std::string last_bookmark_title(const std::string& title) {
  static constexpr std::string_view cover = "ｶ鑑_";
  if (title.starts_with(cover)) return "打_" + title.substr(cover.size());
  if (!title.starts_with("ﾃ")) return title;
  std::u32string chars = unicode_text::to_code_points(title);
  if (chars.size() > 4 && unicode_text::is_digit_character(chars[1]) &&
      unicode_text::is_digit_character(chars[2]) && chars[3] == U'_') {
    // The first four characters are valid UTF-8 (they decoded to real
    // characters), so the rest of the bytes stay as they are.
    std::string_view rest = title;
    rest.remove_prefix(unicode_text::to_utf8(chars.substr(0, 4)).size());
    return std::string(rest);
  }
  return title;
}

Toc last_bookmarks_renamed(const Toc& toc) {
  Toc out;
  out.reserve(toc.size());
  for (const TocEntry& entry : toc)
    out.push_back(TocEntry{entry.level, last_bookmark_title(entry.title), entry.page, {}});
  return out;
}

engine::Document last_bookmarks_rename(engine::Document doc) {
  Toc toc = last_bookmarks_renamed(read_outline(doc, true));
  write_outline(doc, toc);
  return doc;
}

}  // namespace brevant
