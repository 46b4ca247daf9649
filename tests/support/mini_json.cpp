/*
 * Parses JSON text into a tree of Json values by recursive descent. parse_json starts a Parser on
 * the text, and value() looks at the next character to choose what to read, calling itself for the
 * members of objects and arrays. The methods share the position `i`, which each leaves just behind
 * what it has read. Malformed input ends in an exception.
 */
#include "support/mini_json.h"

#include <cstdlib>
#include <stdexcept>

namespace brevant::test {
namespace {

struct Parser {
  // Only a reference, so the text must outlive the parser.
  const std::string& s;
  size_t i = 0;

  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("bad JSON: ") + what + " at " + std::to_string(i));
  }
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  // Moves on only when the whole word matches; a text that ends too early just does not match.
  bool take(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s.compare(i, n, word) == 0) {
      i += n;
      return true;
    }
    return false;
  }
  // U+00E9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  unsigned hex4() {
    if (i + 4 > s.size()) fail("short escape");
    unsigned v = static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16));
    i += 4;
    return v;
  }
  std::string str() {
    // At the end of the text s[i] is the null character, so this check and the similar ones in
    // value() fail there without reading past the end.
    if (s[i] != '"') fail("expected string");
    ++i;
    std::string out;
    while (i < s.size() && s[i] != '"') {
      char ch = s[i++];
      if (ch != '\\') {
        out += ch;
        continue;
      }
      if (i >= s.size()) fail("bad escape");
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && take("\\u")) {
            unsigned lo = hex4();
            // Joins two surrogate halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8(out, cp);
          break;
        }
        // Covers the quote, backslash and slash, which stand for themselves.
        default: out += e;
      }
    }
    if (i >= s.size()) fail("unterminated string");
    ++i;
    return out;
  }
  Json value() {
    ws();
    if (i >= s.size()) fail("unexpected end");
    Json v;
    char ch = s[i];
    if (ch == '{') {
      v.type = Json::Type::Object;
      ++i;
      ws();
      if (s[i] == '}') {
        ++i;
        return v;
      }
      for (;;) {
        ws();
        std::string key = str();
        ws();
        if (s[i++] != ':') fail("expected ':'");
        // A key that comes twice keeps its last value.
        v.object[key] = value();
        ws();
        // Another member must follow a comma: in {"a":1,} the next str() meets the brace and
        // fails.
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != '}') fail("expected '}'");
        return v;
      }
    }
    if (ch == '[') {
      v.type = Json::Type::Array;
      ++i;
      ws();
      if (s[i] == ']') {
        ++i;
        return v;
      }
      for (;;) {
        v.array.push_back(value());
        ws();
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i++] != ']') fail("expected ']'");
        return v;
      }
    }
    if (ch == '"') {
      v.type = Json::Type::String;
      v.string = str();
      return v;
    }
    if (take("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return v;
    }
    if (take("false")) {
      v.type = Json::Type::Bool;
      return v;
    }
    // A Json left as constructed stands for null.
    if (take("null")) return v;
    char* end = nullptr;
    v.number = std::strtod(s.c_str() + i, &end);
    // strtod sets `end` behind the number; if it has not moved, there was no number here.
    if (end == s.c_str() + i) fail("unexpected character");
    v.type = Json::Type::Number;
    i = static_cast<size_t>(end - s.c_str());
    return v;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  // One shared null value answers for missing keys, so lookups can be chained without checks and
  // the returned reference stays valid.
  static const Json null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : it->second;
}

Json parse_json(const std::string& text) {
  Parser p{text};
  Json v = p.value();
  p.ws();
  // One value must make up the whole text: "{} x" is refused.
  if (p.i != text.size()) p.fail("trailing text");
  return v;
}

}  // namespace brevant::test
