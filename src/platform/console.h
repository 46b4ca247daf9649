// Where the steps print their progress and problem lines.
//
// By default texts go to the process's standard output. During a run the
// progress writer takes its place (set_output); printing a line writes its
// text and then, as a second write, the line feed that ends it.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace brevant {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(std::string_view text) = 0;
  virtual void flush() {}
};

// The process's real standard output.
OutputStream& stdout_stream();

// The stream in force (never null).
OutputStream& current_output();

// Puts `stream` in place of the current output and returns the previous one
// (nullptr stands for the real standard output).
OutputStream* set_output(OutputStream* stream);

// Prints `text` and a line feed to the current output.
void print_line(std::string_view text);

// Captures everything printed while it lives (for tests and for callers
// that need the texts); restores the previous output when destroyed.
class CapturedOutput : public OutputStream {
 public:
  CapturedOutput();
  ~CapturedOutput() override;
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  OutputStream* previous_;
};

}  // namespace brevant
