// Error kinds of the engine layer and the value errors the steps raise.
#pragma once
#include <stdexcept>
#include <string>

namespace brevant {

// A bad argument or an impossible value (an empty folder walk, an outline
// check that fails, an unknown page size ...).
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A plain runtime failure of a step (the message is shown to the user).
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace engine {

// Any failure reported by the PDF engine. `code` is MuPDF's error code.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& msg, int code = 0)
      : std::runtime_error(msg), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Input the engine cannot read as a document.
class FileDataError : public EngineError {
 public:
  using EngineError::EngineError;
};

// Input of zero bytes; a kind of FileDataError.
class EmptyFileError : public FileDataError {
 public:
  using FileDataError::FileDataError;
};

}  // namespace engine
}  // namespace brevant
