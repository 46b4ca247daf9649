/*
 * Turns a font file name, or the request for a default font, into a path on disk. The name search
 * tries the name as a path before it asks fontconfig and compares the files listed there; the
 * default goes through fontconfig's matching and also yields a face index. Both initialise
 * fontconfig before using it, and the unique_ptr deleters release its objects on early returns and
 * throws.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/platform_error.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

bool readable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  // A regular file may still refuse reading, so only an actual open settles it.
  std::ifstream in(p, std::ios::binary);
  return bool(in);
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

struct PatternDrop {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDrop {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDrop {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};

void ensure_fontconfig() {
  if (!FcInit()) throw PlatformError("fontconfig could not be initialised");
}

}  // namespace

std::optional<std::string> find_font_file(const std::string& file_name) {
  if (file_name.empty()) return std::nullopt;
  if (readable_file(file_name)) return file_name;

  ensure_fontconfig();
  std::unique_ptr<FcPattern, PatternDrop> pattern(FcPatternCreate());
  // The null pointer ends the variadic property list; the cast makes sure that a pointer is
  // passed.
  std::unique_ptr<FcObjectSet, ObjectSetDrop> objects(
      FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr)));
  if (!pattern || !objects) return std::nullopt;
  std::unique_ptr<FcFontSet, FontSetDrop> fonts(
      FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return std::nullopt;

  const std::string wanted = lower_ascii(file_name);
  for (int i = 0; i < fonts->nfont; ++i) {
    // The string belongs to the listed pattern, so it is used only while the font set lives.
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
      continue;
    const fs::path path(reinterpret_cast<const char*>(file));
    if (lower_ascii(path.filename().string()) == wanted && readable_file(path))
      return path.string();
  }
  return std::nullopt;
}

FontFile default_font_file() {
  ensure_fontconfig();
  std::unique_ptr<FcPattern, PatternDrop> pattern(FcNameParse(
      reinterpret_cast<const FcChar8*>("sans-serif:weight=bold:lang=ja")));
  if (!pattern) throw PlatformError("no default font");
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternDrop> match(
      FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
    throw PlatformError("no default font");
  FontFile font;
  // Copied because the text belongs to the match, which is destroyed on return.
  font.path = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch)
    font.index = index;
  return font;
}

}  // namespace brevant
