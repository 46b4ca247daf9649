// The run loop of the program: cancel, runs of the pipeline with the
// progress writer in place, error report, end-of-run question and retry.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"
#include "ui/selection_result.h"

namespace brevant {

// What the loop needs of the options window.
class RunWindow {
 public:
  virtual ~RunWindow() = default;
  virtual void clear_retry_request() = 0;
  virtual bool retry_requested() = 0;
  // The standard-output substitute of one run (writes to `original` and to
  // the progress panel).
  virtual std::unique_ptr<OutputStream> make_progress_writer(OutputStream* original) = 0;
  virtual void show_error_message(const std::string& message) = 0;
  virtual void finish_progress(bool success) = 0;
  virtual bool confirm_exit_after_completion() = 0;
  // The window's event loop; returns at once when the window is gone.
  virtual void mainloop() = 0;
  // The window's language now ("ja" or "en"): the reasons in its error box
  // follow it.
  virtual std::string language() { return "ja"; }
};

// Calls create_pdf with the eighteen values of the selection.
void run_selection(const SelectionResult& selection);
using RunFunction = std::function<void(const SelectionResult&)>;

// Returns the exit status: 1 for a selection without folder or output file
// (after printing the cancel line), else 0 once the user is done. QuitStop
// passes through untouched, with standard output restored; so does an error
// raised while a failed run is reported.
int run_loop(const SelectionResult& selection, RunWindow& window,
             const RunFunction& run = run_selection);

// The program after start-up: the options window's selection, then
// run_loop on that window. `before_show` (tests only) gets the built
// window just before its event loop starts.
int main_loop(const std::function<void(FileSelectorApp&)>& before_show = {});

// The start-up in its fixed order: std streams, the hook for escaping
// errors, "Brevant process started", the PDF engine, `bring_up_components`,
// then `main_step`. Returns the exit status (QuitStop: its status); an
// escaping error is logged and ends the process with status 1.
int run_program(const std::function<void()>& bring_up_components,
                const std::function<int()>& main_step);
// The same with the program's own components and main_loop.
int run_program();

}  // namespace brevant
