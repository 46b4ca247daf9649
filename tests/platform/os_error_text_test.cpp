// The reasons after "詳細: " in the window's language.
#include "platform/os_error_text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <string>
#include <vector>

namespace brevant {
namespace {

TEST(OsErrorText, TheErrorsOfASaveInBothLanguages) {
  struct Case {
    int err;
    const char* japanese;
    const char* english;
  };
  const std::vector<Case> cases = {
      {ENOSPC, "ディスクの空き容量が足りません", "No space left on device"},
      {EROFS, "読み取り専用のファイルシステムです", "Read-only file system"},
      {EACCES, "アクセスが拒否されました", "Permission denied"},
      {EPERM, "この操作は許可されていません", "Operation not permitted"},
      {ENAMETOOLONG, "ファイル名またはパスが長すぎます", "File name too long"},
      {ENOENT, "ファイルまたはフォルダが見つかりません", "No such file or directory"},
      {EISDIR, "ファイルではなくフォルダです", "Is a directory"},
      {EBUSY, "ファイルまたは装置が使用中です", "Device or resource busy"},
      {EDQUOT, "ディスクの使用量が上限（クォータ）に達しています", "Disk quota exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(os_error_text(c.err, TextLanguage::Japanese), c.japanese);
    EXPECT_EQ(os_error_text(c.err, TextLanguage::English), c.english);
  }
  // The language codes of the window.
  EXPECT_EQ(text_language("en"), TextLanguage::English);
  EXPECT_EQ(text_language("ja"), TextLanguage::Japanese);
}

// English whatever the process's locale; an error outside the table comes
// from the C library's Japanese catalogue where a Japanese locale is
// installed, else in English rather than not at all.
TEST(OsErrorText, OtherErrorsAndOtherLocales) {
  const char* previous = ::setlocale(LC_ALL, nullptr);
  const std::string restore = previous ? previous : "C";
  ::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(os_error_text(ENOSPC, TextLanguage::English), "No space left on device");
  ::setlocale(LC_ALL, restore.c_str());

  const std::string english = os_error_text(ECONNREFUSED, TextLanguage::English);
  EXPECT_EQ(english, "Connection refused");
  locale_t ja = ::newlocale(LC_MESSAGES_MASK, "ja_JP.UTF-8", static_cast<locale_t>(nullptr));
  if (ja == static_cast<locale_t>(nullptr)) {
    EXPECT_EQ(os_error_text(ECONNREFUSED, TextLanguage::Japanese), english);
  } else {
    EXPECT_EQ(os_error_text(ECONNREFUSED, TextLanguage::Japanese), ::strerror_l(ECONNREFUSED, ja));
    ::freelocale(ja);
  }
}

}  // namespace
}  // namespace brevant
