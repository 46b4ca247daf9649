// The LibreOffice backend: one headless office process reached over UNO.
//
// This file holds the backend and the objects that open documents; the
// office process and its life are in automation_uno_office.cpp, the calls
// across the bridge in automation_uno_bridge.cpp, the exports of each
// application in automation_uno_exports.cpp.
#ifdef BREVANT_HAVE_UNO

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include "platform/automation_libreoffice.h"
#include "platform/automation_uno_objects.h"

namespace brevant::automation {
namespace uno {
namespace {

// Questions the office asks while it loads a document. Nobody is there to
// answer: a password is not given, a warning lets the load go on (as it
// would without anyone to ask), everything else is declined.
class LoadQuestions : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
 public:
  void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
    const css::uno::Any what = request->getRequest();
    css::task::PasswordRequest password;
    css::task::ErrorCodeRequest error;
    const bool asks_password = what >>= password;
    if (asks_password) password_asked_ = true;
    const bool warning =
        !asks_password && (what >>= error) && (static_cast<sal_uInt32>(error.ErrCode) & 0x80000000u);
    Reference<css::task::XInteractionContinuation> abort, approve, disapprove;
    for (const auto& c : request->getContinuations()) {
      if (Reference<css::task::XInteractionAbort>(c, UNO_QUERY).is()) abort = c;
      if (Reference<css::task::XInteractionApprove>(c, UNO_QUERY).is()) approve = c;
      if (Reference<css::task::XInteractionDisapprove>(c, UNO_QUERY).is()) disapprove = c;
    }
    Reference<css::task::XInteractionContinuation> choice =
        warning && approve.is() ? approve : abort.is() ? abort : disapprove;
    if (choice.is()) choice->select();
  }
  bool password_asked() const { return password_asked_; }

 private:
  std::atomic<bool> password_asked_{false};
};

// The import filters of each application's own formats, 97-2003 and 2007
// onwards (with their templates and macro-enabled forms).
bool own_filter(AppKind kind, const std::string& filter) {
  static const std::map<AppKind, std::vector<std::string>> filters = {
      {AppKind::Word,
       {"MS Word 97", "MS Word 97 Vorlage", "MS Word 2007 XML", "MS Word 2007 XML Template",
        "MS Word 2007 XML VBA", "Office Open XML Text", "Office Open XML Text Template"}},
      {AppKind::Excel,
       {"MS Excel 97", "MS Excel 97 Vorlage/Template", "Calc MS Excel 2007 XML",
        "Calc MS Excel 2007 XML Template", "Calc MS Excel 2007 VBA XML", "Calc Office Open XML",
        "Calc Office Open XML Template"}},
      {AppKind::PowerPoint,
       {"MS PowerPoint 97", "MS PowerPoint 97 Vorlage", "MS PowerPoint 97 AutoPlay",
        "Impress MS PowerPoint 2007 XML", "Impress MS PowerPoint 2007 XML Template",
        "Impress MS PowerPoint 2007 XML AutoPlay", "Impress MS PowerPoint 2007 XML VBA",
        "Impress Office Open XML", "Impress Office Open XML Template",
        "Impress Office Open XML AutoPlay"}}};
  for (const auto& f : filters.at(kind))
    if (f == filter) return true;
  return false;
}

const char* document_kind(AppKind kind) {
  return kind == AppKind::Word    ? "a Word document"
         : kind == AppKind::Excel ? "an Excel workbook"
                                  : "a PowerPoint presentation";
}

// A document, workbook or presentation.
class UnoDocument : public UnoObject {
 public:
  UnoDocument(std::shared_ptr<AppState> app, Reference<css::lang::XComponent> doc)
      : UnoObject(std::move(app)), doc_(std::move(doc)) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Sheets" && app_->kind == AppKind::Excel) return sheets_of(app_, doc_);
    return UnoObject::read(name);
  }

  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name == "Close") {
      if (app_->kind == AppKind::Excel) {
        check_named(name, named, {"SaveChanges"});
        const Value* save = find_arg(args, named, 0, "SaveChanges");
        if (save && !save->is_empty() && save->as_bool())
          throw AutomationError("Close: saving changes is not supported");
      } else if (!args.empty() || !named.empty()) {
        throw AutomationError("Close: unexpected arguments");
      }
      Reference<css::util::XCloseable> closeable;
      office_call([&] {
        closeable.set(doc_, UNO_QUERY);
        if (closeable.is()) closeable->close(true);
      });
      app_->forget(closeable);
      return {};
    }
    if (name == "SaveAs" && app_->kind != AppKind::Excel) {
      save_as_pdf(*app_, doc_, args, named);
      return {};
    }
    return UnoObject::invoke(name, args, named);
  }

 private:
  Reference<css::lang::XComponent> doc_;
};

// Documents, Workbooks or Presentations of one application.
class UnoDocuments : public UnoObject {
 public:
  using UnoObject::UnoObject;

 protected:
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "Open") return UnoObject::invoke(name, args, named);
    const bool ppt = app_->kind == AppKind::PowerPoint;
    if (ppt)
      check_named(name, named, {"FileName", "WithWindow"});
    else
      check_named(name, named, {"FileName"});
    const std::string path = required_arg(name, args, named, 0, "FileName").as_string();
    const std::string cannot = "cannot open " + path + ": ";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw AutomationError(cannot + std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_size == 0) throw AutomationError(cannot + "the file is empty");
    const rtl::OUString url = file_url(path);
    Reference<css::frame::XDesktop2> desktop = office().desktop(app_->generation);
    rtl::Reference<LoadQuestions> questions(new LoadQuestions);
    const css::uno::Any handler(Reference<css::task::XInteractionHandler>(questions.get()));
    const auto needs_password = [&] {
      return AutomationError(cannot + "the document needs a password to be opened");
    };

    // The office reads a file by its content: one that is not this
    // application's own format is refused rather than read as text, as a
    // table of values or as a drawing.
    Reference<css::document::XTypeDetection> detection =
        office().type_detection(app_->generation);
    std::string filter, seen_as;
    office_call([&] {
      auto descriptor = props({prop("URL", css::uno::Any(url)), prop("InteractionHandler", handler)});
      const rtl::OUString type = detection->queryTypeByDescriptor(descriptor, true);
      filter = to_utf8(prop_value<rtl::OUString>(descriptor, "FilterName"));
      Reference<css::container::XNameAccess> types(detection, UNO_QUERY_THROW);
      if (type.isEmpty() || !types->hasByName(type)) return;
      css::uno::Sequence<css::beans::PropertyValue> about;
      types->getByName(type) >>= about;
      seen_as = to_utf8(prop_value<rtl::OUString>(about, "UIName"));
      if (filter.empty()) filter = to_utf8(prop_value<rtl::OUString>(about, "PreferredFilter"));
    });
    if (questions->password_asked()) throw needs_password();
    if (!own_filter(app_->kind, filter))
      throw AutomationError(cannot + "the file is damaged or is not " + document_kind(app_->kind) +
                            (seen_as.empty() ? "" : " (the office reads it as " + seen_as + ")"));
    const std::string unreadable =
        cannot + "the file is damaged" + (seen_as.empty() ? "" : " and cannot be read as " + seen_as);
    Reference<css::lang::XComponent> doc;
    try {
      doc = office_call([&] {
        auto load = props({
            prop("Hidden", css::uno::Any(true)), prop("ReadOnly", css::uno::Any(true)),
            prop("MacroExecutionMode",
                 css::uno::Any(sal_Int16(css::document::MacroExecMode::NEVER_EXECUTE))),
            prop("UpdateDocMode",
                 css::uno::Any(sal_Int16(css::document::UpdateDocMode::NO_UPDATE))),
            prop("FilterName", css::uno::Any(to_ou(filter))), prop("InteractionHandler", handler)});
        return desktop->loadComponentFromURL(url, "_blank", 0, load);
      });
    } catch (const ApplicationEndedError&) {
      throw;
    } catch (const AutomationError&) {
      if (questions->password_asked()) throw needs_password();
      throw AutomationError(unreadable);
    }
    if (!doc.is()) {
      if (questions->password_asked()) throw needs_password();
      throw AutomationError(unreadable);
    }
    const char* service = app_->kind == AppKind::Word    ? "com.sun.star.text.TextDocument"
                          : app_->kind == AppKind::Excel ? "com.sun.star.sheet.SpreadsheetDocument"
                                                         : "com.sun.star.presentation.PresentationDocument";
    Reference<css::util::XCloseable> closeable;
    const bool right_kind = office_call([&] {
      closeable.set(doc, UNO_QUERY);
      Reference<css::lang::XServiceInfo> info(doc, UNO_QUERY);
      return info.is() && info->supportsService(rtl::OUString::createFromAscii(service));
    });
    if (!right_kind) {
      office_call([&] {
        if (closeable.is()) closeable->close(true);
      });
      throw AutomationError(cannot + "the file is damaged or is not " +
                            document_kind(app_->kind));
    }
    if (closeable.is()) app_->open_documents.push_back(closeable);
    return Object(std::make_shared<UnoDocument>(app_, doc));
  }
};

class UnoApplication : public UnoObject {
 public:
  using UnoObject::UnoObject;

 protected:
  Value read(const std::string& name) override {
    const char* collection = app_->kind == AppKind::Word    ? "Documents"
                             : app_->kind == AppKind::Excel ? "Workbooks"
                                                            : "Presentations";
    if (name == collection) return Object(std::make_shared<UnoDocuments>(app_));
    auto it = props_.find(name);
    if (it != props_.end()) return it->second;
    return UnoObject::read(name);
  }

 public:
  // Visible and DisplayAlerts are kept; a headless office shows nothing.
  void put(const std::string& name, const Value& value) override {
    app_->check();
    if (name != "Visible" && name != "DisplayAlerts")
      throw AutomationError("property " + name + " cannot be written");
    value.as_bool();
    props_[name] = value;
  }

 protected:
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "Quit") return UnoObject::invoke(name, args, named);
    // Closes what this application object opened and left open; what an
    // office process that has ended since held is gone with it.
    std::vector<Reference<css::util::XCloseable>> docs;
    docs.swap(app_->open_documents);
    app_->quit = true;
    if (app_->generation != office().generation()) return {};
    std::string first_error;
    for (auto& d : docs) {
      try {
        office_call([&] { d->close(true); });
      } catch (const AutomationError& e) {
        if (first_error.empty()) first_error = e.what();
      }
    }
    if (!first_error.empty()) throw AutomationError("Quit: " + first_error);
    return {};
  }

 private:
  std::map<std::string, Value> props_;
};

class UnoBackend : public Backend {
 public:
  explicit UnoBackend(const LibreOfficeSettings& s) : office_(s) {}
  void co_initialize() override { ++apartments_; }
  void co_uninitialize() override {
    if (apartments_ == 0) throw AutomationError("CoUninitialize without CoInitialize");
    --apartments_;
  }
  Object create(const std::string& progid) override {
    AppKind kind;
    if (progid == "Word.Application")
      kind = AppKind::Word;
    else if (progid == "Excel.Application")
      kind = AppKind::Excel;
    else if (progid == "PowerPoint.Application")
      kind = AppKind::PowerPoint;
    else
      throw AutomationError("invalid class string: " + progid);
    if (apartments_ == 0) throw AutomationError("CoInitialize has not been called");
    office_.desktop();  // starts the office on first use, or again after it ended
    auto state = std::make_shared<AppState>(
        AppState{&office_, kind, progid, office_.generation(), {}, false});
    return Object(std::make_shared<UnoApplication>(state));
  }

 private:
  Office office_;
  int apartments_ = 0;
};

}  // namespace
}  // namespace uno

std::shared_ptr<Backend> make_uno_backend(const LibreOfficeSettings& settings) {
  return std::make_shared<uno::UnoBackend>(settings);
}

}  // namespace brevant::automation

#endif  // BREVANT_HAVE_UNO
