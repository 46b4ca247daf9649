// Stamping a running page number at the bottom right of every page.
#pragma once
#include "engine/document.h"
#include "prep/page_number_options.h"

namespace brevant {

// Stamps options.start_number, start_number + 1, ... as real text at the
// bottom right of the pages (as displayed, whatever the rotation) and returns
// the same document. Prints "page <n> added" per page. Throws ValueError
// "Font '<name>' is unsupported" for an unknown font name.
engine::Document add_page_numbers_to_doc(engine::Document doc, const PageNumberOptions& options);

}  // namespace brevant
