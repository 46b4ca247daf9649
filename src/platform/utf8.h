// Reading UTF-8 one character at a time (the engine's text encoders, the
// cut of file names).
#pragma once
#include <cstddef>
#include <string_view>

namespace brevant {

struct Utf8Char {
  char32_t cp = 0xFFFD;
  std::size_t length = 1;  // bytes taken
  bool ok = false;         // false: the byte starts no complete sequence
};

// The character whose sequence starts at byte `i` of `text` (i < size). A
// sequence is read by its lead byte's form alone: over-long forms,
// surrogates and values above U+10FFFF come out as decoded, for the caller
// to refuse or not. A byte that starts no complete sequence gives ok false
// and length 1.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1, true};
  const std::size_t len = (b & 0xE0) == 0xC0   ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (len == 0 || i + len > text.size()) return {};
  char32_t v = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char cb = static_cast<unsigned char>(text[i + k]);
    if ((cb & 0xC0) != 0x80) return {};
    v = (v << 6) | (cb & 0x3F);
  }
  return {v, len, true};
}

}  // namespace brevant
