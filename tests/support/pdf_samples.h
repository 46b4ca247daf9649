// Hand-made PDFs for tests that need structures the page maker does not
// write (links, named destinations, popups, nested page trees), and
// encrypted copies made with qpdf.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace brevant::test {

// Writes raw_pdf_text(objects, root) (support/raw_pdf.h): numbered object
// bodies with a correct xref table and a trailer whose /Root is `root`.
void write_raw_pdf(const std::string& path, const std::vector<std::pair<int, std::string>>& objects,
                   int root = 1);

// A content stream object body that shows `text` in /F1 at (x, y).
std::string text_stream(const std::string& text, int x = 50, int y = 700);

// Writes `out` as `in` encrypted with AES-256 (an empty user password makes
// an owner-password-only file). Returns false when qpdf failed.
bool encrypt_pdf(const std::string& in, const std::string& out, const std::string& user,
                 const std::string& owner);

}  // namespace brevant::test
