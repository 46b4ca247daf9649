#include "platform/startup_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace brevant {

std::string startup_log_path() {
  namespace fs = std::filesystem;
  const char* base = std::getenv("LOCALAPPDATA");
  fs::path dir;
  if (base) {
    dir = base;  // set, even when empty: an empty value is the current folder
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      // No HOME in the environment: the account's home folder.
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "";
    }
    dir = home;
  }
  return (dir / "Brevant" / "Brevant_startup.log").string();
}

void append_startup_log(const std::string& message) {
  namespace fs = std::filesystem;
  try {
    fs::path path = startup_log_path();
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    // Written as a Windows text file: every line feed becomes CR LF.
    std::string text = std::string("[") + stamp + "] " + message + "\n";
    std::string line;
    line.reserve(text.size() + 8);
    for (char ch : text) {
      if (ch == '\n') line += '\r';
      line += ch;
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (...) {
  }
}

}  // namespace brevant
