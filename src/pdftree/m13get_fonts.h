// Colour and style of every bookmark title.
#pragma once
#include <map>
#include <string>
#include <utility>

#include "engine/document.h"
#include "engine/outline.h"

namespace brevant {

struct BookmarkStyle {
  Rgb color;  // red, green, blue from 0 to 1
  bool bold = false;
  bool italic = false;
  bool operator==(const BookmarkStyle&) const = default;
};

// (title, page) -> style.
using BookmarkFonts = std::map<std::pair<std::string, int>, BookmarkStyle>;

// The style of one title: with the Tebrix colours on, a title beginning
// "打_" that contains ".pdf" is dark red, another title containing ".pdf"
// dark blue, everything else black; never bold or italic.
BookmarkStyle bookmark_style(const std::string& title, bool apply_tebrix_colors);

// The map for an outline in simple form.
BookmarkFonts bookmark_fonts_of(const Toc& toc, bool apply_tebrix_colors);

// Prints one line, reads the outline and builds the map.
BookmarkFonts get_fonts(const engine::Document& pdf_document, bool apply_tebrix_colors = false);

}  // namespace brevant
