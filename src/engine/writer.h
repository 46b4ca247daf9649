// Writing a document out, one object at a time.
//
// MuPDF's own save loads and keeps every object of the document until the
// document is closed, and its incremental save first compares the whole
// existing file with the document's input, which makes repeated updates
// of a growing file quadratic. This writer reads each object that the
// document has not loaded straight from the file it was opened from and
// lets it go once written (see writer_reader.h for what MuPDF still loads
// and keeps). Stream data are copied as they are stored (compressed first
// where deflate is asked for; decoded only for a stream of an encrypted
// document that names a crypt filter of its own), and long runs of a file's
// bytes go from file to file in the kernel where the output is a file.
// Objects the document holds in memory (new or changed ones) are written
// from there. Memory: what the plan keeps per object (flags, numbers, the
// references, and for garbage 3 and 4 a 16-byte digest) and the largest
// object, not the document.
//
// The parts: writer_reader (reading objects without keeping them),
// writer_plan (what is written, under which number), dedupe (duplicate
// objects), writer_object (one object into the output), writer_print (the
// objects' text), writer_xref (cross-reference section and trailer),
// writer_output (the counted output with its one buffer).
//
// Every file and update ends with one kind of trailer: /Size, /Root,
// /Info, /ID and, for an update, /Prev. A document without /ID that is
// saved to a file (not into a working file through an fz_output) gets one:
// twice the MD5 of the bytes written before the cross-reference section.
// An encrypted document is written decrypted (without /Encrypt); an update
// of one, and any write of a document whose password was not given, is
// refused.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace brevant {
class AtomicOutputFile;
}

namespace brevant::engine {

struct WriteOptions {
  // 0: every object as numbered; 1: only objects reachable from the
  // trailer; 2: those, renumbered from 1 without gaps; 3: and equal objects
  // folded into one (streams excepted); 4: streams too.
  int garbage = 0;
  // Streams without a filter are compressed with deflate (XML metadata
  // excepted).
  bool deflate = false;
};

// Writes `doc` as a complete file to `out`, from where `out` stands.
// Throws ValueError for options out of range, EngineError when MuPDF fails
// or the document cannot be written (the output is then incomplete; the
// caller discards it).
void write_pdf(pdf_document* doc, fz_output* out, const WriteOptions& options);

// The same into a file being saved; unchanged runs of the document's own
// file are copied by the kernel. A failed write throws std::system_error.
void write_pdf(pdf_document* doc, AtomicOutputFile& file, const WriteOptions& options);

// Appends to `out`, which holds the file `doc` was opened from (and
// nothing after it), an update with every object added or changed since
// then, its cross-reference section of the kind the file's last one is
// (or a stream where an offset needs it). Writes nothing when nothing
// changed. Throws EngineError when MuPDF fails or `doc` is encrypted.
void write_pdf_update(pdf_document* doc, fz_output* out);

}  // namespace brevant::engine
