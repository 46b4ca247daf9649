// Hand-written PDF files for inputs the normal writer never makes (loops,
// broken links, named destinations, shared resources). Depends on nothing
// but the standard library, so the benchmarks build it too.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace brevant::test {

// The bytes of a PDF made of numbered object bodies ("<< /Type /Catalog ... >>"
// or a full "<< ... >>\nstream\n...\nendstream"; each is the text between
// "N 0 obj" and "endobj"), with a correct cross-reference table (numbers left
// out are free entries) and a trailer whose /Root is object `root`.
std::string raw_pdf_text(const std::vector<std::pair<int, std::string>>& objects, int root = 1);

// `bodies` numbered 1, 2, ... in order.
std::vector<std::pair<int, std::string>> numbered(std::vector<std::string> bodies);

}  // namespace brevant::test
