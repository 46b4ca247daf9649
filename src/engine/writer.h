// Writing a document out, one object at a time.
//
// MuPDF's own save loads and keeps every object of the document until the
// document is closed, and its incremental save first compares the whole
// existing file with the document's input, which makes repeated updates
// of a growing file quadratic. The writer here reads each object that the
// document has not loaded straight from the file it was opened from,
// writes it (stream bytes copied as they are, never decoded) and drops it
// again, so memory stays near the size of the largest object; objects the
// document holds in memory (new or changed ones) are written from there.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace brevant::engine {

struct WriteOptions {
  // 0: every object as numbered; 1: only objects reachable from the
  // trailer; 2: those, renumbered from 1 without gaps.
  int garbage = 0;
  // Streams without a filter are compressed with deflate (XML metadata
  // excepted).
  bool deflate = false;
};

// Writes `doc` as a complete file to `out`. Throws EngineError when MuPDF
// fails (the output is then incomplete; the caller discards it).
void write_pdf(pdf_document* doc, fz_output* out, const WriteOptions& options);

// Appends to `out`, which holds the file `doc` was opened from (and
// nothing after it), an update with every object added or changed since
// then. Writes nothing when nothing changed. Throws EngineError when MuPDF
// fails.
void write_pdf_update(pdf_document* doc, fz_output* out);

}  // namespace brevant::engine
