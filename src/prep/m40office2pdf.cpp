#include "prep/m40office2pdf.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/document.h"
#include "engine/outline.h"
#include "engine/pages.h"
#include "engine/page_info.h"
#include "platform/automation.h"
#include "platform/automation_cleanup.h"
#include "platform/console.h"
#include "platform/os_error_text.h"
#include "platform/paths.h"

namespace brevant {
namespace fs = std::filesystem;
using automation::Object;
using automation::Value;

namespace {

// The extension starts at the last dot of the file name, unless only dots
// stand before that dot.
std::string extension_of(const std::string& path) {
  const size_t name_start = path.find_last_of("/\\") == std::string::npos
                                ? 0
                                : path.find_last_of("/\\") + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < name_start) return "";
  const size_t first_other = path.find_first_not_of('.', name_start);
  if (first_other == std::string::npos || first_other > dot) return "";
  return path.substr(dot);
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_office_extension(const std::string& lower) {
  for (const char* e : {".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx"})
    if (lower == e) return true;
  return false;
}

// The owner file that Word, Excel and PowerPoint keep beside a document
// while it is open: "~$" and the document's name (its first characters
// replaced), a few hundred bytes; no document is that small.
bool is_lock_file(const std::string& path, const std::string& lower_extension) {
  constexpr std::uintmax_t kLargestLockFile = 1024;
  const std::string name = fs::path(path).filename().string();
  if (name.rfind("~$", 0) != 0 || !is_office_extension(lower_extension)) return false;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return !ec && size <= kLargestLockFile;
}

std::string absolute_form(const std::string& path) {
  return fs::absolute(fs::path(path)).lexically_normal().string();
}

// The frame every converter shares: the automation runtime around one
// application object that is told to quit at the end. A failure of
// CoInitialize or of Quit leaves the converter; the errors of the body are
// printed after `prefix`.
template <class Body>
void run_converter(const char* progid, const std::string& prefix, Body body) {
  automation::co_initialize();
  Object app;
  try {
    app = automation::create_object(progid);
    body(app);
  } catch (const std::exception& e) {
    print_line(prefix + e.what());
  }
  if (app) {
    app.call("Quit");
    app.release();
  }
  automation::co_uninitialize();
}

// The plain full save: no garbage collection, no added compression.
const SaveOptions kPlainSave{0, false};

// Saves `doc` to `path` as `named` (the file the user knows it by); a disk
// that runs full says so, as the office's exports do.
void save_plain(engine::Document& doc, const std::string& path, const std::string& named) {
  try {
    doc.save(path, kPlainSave);
  } catch (const std::system_error& e) {
    if (e.code().value() != ENOSPC) throw;
    const std::string folder = fs::path(path).parent_path().string();
    std::throw_with_nested(std::runtime_error("cannot write " + named + ": " +
                                              no_space_text(folder.empty() ? "." : folder)));
  }
}

// Where the sheet PDFs of a workbook go: a folder of this process's own
// below the system's temporary folder, so that two programs converting at
// the same time never write over or delete each other's "Sheet1_0.pdf".
// The folder is made when a workbook needs it and removed when the
// workbook leaves it empty; a sheet PDF that could not be deleted keeps it,
// and the next workbook exports into it again. Whatever stays in it goes
// when the program ends.
class SheetPdfFolder {
 public:
  SheetPdfFolder() : path_(acquire()) {}
  ~SheetPdfFolder() {
    if (automation::remove_own_temp_folder_if_empty(path_)) kept() = {};
  }
  SheetPdfFolder(const SheetPdfFolder&) = delete;
  SheetPdfFolder& operator=(const SheetPdfFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  struct Kept {
    std::string base;    // the temporary folder it lies in
    std::string folder;  // empty: none made
  };
  static Kept& kept() {
    static Kept k;
    return k;
  }
  static std::string acquire() {
    const std::string base = fs::temp_directory_path().string();
    Kept& k = kept();
    std::error_code ec;
    if (!k.folder.empty() && k.base == base && fs::is_directory(k.folder, ec)) return k.folder;
    k = {base, automation::make_own_temp_folder("sheets")};
    return k.folder;
  }
  std::string path_;
};

}  // namespace

std::string converted_pdf_path(const std::string& input_path) {
  return input_path.substr(0, input_path.size() - extension_of(input_path).size()) + ".pdf";
}

void convert_to_pdf(const std::string& input_path, bool ppt_slide_bookmarks) {
  std::error_code ec;
  if (!fs::is_regular_file(input_path, ec)) {
    print_line("指定されたファイルが存在しません。");
    return;
  }
  const std::string ext = extension_of(input_path);
  const std::string output_path = converted_pdf_path(input_path);
  try {
    const std::string lower = ascii_lower(ext);
    if (is_lock_file(input_path, lower)) {
      print_line("Officeで開いている文書のロックファイルのため、スキップします。");
      return;
    }
    if (lower == ".doc" || lower == ".docx") {
      convert_word_to_pdf(input_path, output_path);
    } else if (lower == ".xls" || lower == ".xlsx") {
      convert_excel_to_pdf_with_bookmarks(input_path, output_path);
    } else if (lower == ".ppt" || lower == ".pptx") {
      convert_pptx_to_pdf(input_path, output_path, ppt_slide_bookmarks);
    } else {
      print_line("対応していないファイル形式です。（対応形式: .doc, .docx, .xls, .xlsx, .ppt, .pptx）");
      return;
    }
    print_line("変換が完了しました: " + output_path);
  } catch (const std::exception& e) {
    print_line(std::string("変換中にエラーが発生しました: ") + e.what());
  }
}

void convert_word_to_pdf(const std::string& input_path, const std::string& output_path) {
  run_converter("Word.Application", "Word変換エラー: ", [&](Object& word) {
    word.put("Visible", false);
    word.put("DisplayAlerts", false);
    Object doc = word.get("Documents").as_object().call("Open", {absolute_form(input_path)}).as_object();
    doc.call("SaveAs", {absolute_form(output_path)}, {{"FileFormat", 17}});
    doc.call("Close");
  });
}

void convert_excel_to_pdf_with_bookmarks(const std::string& input_path,
                                         const std::string& output_path) {
  run_converter("Excel.Application", "Excel変換エラー: ", [&](Object& excel) {
    excel.put("DisplayAlerts", false);
    excel.put("Visible", false);
    Object wb = excel.get("Workbooks").as_object().call("Open", {absolute_form(input_path)}).as_object();
    SheetPdfList temp_files;
    const SheetPdfFolder sheet_folder;
    const std::string& temp_dir = sheet_folder.path();
    try {
      int index = 0;
      for (const Object& sheet : wb.get("Sheets").as_object().items()) {
        const std::string sheet_name = sheet.get("Name").as_string();
        const std::string temp_pdf_path =
            join_path(temp_dir, sheet_name + "_" + std::to_string(index) + ".pdf");
        ++index;
        try {
          sheet.call("ExportAsFixedFormat", {0, temp_pdf_path});
          temp_files.emplace_back(sheet_name, temp_pdf_path);
        } catch (const automation::ApplicationEndedError&) {
          throw;  // the whole workbook failed, not this sheet
        } catch (const std::exception& e) {
          print_line("エクスポート失敗: " + sheet_name + ", エラー: " + e.what());
        }
      }
      wb.call("Close", {false});
    } catch (const automation::ApplicationEndedError&) {
      // The application that exported them has gone with the workbook: the
      // sheets already exported are of no use.
      for (const auto& entry : temp_files) {
        std::error_code ec;
        fs::remove(entry.second, ec);
      }
      throw;
    }
    merge_pdfs_with_bookmarks(temp_files, output_path);
  });
}

void convert_pptx_to_pdf(const std::string& input_path, const std::string& output_path,
                         bool ppt_slide_bookmarks) {
  run_converter("PowerPoint.Application", "PowerPoint変換エラー: ", [&](Object& ppt) {
    ppt.put("Visible", true);
    Object pres = ppt.get("Presentations")
                      .as_object()
                      .call("Open", {absolute_form(input_path)}, {{"WithWindow", false}})
                      .as_object();
    pres.call("SaveAs", {absolute_form(output_path), 32});
    pres.call("Close");
    if (!ppt_slide_bookmarks) remove_pdf_bookmarks(output_path);
  });
}

void merge_pdfs_with_bookmarks(const SheetPdfList& temp_files, const std::string& output_path) {
  {
    engine::Document merged = engine::Document::new_pdf();
    int page_total = 0;
    Toc toc;
    for (const auto& [name, path] : temp_files) {
      engine::Document sheet = engine::Document::open(path);
      engine::append_all_pages(merged, sheet);
      toc.push_back(TocEntry{1, name, page_total + 1, {}});
      page_total += sheet.page_count();
      sheet.close();
    }
    // Each bookmark lands 72 points from the left and 36 below the top of
    // its page, keeping the viewer's zoom.
    for (auto& entry : toc) {
      DestinationDict dest;
      dest.kind = DestinationDict::Kind::GoTo;
      dest.page = entry.page - 1;
      dest.to = Point{72, 36};
      dest.zoom = 0;
      entry.extra = dest;
    }
    write_outline(merged, toc);
    save_plain(merged, output_path, output_path);
    merged.close();
  }
  for (const auto& entry : temp_files) {
    std::error_code ec;
    fs::remove(entry.second, ec);  // a sheet PDF that stays is no error
  }
}

void remove_pdf_bookmarks(const std::string& pdf_path) {
  const std::string temp_path = pdf_path + ".no_bookmarks.pdf";
  {
    engine::Document doc = engine::Document::open(pdf_path);
    write_outline(doc, {});
    save_plain(doc, temp_path, pdf_path);
  }  // closed here, also when the removal or the save failed
  fs::rename(temp_path, pdf_path);
}

}  // namespace brevant
