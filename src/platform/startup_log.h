// The start-up log: "Brevant_startup.log" in the folder "Brevant" under
// LOCALAPPDATA (the home folder when the variable is unset).
#pragma once
#include <string>

namespace brevant {

// The log file's path for the current environment.
std::string startup_log_path();

// Appends one entry: "[" + local time "%Y-%m-%d %H:%M:%S" + "] " + message +
// line break, in UTF-8, making the folder when missing. File-system errors
// are swallowed.
void append_startup_log(const std::string& message);

}  // namespace brevant
