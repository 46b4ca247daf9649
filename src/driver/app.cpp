// The program's own window behind the run loop, and its start-up.
#include <memory>
#include <stdexcept>

#include "driver/run_loop.h"
#include "driver/vovaduzi2.h"
#include "platform/confirm.h"
#include "ui/m05select_folder.h"
#include "ui/m06finish_message.h"

namespace brevant {
namespace {

class AppWindow : public RunWindow {
 public:
  explicit AppWindow(FileSelectorApp& ui) : ui_(ui) {}
  void clear_retry_request() override { ui_.retry_requested = false; }
  bool retry_requested() override { return ui_.retry_requested; }
  std::unique_ptr<OutputStream> make_progress_writer(OutputStream* original) override {
    return std::make_unique<ProgressWriter>(&ui_, original);
  }
  void show_error_message(const std::string& message) override { ui_.show_error_message(message); }
  void finish_progress(bool success) override { ui_.finish_progress(success); }
  bool confirm_exit_after_completion() override { return ui_.confirm_exit_after_completion(); }
  void mainloop() override { ui_.mainloop(); }
  std::string language() override { return ui_.language; }

 private:
  FileSelectorApp& ui_;
};

// Stands in when the window object is missing; a complete selection
// always comes with its window.
class NoWindow : public RunWindow {
 public:
  [[noreturn]] static void fail() { throw std::logic_error("selection without its window"); }
  void clear_retry_request() override { fail(); }
  bool retry_requested() override { fail(); }
  std::unique_ptr<OutputStream> make_progress_writer(OutputStream*) override { fail(); }
  void show_error_message(const std::string&) override { fail(); }
  void finish_progress(bool) override { fail(); }
  bool confirm_exit_after_completion() override { fail(); }
  void mainloop() override { fail(); }
};

}  // namespace

int main_loop(const std::function<void(FileSelectorApp&)>& before_show) {
  SelectionResult selection = select_folder_and_file(before_show);
  std::shared_ptr<FileSelectorApp> progress_ui = selection.progress_ui;
  if (!progress_ui) {
    NoWindow none;
    return run_loop(selection, none);
  }
  AppWindow window(*progress_ui);
  return run_loop(selection, window);
}

int run_program() {
  return run_program(
      [] {
        // The sixteen components; of them only the window module does work
        // of its own now: it points the toolkit at its script folders.
        (void)components();
        configure_tcl_tk_paths();
        set_confirmation_dialog([](const std::string& message) {
          m06finish_message::main(message);
        });
      },
      [] { return main_loop(); });
}

}  // namespace brevant
