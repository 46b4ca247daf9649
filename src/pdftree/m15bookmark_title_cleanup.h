// ".pdf" removed from the end of bookmark titles, also before a page-count
// suffix, keeping every destination and style.
#pragma once
#include <string>

#include "engine/document.h"
#include "engine/outline.h"

namespace brevant {

// The title without ".pdf" (any case) at its end or before "_<digits>" at
// its end.
std::string remove_pdf_extension(const std::string& title);
// The same over an outline; every other item stays as it is.
Toc toc_without_pdf_extension(const Toc& toc);

// Reads the outline in full form, rewrites the titles and writes it back
// with open level `collapse`.
engine::Document remove_pdf_extension_from_bookmarks(engine::Document doc, int collapse = 1);

}  // namespace brevant
