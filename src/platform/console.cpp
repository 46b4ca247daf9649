/*
 * Routes printed text through one global stream pointer, where null means standard output;
 * captures nest by saving the pointer and putting it back.
 */
#include "platform/console.h"

#include <cstdio>

namespace brevant {
namespace {

class StdoutStream : public OutputStream {
 public:
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // For `print_line`, the separately written line feed is what triggers this flush.
    if (!text.empty() && text.back() == '\n') std::fflush(stdout);
  }
  void flush() override { std::fflush(stdout); }
};

OutputStream* g_current = nullptr;

}  // namespace

OutputStream& stdout_stream() {
  static StdoutStream s;
  return s;
}

OutputStream& current_output() { return g_current ? *g_current : stdout_stream(); }

OutputStream* set_output(OutputStream* stream) {
  OutputStream* prev = g_current;
  g_current = stream;
  return prev;
}

void print_line(std::string_view text) {
  OutputStream& out = current_output();
  out.write(text);
  out.write("\n");
}

CapturedOutput::CapturedOutput() : previous_(set_output(this)) {}
// Captures must end in reverse order of creation, or `previous_` could reinstate a destroyed
// stream.
CapturedOutput::~CapturedOutput() { set_output(previous_); }

}  // namespace brevant
