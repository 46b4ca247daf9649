// The PDF exports of the LibreOffice backend, per application: Word's and
// PowerPoint's SaveAs of a whole document, Excel's export of one sheet.
#ifdef BREVANT_HAVE_UNO
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include "platform/automation_uno_objects.h"

namespace brevant::automation::uno {
namespace {

// Why a file could not be written in `folder`, in the operating system's
// words where it tells (the office's own text names a code only).
std::string why_not_writable(const std::string& folder, const std::string& office_text) {
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) == 0 && (st.f_bavail == 0 || st.f_favail == 0))
    return std::strerror(ENOSPC);
  return office_text;
}

// Exports `doc` as a PDF to `path` with `filter`. The office writes a file
// of another name beside it, which replaces `path` once complete: a failed
// or interrupted export leaves nothing at `path` that could be taken for
// its result, and nothing of its own beside it.
void store_pdf(const AppState& app, const Reference<css::uno::XInterface>& doc,
               const std::string& path, const char* filter,
               const css::uno::Sequence<css::beans::PropertyValue>& data) {
  std::string part = path + ".brevant-XXXXXX";
  const int fd = ::mkstemp(part.data());
  if (fd < 0) throw AutomationError("cannot write " + path + ": " + std::strerror(errno));
  ::close(fd);
  ::unlink(part.c_str());  // the office makes the file itself, with the usual permissions
  const std::filesystem::path part_path(part);
  // The lock file the office keeps beside a file it writes, which a failed
  // write leaves behind.
  const std::string lock =
      (part_path.parent_path() / (".~lock." + part_path.filename().string() + "#")).string();
  const rtl::OUString url = file_url(part);
  try {
    app.office_call([&] {
      Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)
          ->storeToURL(url, props({prop("FilterName",
                                        css::uno::Any(rtl::OUString::createFromAscii(filter))),
                                   prop("FilterData", css::uno::Any(data))}));
    });
  } catch (const ApplicationEndedError&) {
    ::unlink(part.c_str());
    ::unlink(lock.c_str());
    throw;
  } catch (const AutomationError& e) {
    ::unlink(part.c_str());
    ::unlink(lock.c_str());
    throw AutomationError("cannot write " + path + ": " +
                          why_not_writable(part_path.parent_path().string(), e.what()));
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(part.c_str());
    throw AutomationError("cannot write " + path + ": " + std::strerror(err));
  }
}

class UnoSheet : public UnoObject {
 public:
  UnoSheet(std::shared_ptr<AppState> app, Reference<css::lang::XComponent> doc,
           Reference<css::sheet::XSpreadsheet> sheet)
      : UnoObject(std::move(app)), doc_(std::move(doc)), sheet_(std::move(sheet)) {}

 protected:
  Value read(const std::string& name) override {
    if (name == "Name")
      return office_call([&] {
        return to_utf8(Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->getName());
      });
    return UnoObject::read(name);
  }

  Value invoke(const std::string& name, const std::vector<Value>& args,
               const NamedArgs& named) override {
    if (name != "ExportAsFixedFormat") return UnoObject::invoke(name, args, named);
    check_named(name, named, {"Type", "Filename"});
    if (required_arg(name, args, named, 0, "Type").as_int() != 0)
      throw AutomationError("ExportAsFixedFormat: only Type 0 (PDF) is supported");
    const std::string path = required_arg(name, args, named, 1, "Filename").as_string();
    office_call([&] {
      // An empty or hidden sheet would silently export another sheet's
      // page: refuse it instead.
      Reference<css::beans::XPropertySet> sheet_props(sheet_, UNO_QUERY_THROW);
      bool visible = true;
      sheet_props->getPropertyValue("IsVisible") >>= visible;
      if (!visible) throw AutomationError("the sheet is hidden; nothing to export");
      Reference<css::sheet::XCellRangesQuery> query(sheet_, UNO_QUERY_THROW);
      const sal_Int16 content = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                css::sheet::CellFlags::STRING |
                                css::sheet::CellFlags::ANNOTATION |
                                css::sheet::CellFlags::FORMULA;
      bool has_cells = query->queryContentCells(content)->getRangeAddresses().getLength() > 0;
      Reference<css::drawing::XDrawPageSupplier> pages(sheet_, UNO_QUERY_THROW);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      bool has_drawings = pages->getDrawPage()->getCount() > 0;
#pragma GCC diagnostic pop
      if (!has_cells && !has_drawings)
        throw AutomationError("the sheet is empty; nothing to export");
    });
    store_pdf(*app_, doc_, path, "calc_pdf_Export",
              props({prop("Selection",
                          css::uno::Any(Reference<css::uno::XInterface>(
                              static_cast<css::uno::XInterface*>(sheet_.get()))))}));
    return {};
  }

 private:
  Reference<css::lang::XComponent> doc_;
  Reference<css::sheet::XSpreadsheet> sheet_;
};

class UnoSheets : public UnoObject {
 public:
  UnoSheets(std::shared_ptr<AppState> app, std::vector<Object> sheets)
      : UnoObject(std::move(app)), sheets_(std::move(sheets)) {}
  std::vector<Object> items() override {
    app_->check();
    return sheets_;
  }

 private:
  std::vector<Object> sheets_;
};

}  // namespace

void save_as_pdf(const AppState& app, const Reference<css::lang::XComponent>& doc,
                 const std::vector<Value>& args, const NamedArgs& named) {
  const bool word = app.kind == AppKind::Word;
  check_named("SaveAs", named, {"FileName", "FileFormat"});
  const Value& path = required_arg("SaveAs", args, named, 0, "FileName");
  const Value* format = find_arg(args, named, 1, "FileFormat");
  if (!format || format->as_int() != (word ? 17 : 32))
    throw AutomationError(std::string("SaveAs: only FileFormat ") + (word ? "17" : "32") +
                          " (PDF) is supported");
  store_pdf(app, doc, path.as_string(), word ? "writer_pdf_Export" : "impress_pdf_Export",
            props({prop("ExportBookmarks", css::uno::Any(true))}));
}

Object sheets_of(const std::shared_ptr<AppState>& app,
                 const Reference<css::lang::XComponent>& book) {
  auto sheets = app->office_call([&] {
    Reference<css::sheet::XSpreadsheetDocument> workbook(book, UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> all(workbook->getSheets(), UNO_QUERY_THROW);
    std::vector<Reference<css::sheet::XSpreadsheet>> out;
    for (sal_Int32 i = 0; i < all->getCount(); ++i) out.emplace_back(all->getByIndex(i), UNO_QUERY_THROW);
    return out;
  });
  std::vector<Object> objects;
  for (auto& s : sheets) objects.emplace_back(std::make_shared<UnoSheet>(app, book, s));
  return Object(std::make_shared<UnoSheets>(app, std::move(objects)));
}

}  // namespace brevant::automation::uno

#endif  // BREVANT_HAVE_UNO
