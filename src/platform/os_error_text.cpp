/*
 * Words an errno value in Japanese or English without changing the process's locale. Each C
 * library text comes from a locale object made for that one lookup. For Japanese the built-in
 * table is asked first, then the library under two spellings of the locale name, and the English
 * text fetched at the start is the last fallback.
 */
#include "platform/os_error_text.h"

#include <locale.h>
#include <string.h>

#include <cerrno>

namespace brevant {
namespace {

// A null result sends os_error_text on to the C library's texts.
const char* japanese_text(int err) {
  switch (err) {
    case ENOSPC: return "ディスクの空き容量が足りません";
    case EDQUOT: return "ディスクの使用量が上限（クォータ）に達しています";
    case EROFS: return "読み取り専用のファイルシステムです";
    case EACCES: return "アクセスが拒否されました";
    case EPERM: return "この操作は許可されていません";
    case ENAMETOOLONG: return "ファイル名またはパスが長すぎます";
    case ENOENT: return "ファイルまたはフォルダが見つかりません";
    case ENOTDIR: return "パスの途中にフォルダではないものがあります";
    case EISDIR: return "ファイルではなくフォルダです";
    case EBUSY: return "ファイルまたは装置が使用中です";
    case ETXTBSY: return "ファイルが使用中です";
    case EFBIG: return "ファイルが大きすぎます";
    case EIO: return "ディスクの読み書きでエラーが発生しました";
    default: return nullptr;
  }
}

// The C library's text for `err` in the locale `name`; empty when that
// locale is not installed.
std::string library_text(int err, const char* name, int mask) {
  locale_t loc = ::newlocale(mask, name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return {};
  // Copied before the locale is freed, since the returned text may belong to it.
  std::string text = ::strerror_l(err, loc);
  ::freelocale(loc);
  return text;
}

}  // namespace

std::string os_error_text(int err, TextLanguage language) {
  const std::string english = library_text(err, "C", LC_ALL_MASK);
  if (language == TextLanguage::English) return english;
  if (const char* own = japanese_text(err)) return own;
  for (const char* name : {"ja_JP.UTF-8", "ja_JP.utf8"}) {
    // LC_CTYPE goes with the messages because it sets the encoding the text comes in, here UTF-8.
    const std::string japanese = library_text(err, name, LC_MESSAGES_MASK | LC_CTYPE_MASK);
    if (!japanese.empty()) return japanese;
  }
  return english;
}

std::string no_space_text(const std::string& folder) {
  return "no space left on the device holding " + folder;
}

TextLanguage text_language(const std::string& code) {
  return code == "en" ? TextLanguage::English : TextLanguage::Japanese;
}

}  // namespace brevant
