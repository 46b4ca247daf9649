// Where the data of a stream in a file really ends.
#pragma once
#include <cstdint>

#include "engine/context.h"

namespace brevant::engine {

// Checks the /Length of stream object `num` of `doc` (its dictionary
// `dict`) against the file: the keyword `endstream` must follow the data,
// after white space at most, and the data must end before `next_object`,
// the file offset of the object that follows in the file (-1: unknown).
// When it does not, the data is taken to end just before the first
// `endstream` after its start (and an end-of-line marker in front of it),
// and `dict` gets that /Length, so that reading the stream never runs into
// the objects after it; when no `endstream` comes before the next `endobj`,
// the length stays as it is. Streams the document holds in memory are left
// alone. One short read when the length is right. Calls MuPDF: runs inside
// guarded().
void mend_stream_length(fz_context* c, pdf_document* doc, int num, pdf_obj* dict,
                        std::int64_t next_object);


}  // namespace brevant::engine
