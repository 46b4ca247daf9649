/*
 * Turns file names, paths and titles into well-formed Unicode text, with ICU doing the decoding
 * and the matching. A path is cut at its separators, and each part is tried as UTF-8, then as
 * CP932, and at last repaired byte by byte. Patterns work on a UTF-16 copy of their UTF-8 input,
 * made afresh for each call. Lengths and indexes are int32_t throughout, as ICU counts them.
 */
#include "pdftree/unicode_text.h"

#include <memory>
#include <optional>
#include <vector>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/paths.h"

namespace brevant::unicode_text {

// Keeps ICU types out of the header. The const methods share only this compiled pattern; the match
// state lives in a matcher made per call.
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
    // The destructor does not run for an object whose constructor throws, so the Impl must be
    // freed here.
    delete impl_;
    throw std::logic_error(std::string("bad regular expression: ") + u_errorName(status));
  }
}

Pattern::~Pattern() { delete impl_; }

std::string Pattern::replace_all(const std::string& utf8, std::u16string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  // The matcher refers to `text` without copying it, so `text` must be declared first and outlive
  // it.
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(text, status));
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
  // Returning the input itself matters for invalid UTF-8: the UTF-16 copy already holds U+FFFD in
  // its place, so converting back would change bytes even without a match.
  if (!matcher->find(status) || U_FAILURE(status)) return utf8;
  matcher->reset();
  icu::UnicodeString repl(replacement.data(), static_cast<int32_t>(replacement.size()));
  // ICU reads "$" and the backslash in the replacement as special; a literal one needs a backslash
  // before it.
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
  // An error during matching counts as no match here, whereas replace_all throws when the
  // replacement fails.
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
    // Moves `i` on by at least one byte even on bad input, so the loop ends; `c` is negative for
    // an ill-formed sequence. The bytes E3 81 82 give the single code point U+3042 and move `i` by
    // 3.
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
    // Set for surrogates and values past U+10FFFF, which have no UTF-8 form. U+FFFD takes three
    // bytes, so the unchecked append fits the buffer.
    if (error) {
      n = 0;
      U8_APPEND_UNSAFE(buf, n, 0xFFFD);
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when the byte there starts
// none (overlong forms, surrogates and values past U+10FFFF included).
int32_t utf8_sequence_at(const uint8_t* s, int32_t i, int32_t length) {
  int32_t next = i;
  UChar32 c;
  U8_NEXT(s, next, length, c);
  return c < 0 ? 0 : next - i;
}

bool is_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    int32_t n = utf8_sequence_at(s, i, length);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The name decoded as CP932, or nothing when any byte sequence of it is
// not a CP932 character (the converter stops instead of substituting).
std::optional<std::string> from_cp932(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-31j", &status),
                                                          ucnv_close);
  if (U_FAILURE(status) || !cnv) return std::nullopt;
  // ICU substitutes by default; then undecodable bytes would raise no error, and name_text would
  // not get to its byte-by-byte repair.
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // At most one UTF-16 unit per byte.
  std::vector<UChar> units(bytes.size() + 1);
  // The extra unit leaves room for the terminating NUL, which `length` does not count. The bytes
  // 82 A0 give one unit, U+3042. A lead byte cut off at the end is an error too.
  const auto length = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::UnicodeString(units.data(), length).toUTF8String(out);
  return out;
}

}  // namespace

std::string name_text(std::string_view name) {
  // UTF-8 must be tried first, since many such names are also valid CP932: C3 A9 is "é" here but
  // two half-width katakana there.
  if (is_utf8(name)) return std::string(name);
  if (std::optional<std::string> cp932 = from_cp932(name)) return *std::move(cp932);
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  std::string out;
  out.reserve(name.size() * 3);
  for (int32_t i = 0; i < length;) {
    int32_t n = utf8_sequence_at(s, i, length);
    if (n == 0) {
      out += "\uFFFD";
      // Going on by a single byte gives one U+FFFD per bad byte. For C3 A9 82, where the cut-off
      // 82 also rules out CP932, "é" is kept and 82 becomes U+FFFD.
      ++i;
    } else {
      out.append(name.data() + i, static_cast<size_t>(n));
      i += n;
    }
  }
  return out;
}

std::string path_text(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (true) {
    std::string_view::size_type at = path.find(kPathSeparator);
    // Each part picks its encoding alone, so a CP932 folder can hold a UTF-8 file name. Without a
    // further separator, `at` is npos and substr takes the whole rest.
    out += name_text(path.substr(0, at));
    if (at == std::string_view::npos) return out;
    out += kPathSeparator;
    path.remove_prefix(at + 1);
  }
}

bool is_digit_character(char32_t c) {
  // Wider than "\d" in a Pattern: superscript two (type Digit) passes, while the fraction one half
  // (type Numeric) does not.
  int type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

}  // namespace brevant::unicode_text
