#include "platform/automation_libreoffice.h"

#include <filesystem>

namespace brevant::automation {

bool libreoffice_installed(const std::string& program_dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(program_dir) / "soffice.bin", ec);
}

namespace {
class MissingOffice : public Backend {
 public:
  explicit MissingOffice(std::string dir) : dir_(std::move(dir)) {}
  void co_initialize() override {}
  void co_uninitialize() override {}
  Object create(const std::string& progid) override {
    throw AutomationError("cannot create " + progid + ": LibreOffice is not installed (" + dir_ +
                          "/soffice.bin not found)");
  }

 private:
  std::string dir_;
};
}  // namespace

std::shared_ptr<Backend> make_libreoffice_backend(const LibreOfficeSettings& settings) {
  return std::make_shared<MissingOffice>(settings.program_dir);
}

}  // namespace brevant::automation
