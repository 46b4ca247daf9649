// Merging of duplicate objects before a save, in linear time.
//
// MuPDF's own duplicate search (garbage levels 3 and 4) compares every
// object with every object before it, which takes tens of seconds on a few
// thousand pages. This pass finds the same duplicates through a hash table:
// objects whose compact text (and, with streams included, raw stream bytes)
// are equal are folded into the one with the lowest number, every reference
// is moved to it, and the pass repeats until nothing more merges (objects
// that differed only by references to merged objects become equal). A save
// with garbage level 2 afterwards drops the orphaned copies and renumbers.
#pragma once

extern "C" {
#include <mupdf/pdf.h>
}

namespace brevant::engine {

struct DedupeResult {
  int merged = 0;  // objects folded into an equal one
  int passes = 0;  // passes over the document, the last one merging nothing
};

// Folds equal objects of `doc` into one. Page and page-tree nodes
// (/Type /Page, /Pages) are never merged; stream objects take part only when
// `include_streams` is set (level 4 compares streams, level 3 does not), and
// then only when their dictionaries and raw (still encoded) bytes are equal.
// Throws EngineError when MuPDF fails.
DedupeResult merge_duplicate_objects(pdf_document* doc, bool include_streams);

}  // namespace brevant::engine
