// Turns one Word, Excel or PowerPoint file into a PDF beside it.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace brevant {

// Converts `input_path` by its extension and reports every outcome as a
// printed line; never fails for an ordinary error.
void convert_to_pdf(const std::string& input_path, bool ppt_slide_bookmarks = true);

// The PDF that convert_to_pdf writes for `input_path`: its base (the path
// without the extension of its file name) followed by ".pdf".
std::string converted_pdf_path(const std::string& input_path);

// The converters report their own errors after their prefixes.
void convert_word_to_pdf(const std::string& input_path, const std::string& output_path);
void convert_excel_to_pdf_with_bookmarks(const std::string& input_path,
                                         const std::string& output_path);
void convert_pptx_to_pdf(const std::string& input_path, const std::string& output_path,
                         bool ppt_slide_bookmarks = true);

// (sheet name, sheet PDF path) of each exported sheet, in sheet order.
using SheetPdfList = std::vector<std::pair<std::string, std::string>>;

// Joins the sheet PDFs into `output_path` with one level-1 bookmark per
// sheet, then deletes the sheet PDFs. Throws on failure (sheet PDFs kept).
void merge_pdfs_with_bookmarks(const SheetPdfList& temp_files, const std::string& output_path);

// Rewrites `pdf_path` without its outline (through pdf_path +
// ".no_bookmarks.pdf"). Throws on failure.
void remove_pdf_bookmarks(const std::string& pdf_path);

}  // namespace brevant
