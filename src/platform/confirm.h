// The continue/quit question that steps ask in the middle of a run.
//
// The window that asks lives with the options window; steps reach it only
// through this replaceable function so that they need no window of their own
// and tests can answer it.
#pragma once
#include <functional>
#include <string>

namespace brevant {

// Thrown when the user chooses Quit: it ends the program from inside the
// step that asked. Deliberately not a std::exception, so that handlers for
// ordinary errors let it through.
struct QuitStop {
  int exit_status = 0;
};

using ConfirmationDialog = std::function<void(const std::string& message)>;

// Shows `message` with continue and quit. Returns when the user continues or
// closes the window; throws QuitStop when the user quits.
void confirmation_dialog(const std::string& message);

// Installs the function that asks; returns the previous one. With none
// installed, confirmation_dialog throws std::logic_error.
ConfirmationDialog set_confirmation_dialog(ConfirmationDialog dialog);

}  // namespace brevant
