/*
 * Runs a selection through create_pdf and repeats it until it succeeds or the window closes
 * without a retry request. For the length of a pass, printed lines go to the window's progress
 * writer and error reasons follow the window's language; two scope objects undo both, also when an
 * exception leaves the loop. The window learns the outcome only after the output is back in place.
 */
#include "driver/run_loop.h"

#include <cstdio>
#include <exception>

#include "driver/vovaduzi2.h"
#include "platform/confirm.h"

namespace brevant {
namespace {

// Throwing the stored exception again is the way to get at its type; the pointer must not be null.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Puts the previous standard output back however the run is left.
class OutputRestorer {
 public:
  explicit OutputRestorer(OutputStream* installed) : previous_(set_output(installed)) {}
  ~OutputRestorer() { restore(); }
  // Works once: after the explicit call in run_loop the destructor leaves the output alone.
  void restore() {
    if (!done_) set_output(previous_);
    done_ = true;
  }

 private:
  OutputStream* previous_;
  bool done_ = false;
};

// The reasons of a run's errors in the window's language while it runs.
class ReportLanguageOf {
 public:
  // The callback keeps a reference to the window and asks it anew on each call, so the window must
  // outlive this object.
  explicit ReportLanguageOf(RunWindow& window)
      : previous_(set_report_language([&window] { return window.language(); })) {}
  ~ReportLanguageOf() { set_report_language(std::move(previous_)); }
  ReportLanguageOf(const ReportLanguageOf&) = delete;
  ReportLanguageOf& operator=(const ReportLanguageOf&) = delete;

 private:
  ReportLanguage previous_;
};

}  // namespace

// Dereferences both paths without a check, so callers make sure beforehand that they are set.
void run_selection(const SelectionResult& s) {
  create_pdf(*s.folder_path, *s.output_file_path, s.add_page, s.convert_office,
             s.ppt_slide_bookmarks, s.resize_pdf, s.resize_size, s.save_options,
             s.add_pdf_page_numbers, s.page_number_options, s.scale_x, s.scale_y,
             s.base_view_width_mm, s.base_view_height_mm, s.expand_all, s.collapse_level,
             s.tebrix_format, s.keep_pdf_extension);
}

int run_loop(const SelectionResult& selection, RunWindow& window, const RunFunction& run) {
  if (!selection.folder_path || !selection.output_file_path) {
    print_line("キャンセルされたため、処理を中断します。");
    return 1;
  }
  for (;;) {
    // A request left from the previous pass would otherwise start another run after the next
    // failure.
    window.clear_retry_request();
    OutputStream* original_stdout = &current_output();
    // Declared outside the inner block so that it outlives the restorer; the output never points
    // to a destroyed writer.
    std::unique_ptr<OutputStream> writer = window.make_progress_writer(original_stdout);
    bool success = false;
    {
      OutputRestorer restorer(writer.get());
      ReportLanguageOf language(window);
      try {
        run(selection);
        success = true;
      } catch (const QuitStop&) {
        throw;  // no error: passes on, the restorer puts the output back
      } catch (...) {
        std::exception_ptr exc = std::current_exception();
        // Still goes through the progress writer, while the full report goes to standard error and
        // the window gets just the message.
        print_line("処理中にエラーが発生しました。");
        std::string report = exception_report(exc);
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        window.show_error_message(message_of(exc));
      }
      restorer.restore();
    }
    window.finish_progress(success);
    if (success) {
      bool exited = window.confirm_exit_after_completion();
      if (!exited) window.mainloop();
      return 0;
    }
    // Returns when the window's loop ends; the request flag then tells a retry from a closed
    // window. Closing after a failure also returns 0.
    window.mainloop();
    if (!window.retry_requested()) return 0;
  }
}

}  // namespace brevant
