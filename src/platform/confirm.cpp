/*
 * Holds one process-wide dialog function, which must be installed before a question is asked.
 */
#include "platform/confirm.h"

#include <stdexcept>
#include <utility>

namespace brevant {
namespace {
ConfirmationDialog& installed() {
  static ConfirmationDialog d;
  return d;
}
}  // namespace

void confirmation_dialog(const std::string& message) {
  if (!installed()) throw std::logic_error("no confirmation dialog installed");
  installed()(message);
}

ConfirmationDialog set_confirmation_dialog(ConfirmationDialog dialog) {
  // Passing an empty `dialog` uninstalls the current one, so later questions throw.
  return std::exchange(installed(), std::move(dialog));
}

}  // namespace brevant
