// The duplicate merge as the engine once made it, for comparing the
// writer's own search with: every object loaded and kept, equal ones
// (compact text, and raw bytes for streams) folded into the lowest
// number in the document itself, round after round until nothing more
// folds. A save at garbage level 2 afterwards drops the orphaned copies.
#pragma once

extern "C" {
#include <mupdf/pdf.h>
}

namespace brevant::test {

struct ReferenceDedupe {
  int merged = 0;  // objects folded into an equal one
  int passes = 0;  // passes over the document, the last one merging nothing
};

// Pages and page-tree nodes never fold; streams only with
// `include_streams`.
ReferenceDedupe fold_duplicates_in_memory(pdf_document* doc, bool include_streams);

}  // namespace brevant::test
