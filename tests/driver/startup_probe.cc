// A stand-in program for the start-up tests: the real start-up order with
// the components and the main step chosen by the first argument.
//
// "office FOLDER OUTPUT pause|throw" converts the Office files of FOLDER as
// a run does (the copy beside OUTPUT, the real office) and, when the
// second sheet of a workbook is about to be exported, prints
// "in the middle of a workbook" and then waits for a signal (pause) or
// raises an error that nothing catches (throw).
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "driver/run_loop.h"
#include "engine/errors.h"
#include "platform/automation.h"
#include "platform/automation_libreoffice.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "prep/m43infolder_w_e2pdf.h"
#include "prep/m44temp_convert.h"
#include "support/office_hooks.h"

// External linkage, so that the stack trace can name it.
[[noreturn]] __attribute__((noinline)) void load_component_that_fails() {
  throw brevant::RuntimeError("component could not be brought up");
}

// No std::exception: the converters' handlers let it through.
struct Escapes {};

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "ok";
  return brevant::run_program(
      [&] {
        if (mode == "bring-up-fails") load_component_that_fails();
        if (mode == "office") {
          const std::string then = argc > 4 ? argv[4] : "pause";
          brevant::set_confirmation_dialog([](const std::string&) {});
          brevant::set_conversion_pause_ms(0);
          brevant::automation::set_backend(std::make_shared<brevant::test::HookedBackend>(
              brevant::automation::make_libreoffice_backend(),
              [then](const std::string& method, const std::vector<brevant::automation::Value>& args) {
                if (method != "ExportAsFixedFormat" || !args.at(1).as_string().ends_with("_1.pdf"))
                  return;
                brevant::print_line("in the middle of a workbook");
                if (then == "throw") throw Escapes{};
                for (;;) ::pause();
              }));
        }
      },
      [&]() -> int {
        if (mode == "cancel") {
          brevant::print_line("キャンセルされたため、処理を中断します。");
          return 1;
        }
        if (mode == "quit") throw brevant::QuitStop{};
        if (mode == "main-fails") throw std::out_of_range("selection has 19 values");
        if (mode == "office" && argc > 3) brevant::copy_all_folders_to_temp(argv[2], argv[3]);
        return 0;
      });
}
