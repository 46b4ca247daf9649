#include "engine/writer_print.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/context.h"

namespace brevant::engine {
namespace {

// Objects nest deeper than this only when something is wrong with them.
constexpr int kMaxDepth = 1000;

bool is_delimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
// A byte that may stand in a name as it is.
bool plain_in_name(unsigned char c) { return c > 0x20 && c < 0x7f && c != '#' && !is_delimiter(c); }

class Printer {
 public:
  Printer(std::string& out, const RefMap& refs) : c_(ctx()), out_(out), refs_(refs) {}

  void object(pdf_obj* obj, int depth) {
    if (depth > kMaxDepth) throw ValueError("an object is nested too deeply to be written");
    if (!obj) {
      word("null");
    } else if (pdf_is_indirect(c_, obj)) {
      reference(pdf_to_num(c_, obj), pdf_to_gen(c_, obj));
    } else if (pdf_is_bool(c_, obj)) {
      word(pdf_to_bool(c_, obj) ? "true" : "false");
    } else if (pdf_is_int(c_, obj)) {
      integer(pdf_to_int64(c_, obj));
    } else if (pdf_is_real(c_, obj)) {
      real(pdf_to_real(c_, obj));
    } else if (pdf_is_name(c_, obj)) {
      name(pdf_to_name(c_, obj));
    } else if (pdf_is_string(c_, obj)) {
      string(reinterpret_cast<const unsigned char*>(pdf_to_str_buf(c_, obj)),
             pdf_to_str_len(c_, obj));
    } else if (pdf_is_array(c_, obj)) {
      delimiter("[");
      int n = pdf_array_len(c_, obj);
      for (int i = 0; i < n; ++i) object(pdf_array_get(c_, obj, i), depth + 1);
      delimiter("]");
    } else if (pdf_is_dict(c_, obj)) {
      delimiter("<<");
      entries(obj, depth, nullptr);
      delimiter(">>");
    } else {
      word("null");
    }
  }

  // The entries of `dict`, those `skip` names left out.
  void entries(pdf_obj* dict, int depth, bool (*skip)(fz_context*, pdf_obj* key)) {
    int n = pdf_dict_len(c_, dict);
    for (int i = 0; i < n; ++i) {
      pdf_obj* key = pdf_dict_get_key(c_, dict, i);
      if (skip && skip(c_, key)) continue;
      object(key, depth + 1);
      object(pdf_dict_get_val(c_, dict, i), depth + 1);
    }
  }

  void delimiter(const char* text) {
    if (space_due_) out_ += ' ';
    out_ += text;
    after_word_ = false;
    space_due_ = false;
  }

  void name(const char* text) {
    if (space_due_) out_ += ' ';
    out_ += '/';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      if (plain_in_name(*p)) {
        out_ += static_cast<char>(*p);
      } else {
        static const char hex[] = "0123456789ABCDEF";
        out_ += '#';
        out_ += hex[*p >> 4];
        out_ += hex[*p & 15];
      }
    }
    // A name ends at the next delimiter or white space; the empty name is
    // followed by a space whatever comes next.
    after_word_ = true;
    space_due_ = *text == 0;
  }

  void word(std::string_view text) {
    if (after_word_ || space_due_) out_ += ' ';
    out_ += text;
    after_word_ = true;
    space_due_ = false;
  }

  void integer(std::int64_t v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    word(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
  }

  // The shortest decimal that reads back as the same float, without an
  // exponent. A whole value is written as an integer, as MuPDF's own
  // printer does (a reader takes an integer wherever a real may stand);
  // others keep their point.
  void real(float v) {
    if (!std::isfinite(v)) return word("0");
    if (v == std::trunc(v) && std::fabs(v) < 2147483648.0f) return integer(static_cast<std::int64_t>(v));
    char b[64];
    auto r = std::to_chars(b, b + sizeof b - 2, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return word("0");
    if (!std::memchr(b, '.', static_cast<std::size_t>(r.ptr - b))) {
      *r.ptr++ = '.';
      *r.ptr++ = '0';
    }
    word(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
  }

  void reference(int num, int gen) {
    if (refs_.placeholders) return word("0 0 R");
    if (refs_.target) {
      if (num <= 0 || num >= refs_.len || refs_.target[num] == 0) return word("null");
      num = refs_.target[num];
      if (refs_.renumbered) gen = 0;
    }
    char b[48];
    int n = std::snprintf(b, sizeof b, "%d %d R", num, gen);
    word(std::string_view(b, static_cast<std::size_t>(n)));
  }

  // A literal string with the escapes it needs, or a hexadecimal one when
  // most of it is not text.
  void string(const unsigned char* s, std::size_t n) {
    std::size_t odd = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (s[i] < 0x20 || s[i] >= 0x7f) ++odd;
    if (odd * 4 > n) {
      static const char hex[] = "0123456789abcdef";
      delimiter("<");
      for (std::size_t i = 0; i < n; ++i) {
        out_ += hex[s[i] >> 4];
        out_ += hex[s[i] & 15];
      }
      delimiter(">");
      return;
    }
    delimiter("(");
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char c = s[i];
      switch (c) {
        case '(': out_ += "\\("; break;
        case ')': out_ += "\\)"; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char b[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                         static_cast<char>('0' + (c & 7)), 0};
            out_ += b;
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
    delimiter(")");
  }

 private:
  // Reading a direct object throws nothing: the calls below need no guard.
  fz_context* c_;
  std::string& out_;
  const RefMap& refs_;
  bool after_word_ = false;  // the last token needs white space before a word
  bool space_due_ = false;   // ... or before anything (after the empty name)
};

bool is_length(fz_context* c, pdf_obj* key) { return pdf_name_eq(c, key, PDF_NAME(Length)); }
bool is_length_or_filter(fz_context* c, pdf_obj* key) {
  return pdf_name_eq(c, key, PDF_NAME(Length)) || pdf_name_eq(c, key, PDF_NAME(Filter)) ||
         pdf_name_eq(c, key, PDF_NAME(DecodeParms));
}

}  // namespace

void print_object(std::string& out, pdf_obj* obj, const RefMap& refs) {
  Printer(out, refs).object(obj, 0);
}

void print_stream_dict(std::string& out, pdf_obj* dict, const RefMap& refs, const StreamKeys& keys) {
  Printer p(out, refs);
  p.delimiter("<<");
  p.entries(dict, 0, keys.drop_filters || keys.deflated ? is_length_or_filter : is_length);
  if (keys.deflated) {
    p.name("Filter");
    p.name("FlateDecode");
  }
  p.name("Length");
  p.integer(keys.length);
  p.delimiter(">>");
}

}  // namespace brevant::engine
