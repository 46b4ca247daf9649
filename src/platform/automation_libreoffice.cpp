#include "platform/automation_libreoffice.h"

#include <filesystem>
#include <regex>

namespace brevant::automation {

std::string office_message(std::string message) {
  if (auto nl = message.find('\n'); nl != std::string::npos) message.erase(nl);
  static const std::regex position(R"( at \.?/[^ :]+:\d+)");
  return std::regex_replace(message, position, "");
}

bool libreoffice_installed(const std::string& program_dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(program_dir) / "soffice.bin", ec);
}

namespace {

// Stands in when no office can be used: every application object fails.
class MissingOffice : public Backend {
 public:
  explicit MissingOffice(std::string reason) : reason_(std::move(reason)) {}
  void co_initialize() override {}
  void co_uninitialize() override {}
  Object create(const std::string& progid) override {
    throw AutomationError("cannot create " + progid + ": " + reason_);
  }

 private:
  std::string reason_;
};

}  // namespace

#ifdef BREVANT_HAVE_UNO
std::shared_ptr<Backend> make_uno_backend(const LibreOfficeSettings& settings);
#endif

std::shared_ptr<Backend> make_libreoffice_backend(const LibreOfficeSettings& settings) {
  if (!libreoffice_installed(settings.program_dir))
    return std::make_shared<MissingOffice>("LibreOffice is not installed (no " +
                                           settings.program_dir + "/soffice.bin)");
#ifdef BREVANT_HAVE_UNO
  return make_uno_backend(settings);
#else
  return std::make_shared<MissingOffice>("this build has no LibreOffice connection");
#endif
}

}  // namespace brevant::automation
