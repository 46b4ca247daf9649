#include "pdftree/unicode_text.h"

#include <memory>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace brevant::unicode_text {

struct Pattern::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Pattern::Pattern(std::u16string_view pattern, bool ignore_case) : impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  icu::UnicodeString source(pattern.data(), static_cast<int32_t>(pattern.size()));
  // UNIX_LINES: only "\n" ends a line, so "$" matches at the end of the
  // text or just before one final line feed (and nowhere else).
  uint32_t flags = UREGEX_UNIX_LINES;
  if (ignore_case) flags |= UREGEX_CASE_INSENSITIVE;
  impl_->pattern.reset(icu::RegexPattern::compile(source, flags, parse_error, status));
  if (U_FAILURE(status) || !impl_->pattern) {
    delete impl_;
    throw std::logic_error(std::string("bad regular expression: ") + u_errorName(status));
  }
}

Pattern::~Pattern() { delete impl_; }

std::string Pattern::replace_all(const std::string& utf8, std::u16string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  if (!matcher->find(status) || U_FAILURE(status)) return utf8;
  matcher->reset();
  icu::UnicodeString repl(replacement.data(), static_cast<int32_t>(replacement.size()));
  icu::UnicodeString out = matcher->replaceAll(repl, status);
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  std::string result;
  out.toUTF8String(result);
  return result;
}

bool Pattern::search(const std::string& utf8) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  bool found = matcher->find(status);
  return found && U_SUCCESS(status);
}

std::u32string to_code_points(const std::string& utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size() * 3);
  for (char32_t c : code_points) {
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (error) {
      n = 0;
      U8_APPEND_UNSAFE(buf, n, 0xFFFD);
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

bool is_digit_character(char32_t c) {
  int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

}  // namespace brevant::unicode_text
