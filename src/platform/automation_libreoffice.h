// The automation backend that answers with LibreOffice running headless.
//
// One office process serves every application object. It is started on the
// first request with a private profile, restarted when it asks for that
// (exit status 81) or after it died, watched with a deadline per call (the
// process group is killed when a call hangs, and the call then fails), and
// ended when the program ends.
#pragma once
#include <memory>
#include <string>

#include "platform/automation.h"

namespace brevant::automation {

struct LibreOfficeSettings {
  // Folder of soffice.bin and fundamentalrc.
  std::string program_dir = "/usr/lib/libreoffice/program";
  // Longest time one call into the office may take.
  int call_deadline_seconds = 120;
  // Longest time to wait for a starting office to accept the connection.
  int start_deadline_seconds = 60;
};

// A backend over LibreOffice. Creating an application object fails with a
// clear text when no office is installed in `program_dir`.
std::shared_ptr<Backend> make_libreoffice_backend(const LibreOfficeSettings& settings = {});

// The office's error message as a user reads it: its first line, without
// the source positions (" at ./path/file.cxx:123") that follow the text.
std::string office_message(std::string message);

// True when an office is installed in `program_dir`.
bool libreoffice_installed(const std::string& program_dir = LibreOfficeSettings{}.program_dir);

}  // namespace brevant::automation
