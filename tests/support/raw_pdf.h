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

// One object of raw_pdf_file: its number and its whole text as it stands
// in the file, sloppy or not ("N 0 obj\n...\nendobj\n").
struct RawObject {
  int num = 0;
  std::string text;
};

// The bytes of a PDF of `objects` exactly as given, with a correct
// cross-reference table to them and the trailer entries `trailer` (say
// "/Root 1 0 R /Info 5 0 R"; /Size is added).
std::string raw_pdf_file(const std::vector<RawObject>& objects, const std::string& trailer);

// `bodies` numbered 1, 2, ... in order.
std::vector<std::pair<int, std::string>> numbered(std::vector<std::string> bodies);

}  // namespace brevant::test
