// Word, Excel and PowerPoint files made at test time: flat ODF texts
// converted by the installed office (no shell, a private profile).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace brevant::test {

// True when the office that converts the samples is installed.
bool office_available();

// Writes the samples into `folder` and returns their paths by extension
// ("docx", "doc", "xlsx", "xls", "pptx", "ppt"); a format that could not be
// made is missing from the map.
//  - the text document: two pages, headings "Chapter 1" and "Chapter 2";
//  - the workbook: sheets A (2 pages), B (3 pages), C (1 page), an empty
//    sheet "Empty" and a hidden sheet "Hidden";
//  - the presentation: two slides.
// `stem` names the files (stem.docx ...); `formats` limits them to the
// extensions given (empty: all six).
std::map<std::string, std::string> make_office_samples(const std::string& folder,
                                                       const std::string& stem = "sample",
                                                       const std::vector<std::string>& formats = {});

// Writes a Word document stem.docx of a few pages that holds 6000
// different ideographs: its PDF embeds that much of a CJK font, some
// megabytes, from a file of some kilobytes. Returns its path, or "" when
// it could not be made.
std::string make_large_text_document(const std::string& folder, const std::string& stem = "large");

// The password that opens the protected samples.
inline constexpr const char* kSamplePassword = "secret";

// Writes password-protected samples into `folder` (stem.docx, encrypted as
// Word 2007 and later encrypt; stem.xls, encrypted as Excel 97-2003 does:
// one page, "Secret") and returns their paths by extension; a format that
// could not be made is missing.
std::map<std::string, std::string> make_protected_office_samples(const std::string& folder,
                                                                 const std::string& stem = "locked");

}  // namespace brevant::test
