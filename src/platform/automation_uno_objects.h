// The automation object model of the LibreOffice backend: what every object
// of one application object shares, the base of its objects, and the
// exports of each application (automation_uno_exports.cpp).
#pragma once
#ifdef BREVANT_HAVE_UNO

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "platform/automation.h"
#include "platform/automation_uno_bridge.h"
#include "platform/automation_uno_office.h"

namespace brevant::automation::uno {

enum class AppKind { Word, Excel, PowerPoint };

// One application object ("Word.Application", ...) and what it opened.
struct AppState {
  Office* office;
  AppKind kind;
  std::string progid;
  unsigned generation;
  std::vector<Reference<css::util::XCloseable>> open_documents;
  bool quit = false;

  void check() const {
    if (quit) throw AutomationError(progid + " has quit");
  }
  void forget(const Reference<css::util::XCloseable>& doc) {
    for (auto it = open_documents.begin(); it != open_documents.end(); ++it)
      if (*it == doc) {
        open_documents.erase(it);
        return;
      }
  }
  // A call into the office for an object of this application.
  template <class F>
  auto office_call(F&& f) const -> decltype(f()) {
    return office->call(generation, std::forward<F>(f));
  }
};

// The argument at `index` or named `name` (the named one first); nullptr
// when it was not given.
inline const Value* find_arg(const std::vector<Value>& args, const NamedArgs& named, size_t index,
                             const char* name) {
  for (const auto& [n, v] : named)
    if (n == name) return &v;
  return index < args.size() ? &args[index] : nullptr;
}

inline void check_named(const std::string& method, const NamedArgs& named,
                        std::initializer_list<const char*> allowed) {
  for (const auto& [n, v] : named) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || n == a;
    if (!ok) throw AutomationError(method + ": unknown named argument " + n);
  }
}

inline const Value& required_arg(const std::string& method, const std::vector<Value>& args,
                                 const NamedArgs& named, size_t index, const char* name) {
  const Value* v = find_arg(args, named, index, name);
  if (!v) throw AutomationError(method + ": argument " + name + " is missing");
  return *v;
}

// The base of the backend's objects: nothing is read, written or called
// once the application has quit.
class UnoObject : public ObjectImpl {
 public:
  explicit UnoObject(std::shared_ptr<AppState> app) : app_(std::move(app)) {}
  Value get(const std::string& name) override {
    app_->check();
    return read(name);
  }
  void put(const std::string& name, const Value&) override {
    app_->check();
    throw AutomationError("property " + name + " cannot be written");
  }
  Value call(const std::string& name, const std::vector<Value>& args,
             const NamedArgs& named) override {
    app_->check();
    return invoke(name, args, named);
  }

 protected:
  virtual Value read(const std::string& name) {
    throw AutomationError("unknown property " + name);
  }
  virtual Value invoke(const std::string& name, const std::vector<Value>&, const NamedArgs&) {
    throw AutomationError("unknown method " + name);
  }
  Office& office() { return *app_->office; }
  template <class F>
  auto office_call(F&& f) -> decltype(f()) {
    return app_->office_call(std::forward<F>(f));
  }

  std::shared_ptr<AppState> app_;
};

// Word's SaveAs (FileFormat 17) or PowerPoint's (32) of `doc`: the
// document exported as a PDF to the path given.
void save_as_pdf(const AppState& app, const Reference<css::lang::XComponent>& doc,
                 const std::vector<Value>& args, const NamedArgs& named);

// The Sheets collection of the workbook `book`, in the workbook's order;
// each sheet has its Name and exports itself (ExportAsFixedFormat).
Object sheets_of(const std::shared_ptr<AppState>& app, const Reference<css::lang::XComponent>& book);

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
