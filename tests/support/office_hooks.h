// Office tests that act at a chosen moment of a conversion: an automation
// backend that hands everything on to another one and calls a hook just
// before each method call, the office processes a test started, and a
// wait for what a test expects to happen.
#pragma once
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/automation_libreoffice.h"
#include "support/fixtures.h"

namespace brevant::test {

// An office of a test's own while it lives: its backend is the one in use,
// and it ends (with its files) when the scope does, before the test's
// temporary folder goes.
class OwnOffice {
 public:
  OwnOffice() : previous_(automation::set_backend(automation::make_libreoffice_backend())) {}
  ~OwnOffice() { automation::set_backend(previous_); }
  OwnOffice(const OwnOffice&) = delete;
  OwnOffice& operator=(const OwnOffice&) = delete;

 private:
  std::shared_ptr<automation::Backend> previous_;
};

class HookedBackend : public automation::Backend {
 public:
  // `before_call` gets the method's name and its positional arguments.
  using Hook = std::function<void(const std::string& method, const std::vector<automation::Value>&)>;

  HookedBackend(std::shared_ptr<automation::Backend> inner, Hook before_call)
      : inner_(std::move(inner)), hook_(std::make_shared<Hook>(std::move(before_call))) {}
  void co_initialize() override { inner_->co_initialize(); }
  void co_uninitialize() override { inner_->co_uninitialize(); }
  automation::Object create(const std::string& progid) override {
    return wrap(inner_->create(progid), hook_);
  }

 private:
  class Hooked : public automation::ObjectImpl {
   public:
    Hooked(automation::Object inner, std::shared_ptr<Hook> hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    automation::Value get(const std::string& name) override {
      return wrap_value(inner_.get(name));
    }
    void put(const std::string& name, const automation::Value& value) override {
      inner_.put(name, value);
    }
    automation::Value call(const std::string& name, const std::vector<automation::Value>& args,
                           const automation::NamedArgs& named) override {
      (*hook_)(name, args);
      return wrap_value(inner_.call(name, args, named));
    }
    std::vector<automation::Object> items() override {
      std::vector<automation::Object> out;
      for (auto& o : inner_.items()) out.push_back(wrap(o, hook_));
      return out;
    }

   private:
    automation::Value wrap_value(automation::Value v) {
      if (auto* o = std::get_if<automation::Object>(&v.v)) return wrap(*o, hook_);
      return v;
    }
    automation::Object inner_;
    std::shared_ptr<Hook> hook_;
  };

  static automation::Object wrap(const automation::Object& o, const std::shared_ptr<Hook>& hook) {
    return o ? automation::Object(std::make_shared<Hooked>(o, hook)) : o;
  }

  std::shared_ptr<automation::Backend> inner_;
  std::shared_ptr<Hook> hook_;
};

// Waits until `done` holds; false after a long while (a safety net only,
// never the expected way to end).
inline bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The processes (not yet ended) whose command line names `marker`, such as
// the profile folder below a test's own temporary folder: the office
// processes of that test, whoever else runs an office meanwhile.
inline std::vector<pid_t> processes_naming(const std::string& marker) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file((e.path() / "cmdline").string());
    const std::string stat = read_file((e.path() / "stat").string());
    const bool ended = stat.find(") Z ") != std::string::npos || stat.find(") X ") != std::string::npos;
    if (!ended && cmdline.find(marker) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace brevant::test
