// The start-up log: "Brevant_startup.log" in the folder "Brevant" under
// LOCALAPPDATA (the home folder when the variable is unset).
#pragma once
#include <string>

namespace brevant {

// The log file's path for the current environment.
std::string startup_log_path();

// Appends one entry: "[" + local time "%Y-%m-%d %H:%M:%S" + "] " + message +
// CR LF, in UTF-8 (line feeds inside the message become CR LF too), making the folder when missing. File-system errors
// are swallowed.
void append_startup_log(const std::string& message);

}  // namespace brevant
