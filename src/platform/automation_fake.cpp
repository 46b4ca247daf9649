/*
 * Simulates the office automation backend in memory, so that calling code runs without an office
 * and leaves a log that can be checked. The objects that create() and Open hand out share one
 * State, which holds the log, the page counts per file and the scripted failures. A get, put, call
 * or items request first passes through State::step, which logs it and may throw, and then reaches
 * the answer of the object's class. Exports write a small but real PDF through write_fake_pdf,
 * with the page count set for the file. The state has no lock.
 */
#include "platform/automation_fake.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brevant::automation {

namespace fs = std::filesystem;

// Held by shared_ptr in the backend and in each fake object, so an object released after the
// backend is gone can still write its line to the log.
struct FakeBackend::State {
  struct Failure {
    std::string prefix;
    std::string message;
    // Which matching line fails, counted from 1; 0 fails each match. With 2, the first match
    // passes, the second throws and the third passes again.
    int nth;
    bool ends_application;
    int seen = 0;
  };
  std::vector<std::string> log;
  std::map<std::string, FakeFile> files;
  std::vector<Failure> failures;

  // Records `line`, then throws when a failure is scripted for it.
  void step(const std::string& line) {
    // Logged before the failures are looked at, so a step that throws still shows in the log.
    log.push_back(line);
    // Failures are tried in the order they were added. One that throws ends the loop, so those
    // after it do not count this line as seen.
    for (auto& f : failures) {
      if (line.compare(0, f.prefix.size(), f.prefix) != 0) continue;
      ++f.seen;
      if (f.nth != 0 && f.seen != f.nth) continue;
      if (f.ends_application) throw ApplicationEndedError(f.message);
      throw AutomationError(f.message);
    }
  }

  // Looks up by file name alone, so a file set as "a.docx" is found in whatever folder it is
  // opened from. An unknown name gets a default FakeFile. A file without sheets gets one,
  // "Sheet1", with the file's page count.
  FakeFile file_for(const std::string& path) const {
    auto it = files.find(fs::path(path).filename().string());
    FakeFile f = it == files.end() ? FakeFile{} : it->second;
    if (f.sheets.empty()) f.sheets.push_back({"Sheet1", f.pages});
    return f;
  }
};

namespace {

using State = FakeBackend::State;

// Starts with a space only when there is an argument: positional A and B with named N=C give " A,
// B, N=C", and no arguments give "", so the log line then ends at the method name.
std::string join_args(const std::vector<Value>& args, const NamedArgs& named) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? " " : ", ") + a.describe();
  for (const auto& [n, a] : named) s += (s.empty() ? " " : ", ") + n + "=" + a.describe();
  return s;
}

// Base of every fake object: records and scripts each step, answers the
// properties it was given.
class FakeObject : public ObjectImpl {
 public:
  FakeObject(std::shared_ptr<State> st, std::string label)
      : st_(std::move(st)), label_(std::move(label)) {}
  // Writes to the log directly instead of through step(): a scripted failure thrown from a
  // destructor would end the program. A "release" line can therefore not be made to fail.
  ~FakeObject() override { st_->log.push_back("release " + label_); }

  Value get(const std::string& name) override {
    st_->step("get " + label_ + "." + name);
    return read(name);
  }
  void put(const std::string& name, const Value& value) override {
    // Comes before the store, so a put that is scripted to fail leaves the old value in place.
    st_->step("put " + label_ + "." + name + " " + value.describe());
    props_[name] = value;
  }
  Value call(const std::string& name, const std::vector<Value>& args,
             const NamedArgs& named) override {
    st_->step("call " + label_ + "." + name + join_args(args, named));
    return invoke(name, args, named);
  }

 protected:
  virtual Value read(const std::string& name) {
    auto it = props_.find(name);
    if (it == props_.end()) throw AutomationError("unknown property " + name);
    return it->second;
  }
  // The end of the chain: the overrides pass on names they do not handle, and these throw here.
  virtual Value invoke(const std::string& name, const std::vector<Value>&, const NamedArgs&) {
    throw AutomationError("unknown method " + name);
  }
  // The pointer leads into `named` and is valid only as long as that container; nullptr when the
  // name is absent.
  static const Value* named_arg(const NamedArgs& named, const std::string& n) {
    for (const auto& [k, v] : named)
      if (k == n) return &v;
    return nullptr;
  }

  std::shared_ptr<State> st_;
  std::string label_;
  std::map<std::string, Value> props_;
};

class FakeSheetObject : public FakeObject {
 public:
  // The base is initialised before sheet_, so the label is built from sheet.name before the sheet
  // is moved from.
  FakeSheetObject(std::shared_ptr<State> st, FakeSheet sheet)
      : FakeObject(std::move(st), "Sheet " + sheet.name), sheet_(std::move(sheet)) {
    props_["Name"] = sheet_.name;
  }

 protected:
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs&) override {
    if (name != "ExportAsFixedFormat") return FakeObject::invoke(name, args, {});
    if (args.size() != 2 || args[0].as_int() != 0)
      throw AutomationError("ExportAsFixedFormat: bad arguments");
    if (sheet_.pages == 0) throw AutomationError("the sheet has nothing to print");
    write_fake_pdf(args[1].as_string(), sheet_.pages, false);
    return {};
  }

 private:
  FakeSheet sheet_;
};

class FakeCollection : public FakeObject {
 public:
  FakeCollection(std::shared_ptr<State> st, std::string label, std::vector<Object> members)
      : FakeObject(std::move(st), std::move(label)), members_(std::move(members)) {}
  std::vector<Object> items() override {
    st_->step("items " + label_);
    return members_;
  }

 protected:
  // Defined after FakeDocument, because Open creates one and needs the complete type.
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override;

 private:
  std::vector<Object> members_;
};

// A document, workbook or presentation.
class FakeDocument : public FakeObject {
 public:
  FakeDocument(std::shared_ptr<State> st, std::string label, FakeFile file)
      : FakeObject(std::move(st), std::move(label)), file_(std::move(file)) {}

 protected:
  Value read(const std::string& name) override {
    // The sheet objects are made anew on each read, so a property put on one is not seen on the
    // sheets of a later read.
    if (label_ == "Workbook" && name == "Sheets") {
      std::vector<Object> sheets;
      for (const auto& s : file_.sheets)
        sheets.emplace_back(std::make_shared<FakeSheetObject>(st_, s));
      return Object(std::make_shared<FakeCollection>(st_, "Sheets", std::move(sheets)));
    }
    return FakeObject::read(name);
  }
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name == "Close") return {};
    if (name == "SaveAs" && label_ == "Document") {
      // A document takes the format as a named argument, while a presentation below takes it as
      // the second positional one; a caller that mixes up the two forms gets an error.
      const Value* fmt = named_arg(named, "FileFormat");
      if (args.size() != 1 || !fmt || fmt->as_int() != 17)
        throw AutomationError("SaveAs: not the PDF format");
      write_fake_pdf(args[0].as_string(), file_.pages, false);
      return {};
    }
    if (name == "SaveAs" && label_ == "Presentation") {
      if (args.size() != 2 || args[1].as_int() != 32)
        throw AutomationError("SaveAs: not the PDF format");
      write_fake_pdf(args[0].as_string(), file_.pages, true);
      return {};
    }
    return FakeObject::invoke(name, args, named);
  }

 private:
  FakeFile file_;
};

Value FakeCollection::invoke(const std::string& name, const std::vector<Value>& args,
                             const NamedArgs& named) {
  if (name != "Open" || args.empty()) return FakeObject::invoke(name, args, named);
  const std::string& path = args[0].as_string();
  // The file must exist on disk, although its content is not read: the page counts come from
  // set_file().
  if (!fs::is_regular_file(path)) throw AutomationError("cannot open " + path);
  std::string kind = label_ == "Documents" ? "Document"
                     : label_ == "Workbooks" ? "Workbook"
                                             : "Presentation";
  return Object(std::make_shared<FakeDocument>(st_, kind, st_->file_for(path)));
}

class FakeApplication : public FakeObject {
 public:
  FakeApplication(std::shared_ptr<State> st, const std::string& progid)
      : FakeObject(std::move(st), progid) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Documents" || name == "Workbooks" || name == "Presentations")
      return Object(std::make_shared<FakeCollection>(st_, name, std::vector<Object>{}));
    return FakeObject::read(name);
  }
  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name == "Quit") return {};
    return FakeObject::invoke(name, args, named);
  }
};

}  // namespace

FakeBackend::FakeBackend() : state_(std::make_shared<State>()) {}

void FakeBackend::co_initialize() { state_->step("CoInitialize"); }
void FakeBackend::co_uninitialize() { state_->step("CoUninitialize"); }

Object FakeBackend::create(const std::string& progid) {
  state_->step("create " + progid);
  return Object(std::make_shared<FakeApplication>(state_, progid));
}

// The key must be a bare file name, as file_for() strips the folder. Documents already open keep
// the copy they were given.
void FakeBackend::set_file(const std::string& file_name, FakeFile file) {
  state_->files[file_name] = std::move(file);
}

void FakeBackend::fail_at(const std::string& line_prefix, const std::string& message, int nth) {
  state_->failures.push_back({line_prefix, message, nth, false});
}

void FakeBackend::end_application_at(const std::string& line_prefix, const std::string& message,
                                     int nth) {
  state_->failures.push_back({line_prefix, message, nth, true});
}

std::vector<std::string> FakeBackend::calls() const { return state_->log; }

std::vector<std::string> FakeBackend::calls_starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : state_->log)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Clears the log only; files, scripted failures and their match counts stay, so an nth failure
// goes on counting across this call.
void FakeBackend::clear_calls() { state_->log.clear(); }

void write_fake_pdf(const std::string& path, int pages, bool bookmarks) {
  // Objects: 1 catalog, 2 pages, 3 font, then per page a page and its
  // contents, then the outline root and one item per page.
  std::vector<std::string> objs;
  const int first_page = 4;
  // Each page takes two objects. With 2 pages, the pages are objects 4 and 6, their contents 5 and
  // 7, the outline root 8 and its items 9 and 10. The push_back calls below must keep this order,
  // since an object's number is its index in objs plus 1.
  const int outline_root = first_page + 2 * pages;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R" +
                 (bookmarks && pages > 0 ? " /Outlines " + std::to_string(outline_root) + " 0 R"
                                         : std::string()) +
                 " >>");
  objs.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    std::string text = "BT /F1 24 Tf 72 770 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                   "<< /F1 3 0 R >> >> /Contents " +
                   std::to_string(first_page + 2 * i + 1) + " 0 R >>");
    // The length covers the text alone, without the line break before endstream.
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                   "\nendstream");
  }
  if (bookmarks && pages > 0) {
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    objs.push_back("<< /Type /Outlines /First " + ref(outline_root + 1) + " /Last " +
                   ref(outline_root + pages) + " /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
      std::string item = "<< /Title (Slide " + std::to_string(i + 1) + ") /Parent " +
                         ref(outline_root) + " /Dest [" + ref(first_page + 2 * i) + " /Fit]";
      // Item i is object outline_root + 1 + i, so its neighbours are outline_root + i and
      // outline_root + i + 2. With 3 pages the root is 10, and the middle item, 12, points to 11
      // and 13.
      if (i > 0) item += " /Prev " + ref(outline_root + i);
      if (i + 1 < pages) item += " /Next " + ref(outline_root + i + 2);
      objs.push_back(item + " >>");
    }
  }
  std::ostringstream out;
  out << "%PDF-1.4\n";
  std::vector<std::streamoff> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object's header is written, as the table must point at the number that
    // opens it. The first object starts at 9, right after the 9 bytes of the "%PDF-1.4" line.
    offsets.push_back(out.tellp());
    out << (i + 1) << " 0 obj\n" << objs[i] << "\nendobj\n";
  }
  std::streamoff xref = out.tellp();
  // One entry more than there are objects, for the free entry 0 that heads the table.
  out << "xref\n0 " << objs.size() + 1 << "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char buf[32];
    // An entry must be exactly 20 bytes long, since readers find entries by multiplication; the
    // space before the line break is part of that.
    std::snprintf(buf, sizeof buf, "%010lld 00000 n \n", static_cast<long long>(off));
    out << buf;
  }
  out << "trailer\n<< /Size " << objs.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
      << xref << "\n%%EOF\n";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw AutomationError("cannot write " + path);
  f << out.str();
  // Flushed here so that a write error still held back by the buffer, such as a full disk, is
  // thrown instead of being lost in the destructor.
  if (!f.flush()) throw AutomationError("cannot write " + path);
}

}  // namespace brevant::automation
