// Shared set-up of the options-window tests: a private start-up log folder
// and helpers to drive the window without a window manager.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/fixtures.h"
#include "ui/m05select_folder.h"

namespace m05test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { local_app_data_.emplace("LOCALAPPDATA", tmp_.str().c_str()); }
  void TearDown() override { local_app_data_.reset(); }
  std::string log_text() const {
    std::string p = tmp_ / "Brevant/Brevant_startup.log";
    if (!std::filesystem::exists(p)) return "";
    return brevant::test::read_file(p);
  }
  // Log messages without their time stamps, in order.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::string text = log_text();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (line.size() > 22 && line[0] == '[') out.push_back(line.substr(22));
      pos = end + 2;
    }
    return out;
  }
  brevant::test::TempDir tmp_;

 private:
  std::optional<brevant::test::EnvVar> local_app_data_;
};

inline std::string cget(brevant::FileSelectorApp& app, const std::string& w,
                        const std::string& opt) {
  return app.interp->call({w, "cget", opt});
}

}  // namespace m05test
