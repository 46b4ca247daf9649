#include "pdftree/unicode_text.h"

#include <gtest/gtest.h>

namespace brevant::unicode_text {
namespace {

struct ReplaceCase {
  const char16_t* pattern;
  bool ignore_case;
  const char* text;
  const char16_t* replacement;
  const char* expected;
};

TEST(UnicodeTextPattern, AnchorsDigitsAndCase) {
  const ReplaceCase cases[] = {
      // "$": end of text, or just before one final line feed; no other line end.
      {u"x$", false, "ax", u"", "a"},
      {u"x$", false, "ax\n", u"", "a\n"},
      {u"x$", false, "ax\n\n", u"", "ax\n\n"},
      {u"x$", false, "ax\nb", u"", "ax\nb"},
      {u"x$", false, "ax\r", u"", "ax\r"},
      {u"x$", false, "ax\r\n", u"", "ax\r\n"},
      {u"x$", false, "ax\u2028", u"", "ax\u2028"},
      {u"x$", false, "ax\u0085", u"", "ax\u0085"},
      // "^": start of the whole text only.
      {u"^x", false, "xa", u"", "a"},
      {u"^x", false, "a\nxa", u"", "a\nxa"},
      // "\d": any decimal digit.
      {u"\\d+", false, "a12b", u"#", "a#b"},
      {u"\\d+", false, "a１２b", u"#", "a#b"},
      {u"\\d+", false, "a٣b", u"#", "a#b"},
      {u"\\d", false, "a²①b", u"#", "a²①b"},
      {u"\\d", false, "a一b", u"#", "a一b"},
      // Every non-overlapping match, left to right, with groups.
      {u"(\\d)(\\d)", false, "12345", u"$2$1", "21435"},
      // Letters in any case only when asked.
      {u"\\.pdf", true, "a.PdF", u"", "a"},
      {u"\\.pdf", false, "a.PdF", u"", "a.PdF"},
  };
  for (const auto& c : cases) {
    Pattern p(c.pattern, c.ignore_case);
    EXPECT_EQ(p.replace_all(c.text, c.replacement), c.expected) << c.text;
  }
}

TEST(UnicodeTextPattern, TextWithoutMatchComesBackByteForByte) {
  Pattern p(u"zz");
  std::string invalid = "a\xff\xfe" "b";
  EXPECT_EQ(p.replace_all(invalid, u""), invalid);
  EXPECT_FALSE(p.search(invalid));
  EXPECT_TRUE(p.search("azzb"));
}

TEST(UnicodeTextPattern, BadPatternIsRefused) {
  EXPECT_THROW(Pattern(u"("), std::logic_error);
}

TEST(UnicodeTextDigits, NumericTypeDecimalOrDigit) {
  struct {
    char32_t c;
    bool digit;
  } cases[] = {
      {U'0', true},      {U'9', true},      {U'\uFF10', true} /* ０ */, {U'\uFF19', true},
      {U'\u0663', true} /* Arabic-Indic 3 */, {U'\u00B2', true} /* ² */,
      {U'\u2460', true} /* ① */,            {U'\u2079', true} /* ⁹ */,
      {U'a', false},     {U'_', false},     {U'\u00BD', false} /* ½ */,
      {U'\u4E00', false} /* 一 */,          {U'\u2160', false} /* Ⅰ */,
      {U'\uFF83', false} /* ﾃ */,
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_digit_character(c.c), c.digit) << static_cast<unsigned>(c.c);
}

TEST(UnicodeTextCodePoints, RoundTripAndInvalidBytes) {
  std::string text = "aｶ鑑_😀";
  std::u32string cps = to_code_points(text);
  EXPECT_EQ(cps, U"aｶ鑑_😀");
  EXPECT_EQ(to_utf8(cps), text);
  EXPECT_EQ(to_code_points("a\xff"), U"a\uFFFD");
}

TEST(UnicodeTextNames, NamesBecomeValidText) {
  struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ASCII", "plan.pdf", "plan.pdf"},
      {"UTF-8 stays", "検査記録.pdf", "検査記録.pdf"},
      {"Shift_JIS", "\x8C\x9F\x8D\xB8\x8B\x4C\x98\x5E.pdf", "検査記録.pdf"},
      // 0x5C as a second byte belongs to its character (no backslash, no yen).
      {"Shift_JIS with 0x5C", "\x95\x5C" "a\\b", "表a\\b"},
      // The Windows table, not plain JIS: wave dash and minus as Windows has them.
      {"CP932 mappings", "\x81\x60\x81\x7C", "\uFF5E\uFF0D"},
      {"half-width katakana", "\xB6\xDE", "\uFF76\uFF9E"},
      {"stray byte", "bad\xFFname.pdf", "bad\uFFFDname.pdf"},
      {"lead byte cut off", "a\x82", "a\uFFFD"},
      // Not CP932 as a whole: every byte outside a valid UTF-8 sequence is
      // replaced, valid sequences stay.
      {"UTF-8 with a stray byte", "資料\xFF.pdf", "資料\uFFFD.pdf"},
      {"encoded surrogate", "a\xED\xA0\x80" "b", "a\uFFFD\uFFFD\uFFFD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_text(c.bytes), c.text) << c.what;
}

TEST(UnicodeTextNames, PathPartsAreDecodedOneByOne) {
  // The folder reads as CP932; the file name does not and keeps its
  // UTF-8 characters.
  EXPECT_EQ(path_text("/r/\x8D\x48\x8E\x96/\xE5\xB7\xA5\xFF.pdf"), "/r/工事/工\uFFFD.pdf");
  EXPECT_EQ(path_text("/plain/path"), "/plain/path");
  EXPECT_EQ(path_text(""), "");
}

}  // namespace
}  // namespace brevant::unicode_text
