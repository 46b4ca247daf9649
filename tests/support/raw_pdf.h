// Hand-written PDF files for inputs the normal writer never makes (loops,
// broken links, named destinations).
#pragma once
#include <string>
#include <vector>

namespace brevant::test {

// Writes a PDF whose objects are `bodies` (object 1 is bodies[0], and so on;
// each body is the text between "N 0 obj" and "endobj") with a correct
// cross-reference table. Object 1 must be the catalog.
void write_raw_pdf(const std::string& path, const std::vector<std::string>& bodies);

}  // namespace brevant::test
