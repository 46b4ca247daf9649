// A stand-in program for the start-up tests: the real start-up order with
// the components and the main step chosen by the first argument.
#include <stdexcept>
#include <string>

#include "driver/run_loop.h"
#include "engine/errors.h"
#include "platform/confirm.h"
#include "platform/console.h"

// External linkage, so that the stack trace can name it.
[[noreturn]] __attribute__((noinline)) void load_component_that_fails() {
  throw brevant::RuntimeError("component could not be brought up");
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "ok";
  return brevant::run_program(
      [&] {
        if (mode == "bring-up-fails") load_component_that_fails();
      },
      [&]() -> int {
        if (mode == "cancel") {
          brevant::print_line("キャンセルされたため、処理を中断します。");
          return 1;
        }
        if (mode == "quit") throw brevant::QuitStop{};
        if (mode == "main-fails") throw std::out_of_range("selection has 19 values");
        return 0;
      });
}
