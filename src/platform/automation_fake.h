// A scripted automation backend for tests.
//
// It records every call as one line of text, can be told to fail at any
// recorded step, and its exports write small PDFs of a chosen page count.
//
// Recorded lines:
//   "CoInitialize", "CoUninitialize", "create <ProgID>",
//   "put <object>.<name> <value>", "get <object>.<name>",
//   "call <object>.<name>[ <arg>, ...]" (named arguments as Name=value),
//   "release <object>" when the last reference to an object goes.
// Objects are named "<ProgID>", "Documents", "Document", "Workbooks",
// "Workbook", "Sheets", "Sheet <name>", "Presentations", "Presentation".
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace brevant::automation {

struct FakeSheet {
  std::string name;
  int pages = 1;  // 0: the export fails as for an empty sheet
};

// What the fake application finds in a file (looked up by file name).
struct FakeFile {
  int pages = 1;                  // document pages / slides
  std::vector<FakeSheet> sheets;  // workbook sheets (default: one "Sheet1")
};

class FakeBackend : public Backend {
 public:
  FakeBackend();

  void co_initialize() override;
  void co_uninitialize() override;
  Object create(const std::string& progid) override;

  // Describes the file called `file_name` (no folder).
  void set_file(const std::string& file_name, FakeFile file);
  // Makes the step whose recorded line starts with `line_prefix` fail with
  // `message`, on its `nth` occurrence (1-based; 0: every occurrence).
  void fail_at(const std::string& line_prefix, const std::string& message, int nth = 0);
  // The same, as when the application's process ends during that step
  // (ApplicationEndedError).
  void end_application_at(const std::string& line_prefix, const std::string& message,
                          int nth = 0);

  // Everything recorded so far, in order.
  std::vector<std::string> calls() const;
  // The recorded lines of one kind ("call", "put", ...), or all starting
  // with `prefix`.
  std::vector<std::string> calls_starting(const std::string& prefix) const;
  void clear_calls();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Writes a PDF of `pages` pages (595 x 842 points); with `bookmarks`, one
// outline entry "Slide <n>" per page.
void write_fake_pdf(const std::string& path, int pages, bool bookmarks);

}  // namespace brevant::automation
