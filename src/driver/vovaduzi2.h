// The main script: the create-PDF pipeline, the program's entry with its run
// loop, and the start-up log with the hook for errors that escape.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <exception>
#include <utility>

#include "engine/document.h"
#include "engine/save_options.h"
#include "pdftree/folder_tree_table.h"
#include "pdftree/m21get_eachPDF_toc.h"
#include "pdftree/merge_memory.h"
#include "prep/m45invalid_pdflist.h"
#include "prep/page_number_options.h"

namespace brevant {

// An operating-system failure (the failed call's error is nested as cause).
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operating system refused for lack of permission.
class PermissionError : public OsError {
 public:
  using OsError::OsError;
};

// The steps the pipeline calls, each under the role name of its component.
// default_components() holds the real steps; tests replace single ones.
struct PipelineComponents {
  struct {
    std::function<std::pair<FolderTreeTable, int>(const std::string&)> build_tree_data;
  } tree_data;
  struct {
    // Merges in table order; writes into the second argument the table
    // corrected to the page counts the files really added.
    // The third argument says where the merged document may be kept while
    // it grows.
    std::function<engine::Document(const FolderTreeTable&, FolderTreeTable&, const ScratchPlan&)>
        merge_pdfs_from_df;
  } pdf_merge;
  struct {
    std::function<engine::Document(const FolderTreeTable&, int, engine::Document)>
        add_bookmarks_to_pdf;
  } bookmark_builder;
  struct {
    std::function<FolderTreeTable(const FolderTreeTable&)> prepare_treedata_for_merge;
  } tree_data_cleanup;
  struct {
    std::function<engine::Document(engine::Document, double, double, int, int, int, bool)>
        set_newtoc;
  } bookmark_links;
  struct {
    std::function<engine::Document(engine::Document)> add_page_number_to_bookmarks;
  } bookmark_page_counts;
  struct {
    std::function<FolderTreeTable(const FolderTreeTable&)> modify_pdf_names_in_all_columns;
    std::function<engine::Document(engine::Document)> last_bookmarks_rename;
  } tebrix_bookmarks;
  struct {
    std::function<engine::Document(engine::Document, int)> remove_pdf_extension_from_bookmarks;
  } bookmark_cleanup;
  struct {
    std::function<TocDict(const FolderTreeTable&)> get_each_pdf_toc;
  } source_bookmarks;
  struct {
    std::function<engine::Document(engine::Document, const TocDict&)> add_children_to_existing_toc;
  } child_bookmarks;
  struct {
    std::function<std::string(const std::string&, const std::string&, bool)>
        copy_all_folders_to_temp;
  } office_temp_convert;
  struct {
    std::function<InvalidPdfList(const std::string&)> find_invalid_pdfs_with_errors;
  } pdf_validation;
  struct {
    std::function<engine::Document(engine::Document, const std::string&, const ScratchPlan&)>
        resize_doc_auto_orientation;
  } pdf_resize;
  struct {
    std::function<engine::Document(engine::Document, const PageNumberOptions&)>
        add_page_numbers_to_doc;
  } pdf_page_numbers;
  struct {
    // Shows the continue/quit window; returns on continue or close, throws
    // QuitStop on quit.
    std::function<void(const std::string&)> main;
  } confirmation_dialog;
};

// The real steps. The continue/quit question goes through
// brevant::confirmation_dialog (platform/confirm.h), so the window that
// main() installs there serves the pipeline and the temporary-folder copy.
PipelineComponents default_components();

// The steps create_pdf calls (default_components() until replaced).
PipelineComponents& components();

// The language of the window that shows a run's errors ("ja" or "en"),
// asked whenever the operating system's reason for a failure is worded
// after "詳細: ". Japanese while none is installed. Returns the previous one.
using ReportLanguage = std::function<std::string()>;
ReportLanguage set_report_language(ReportLanguage language);

// Raises PermissionError or OsError when an existing file at the path cannot
// be opened for writing. Nothing at the path is no error.
void ensure_output_file_writable(const std::string& output_file_path);

// The path of the temporary PDF: the output path less its last four
// characters, followed by "temp.PDF" (temporary_pdf_path, which also keeps
// the name within the folder's limit). When that name is already taken by
// a file this process did not leave there, the first free name
// "...temp(1).PDF", "...temp(2).PDF", ... is used instead, so that no file
// of the user's is overwritten or deleted.
std::string temp_output_path_for(const std::string& output_file_path);

// The invalid-PDF text shown for problem files.
std::string invalid_pdf_text(const InvalidPdfList& invalids);

void create_pdf(std::string folder_path, const std::string& output_file_path, bool add_page,
                bool exist_w_e_file, bool ppt_slide_bookmarks, bool resize_pdf,
                const std::string& resize_size, const SaveOptions& save_options,
                bool add_pdf_page_numbers, const PageNumberOptions& page_number_options,
                double xratio, double yratio, int base_view_width_mm, int base_view_height_mm,
                bool expand_all, int collapse_level, bool tebrix_format, bool keep_pdf_extension);

// Appends one entry to the start-up log.
void startup_log(const std::string& message);

// The report of an error: its causes first (each followed by "The above
// exception was the direct cause of the following exception:"), then for
// the error itself the stack of where it was thrown (most recent call
// last) and its kind and message; every line ends in a line feed.
std::string exception_report(std::exception_ptr error);

// The handler of errors that escape the program: logs "Unhandled
// exception:\n" + the report, writes the report to standard error and ends
// the process with exit status 1.
[[noreturn]] void log_unhandled_exception(std::exception_ptr error);

}  // namespace brevant
