/*
 * Measures single lines of text and writes them onto PDF pages. Both jobs look the font up by its
 * short name and reduce the text to the same Latin-1 bytes, so a measured width belongs to the
 * characters that get written. Writing makes the font and opacity objects on first use, enters
 * them in the page's resources, maps the displayed position back into PDF space and appends the
 * drawing operators. The writer holds references to pages, fonts and opacity states until it is
 * destroyed.
 */
#include "engine/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/page_info.h"
#include "platform/utf8.h"

namespace brevant::engine {
namespace {

struct Base14 {
  const char* short_name;
  const char* base_font;
};
constexpr Base14 kFonts[] = {
    {"helv", "Helvetica"},
    {"cour", "Courier"},
    {"tiro", "Times-Roman"},
};

std::string lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The result must refer to the element of kFonts itself, not to a copy: loaded_font gets its cache
// index from the element's address.
const Base14& font_entry(const std::string& fontname) {
  std::string key = lower(fontname);
  for (const Base14& f : kFonts)
    if (key == f.short_name) return f;
  throw ValueError("Font '" + fontname + "' is unsupported");
}

// The engine's fonts, loaded once per process.
fz_font* loaded_font(const Base14& entry) {
  static FontHandle fonts[std::size(kFonts)];
  size_t i = static_cast<size_t>(&entry - kFonts);
  if (!fonts[i]) {
    const char* name = entry.base_font;
    // If loading throws, the slot stays empty and the next call tries again.
    fz_font* f = guarded_value([&] { return fz_new_base14_font(ctx(), name); });
    fonts[i].reset(f);
  }
  return fonts[i].get();
}

// UTF-8 to Latin-1 code points (WinAnsi agrees with Latin-1 on these), "?"
// for anything else and for broken sequences.
std::string to_latin1(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const Utf8Char u = utf8_char_at(text, i);
    i += u.length;
    // 0x80 to 0x9F are left out because WinAnsi has other characters there. U+00E9 becomes the
    // byte E9, while the euro sign U+20AC becomes "?".
    const bool latin1 = u.ok && (u.cp < 0x80 || (u.cp >= 0xA0 && u.cp <= 0xFF));
    out += latin1 ? static_cast<char>(u.cp) : '?';
  }
  return out;
}

double latin1_length(const std::string& bytes, fz_font* font, double fontsize) {
  return guarded_value([&] {
    fz_context* c = ctx();
    double w = 0;
    // The bytes are read as unsigned so that E9 is looked up as code point 233 and not as a
    // negative number.
    for (unsigned char ch : bytes) {
      int gid = fz_encode_character(c, font, ch);
      // Standard metrics are whole thousandths of an em.
      w += std::round(double(fz_advance_glyph(c, font, gid, 0)) * 1000.0) / 1000.0;
    }
    // The widths are summed in ems and scaled once: two glyphs of 0.556 at size 11 give 1.112 * 11
    // = 12.232.
    return w * fontsize;
  });
}

// Formats a number for a content stream, without exponent or trailing zeros: 1.5 gives "1.500000"
// and then "1.5"; 100 gives "100." and then "100". The decimal point stops the trimming before it
// reaches the zeros of the whole part.
std::string num(double v) {
  if (std::fabs(v) < 5e-7) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// 0.5 becomes "brvAlpha0_5". Opacities that differ only after the sixth decimal get the same name,
// which insert_text sorts out when it meets a different object under it.
std::string opacity_name(double a) {
  std::string n = num(a);
  for (char& ch : n)
    if (ch == '.') ch = '_';
  return "brvAlpha" + n;
}

}  // namespace

double text_length(std::string_view text, const std::string& fontname, double fontsize) {
  fz_font* font = loaded_font(font_entry(fontname));
  return latin1_length(to_latin1(text), font, fontsize);
}

// The page list is taken once, here, and insert_text indexes it, so later changes to the page
// order are not seen. No reference to the document is taken, so it must outlive the writer.
PageTextWriter::PageTextWriter(Document& doc) : doc_(doc.raw()) {
  pages_ = page_objects(doc);
  for (pdf_obj* p : pages_) pdf_keep_obj(ctx(), p);
}

PageTextWriter::~PageTextWriter() {
  fz_context* c = ctx();
  for (pdf_obj* p : pages_) pdf_drop_obj(c, p);
  // An entry can be null when making its object failed; pdf_drop_obj accepts null.
  for (auto& [name, obj] : fonts_) pdf_drop_obj(c, obj);
  for (auto& [alpha, obj] : alpha_states_) pdf_drop_obj(c, obj);
}

void PageTextWriter::insert_text(int page, Point pos, std::string_view text,
                                 const TextStyle& style) {
  // The font name and page number are checked before anything is added to the document.
  const Base14& entry = font_entry(style.fontname);
  if (page < 0 || page >= static_cast<int>(pages_.size()))
    throw ValueError("page number out of range");
  pdf_obj* pageobj = pages_[page];
  pdf_document* d = doc_;
  fz_context* c = ctx();

  // Shared objects of this document: the font dictionary and the fill
  // transparency state.
  pdf_obj*& font = fonts_[entry.short_name];
  // `font` refers to the map entry, so the assignment fills the cache. If making the object
  // throws, the entry stays null and a later call tries again.
  if (!font) {
    const char* base = entry.base_font;
    font = guarded_value([&] {
      pdf_obj* f = pdf_new_dict(c, d, 4);
      pdf_obj* ref = nullptr;
      fz_try(c) {
        pdf_dict_put(c, f, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(c, f, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(c, f, PDF_NAME(BaseFont), base);
        pdf_dict_put(c, f, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        ref = pdf_add_object(c, d, f);
      }
      // The document keeps its own hold on the dictionary; only the indirect reference in `ref`
      // goes on to the cache, which owns it.
      fz_always(c) pdf_drop_obj(c, f);
      fz_catch(c) fz_rethrow(c);
      return ref;
    });
  }
  double alpha = std::clamp(style.fill_opacity, 0.0, 1.0);
  pdf_obj* gstate = nullptr;
  std::string gs_base;
  // Opaque text needs no graphics state: an opacity of 1.5 is clamped to 1 and no gs operator is
  // written.
  if (alpha < 1) {
    pdf_obj*& gs = alpha_states_[alpha];
    if (!gs) {
      gs = guarded_value([&] {
        pdf_obj* g = pdf_new_dict(c, d, 2);
        pdf_obj* ref = nullptr;
        fz_try(c) {
          pdf_dict_put(c, g, PDF_NAME(Type), PDF_NAME(ExtGState));
          pdf_dict_put_real(c, g, PDF_NAME(ca), alpha);
          ref = pdf_add_object(c, d, g);
        }
        fz_always(c) pdf_drop_obj(c, g);
        fz_catch(c) fz_rethrow(c);
        return ref;
      });
    }
    gstate = gs;
    gs_base = opacity_name(alpha);
  }

  char gs_name[64] = {0};
  const char* short_name = entry.short_name;
  const char* gs_prefix = gs_base.c_str();
  PageGeometry geo;
  guarded([&] {
    geo = geometry_of_page(c, pageobj);
    pdf_obj* res = pagewrite::resources(c, d, pageobj);
    pdf_obj* fonts = pagewrite::resource_dict(c, d, res, PDF_NAME(Font));
    // A font resource of that name already on the page is used as it is.
    if (!pdf_dict_gets(c, fonts, short_name)) pdf_dict_puts(c, fonts, short_name, font);
    if (gstate) {
      pdf_obj* states = pagewrite::resource_dict(c, d, res, PDF_NAME(ExtGState));
      fz_strlcpy(gs_name, gs_prefix, sizeof gs_name);
      pdf_obj* have = pdf_dict_gets(c, states, gs_name);
      // Indirect references compare by object number, so a state of equal opacity made by another
      // writer counts as different. The new one then gets a free name starting with
      // "brvAlpha0_5_", and the content already using the old name keeps its state.
      if (have && pdf_objcmp(c, have, gstate) != 0) {
        char base[64];
        fz_snprintf(base, sizeof base, "%s_", gs_prefix);
        pagewrite::unused_name(c, states, base, gs_name, sizeof gs_name);
        have = nullptr;
      }
      if (!have) pdf_dict_puts(c, states, gs_name, gstate);
    }
  });

  // The display transform inverted, in double precision: where the
  // baseline starts in PDF space, and a text matrix that undoes the page's
  // turn and user unit, so the line reads upright on screen at the size
  // asked for.
  const fz_matrix ctm = display_transform(geo);
  const double det = double(ctm.a) * ctm.d - double(ctm.b) * ctm.c;
  const double dx = pos.x - ctm.e, dy = pos.y - ctm.f;
  // On an unrotated page 792 high the transform is (1, 0, 0, -1, 0, 792) and det is -1. Position
  // (72, 100) gives dx = 72 and dy = -692, hence (72, 692) in PDF space.
  const double at_x = (dx * ctm.d - dy * ctm.c) / det;
  const double at_y = (dy * ctm.a - dx * ctm.b) / det;
  // Text space to PDF space: the flip to y down, then the inverse of the
  // display transform's linear part.
  const double tm_a = ctm.d / det, tm_b = -ctm.b / det;
  // With a user unit of 2 the linear part is (2, 0, 0, -2) and det is -4, so tm_a and tm_d are
  // both 0.5: the text is halved in PDF units and shows at the size asked for.
  const double tm_c = ctm.c / det, tm_d = -ctm.a / det;

  // Operators: fill colour, opacity, font and the text matrix.
  std::string bytes = to_latin1(text);
  // A hex string needs no escaping of parentheses or backslashes in the text.
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char ch : bytes) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  // The q and Q pair keeps the colour, opacity and font from leaking into content that follows.
  std::string ops = "q\n";
  if (gstate) ops += "/" + std::string(gs_name) + " gs\n";
  ops += num(style.fill.r) + " " + num(style.fill.g) + " " + num(style.fill.b) + " rg\n";
  ops += "BT\n/" + std::string(short_name) + " " + num(style.fontsize) + " Tf\n";
  ops += num(tm_a) + " " + num(tm_b) + " " + num(tm_c) + " " + num(tm_d) + " " + num(at_x) + " " +
         num(at_y) + " Tm\n";
  ops += "<" + hex + "> Tj\nET\nQ\n";
  const char* data = ops.c_str();
  size_t len = ops.size();
  // This comes after the resources are entered, since the operators refer to them by name.
  guarded([&] { pagewrite::append_contents(c, d, pageobj, data, len); });
}

// Each call lists the pages again and adds a font object of its own to the document, so several
// lines are better written through one PageTextWriter.
void insert_text(Document& doc, int page, Point pos, std::string_view text,
                 const TextStyle& style) {
  PageTextWriter writer(doc);
  writer.insert_text(page, pos, text, style);
}

}  // namespace brevant::engine
