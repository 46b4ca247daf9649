// Reading a user's file without ever waiting on it.
#pragma once
#include <string>

#include "engine/handles.h"

namespace brevant::engine {

// A stream over the regular file at `path` (links followed), for the engine
// layer only. Whatever is not a regular file is refused with an EngineError
// that says what it is ("cannot open P: Is a directory", "cannot open P: it
// is a named pipe, not a regular file", ...): a named pipe, a device or a
// socket is refused before it is opened, and, when one was put at the path
// after that test, from the opened descriptor, which is opened so that
// nothing can block (a pipe without a writer, a device). Other failures of
// the open read "cannot open P: " and the system's text.
StreamHandle open_input_file(const std::string& path);

// The descriptor under a stream that open_input_file made, or -1 for any
// other stream. For reading at an offset (pread, copy_file_range) only:
// the stream's own position is not moved by those.
int input_file_descriptor(fz_stream* stm);

}  // namespace brevant::engine
