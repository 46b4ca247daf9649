// The PDF exports of the LibreOffice backend, per application: Word's and
// PowerPoint's SaveAs of a whole document, Excel's export of one sheet.
#ifdef BREVANT_HAVE_UNO
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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
#include "platform/os_error_text.h"

namespace brevant::automation::uno {
namespace {

// Below this much free room a failed write is taken for a full disk: the
// file that ran out of room has used up all but the last few blocks.
constexpr unsigned long long kLowRoomBytes = 256 << 10;

bool short_of_room(const std::string& folder) {
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  const unsigned long long room = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  return room < kLowRoomBytes || st.f_favail == 0;
}

// The reason for an errno met while writing in `folder`.
std::string reason_of(int err, const std::string& folder) {
  return err == ENOSPC ? no_space_text(folder) : std::strerror(err);
}

std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// An error of writing the user's file `path`.
[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
  throw AutomationError("cannot write " + path + ": " + why);
}

// Copies the file open at `from` to a new file made from the pattern
// `part` (its name is put there), with the mode of `from`; the errno of the
// first failure, 0 on success.
int copy_into(int from, std::string& part) {
  struct stat st;
  if (::fstat(from, &st) != 0) return errno;
  const int to = ::mkstemp(part.data());
  if (to < 0) return errno;
  int err = ::fchmod(to, st.st_mode & 0777) == 0 ? 0 : errno;
  std::vector<char> buffer(1 << 20);
  while (err == 0) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
  }
  if (err == 0 && ::fdatasync(to) != 0) err = errno;
  if (::close(to) != 0 && err == 0) err = errno;
  return err;
}

// Puts the complete export `staged` at `path`: moved there when both lie on
// one device, else copied beside `path` and put in its place. Nothing of
// it stays at or beside `path` when that fails, and the reason is the
// operating system's.
void put_in_place(const std::string& staged, const std::string& path) {
  const std::string folder = folder_of(path);
  if (::rename(staged.c_str(), path.c_str()) == 0) return;
  int err = errno;
  if (err == EXDEV) {
    const int from = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      err = errno;
    } else {
      std::string part = path + ".brevant-XXXXXX";
      err = copy_into(from, part);
      ::close(from);
      if (err == 0 && ::rename(part.c_str(), path.c_str()) != 0) err = errno;
      if (err != 0) ::unlink(part.c_str());
    }
  }
  ::unlink(staged.c_str());
  if (err != 0) cannot_write(path, reason_of(err, folder));
}

// Exports `doc` as a PDF to `path` with `filter`. The office writes the
// file into its own folder first; only the complete file is put at `path`,
// so a failed or interrupted export leaves nothing there that could be
// taken for its result, and nothing of its own beside it. A failure names
// `path`, never the office's file, with the operating system's reason
// where it is known (the office's own text names a code only).
void store_pdf(const AppState& app, const Reference<css::uno::XInterface>& doc,
               const std::string& path, const char* filter,
               const css::uno::Sequence<css::beans::PropertyValue>& data) {
  const std::string staged = app.office->staging_path();
  const std::string staging_folder = folder_of(staged);
  // The lock file the office keeps beside a file it writes.
  const std::string lock =
      staging_folder + "/.~lock." + std::filesystem::path(staged).filename().string() + "#";
  const rtl::OUString url = file_url(staged);
  try {
    app.office_call([&] {
      Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)
          ->storeToURL(url, props({prop("FilterName",
                                        css::uno::Any(rtl::OUString::createFromAscii(filter))),
                                   prop("FilterData", css::uno::Any(data))}));
    });
  } catch (const ApplicationEndedError&) {
    ::unlink(staged.c_str());
    ::unlink(lock.c_str());
    throw;
  } catch (const AutomationError& e) {
    std::string why = e.what();
    if (short_of_room(staging_folder)) {
      why = no_space_text(staging_folder);
    } else {
      replace_all(why, to_utf8(url), path);
      replace_all(why, staged, path);
    }
    ::unlink(staged.c_str());
    ::unlink(lock.c_str());
    cannot_write(path, why);
  }
  ::unlink(lock.c_str());
  put_in_place(staged, path);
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
