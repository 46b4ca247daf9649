/*
 * Passes hand-written object bodies on to raw_pdf_text, wraps page text in a stream object, and
 * runs the qpdf program to make encrypted copies.
 */
#include "support/pdf_samples.h"

#include "support/fixtures.h"
#include "support/raw_pdf.h"

namespace brevant::test {

void write_raw_pdf(const std::string& path, const std::vector<std::pair<int, std::string>>& objects,
                   int root) {
  write_file(path, raw_pdf_text(objects, root));
}

std::string text_stream(const std::string& text, int x, int y) {
  std::string content = "BT /F1 24 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
                        text + ") Tj ET";
  // /Length counts `content` alone, not the newline before endstream: "Hi" at the default position
  // gives 33.
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "\nendstream";
}

bool encrypt_pdf(const std::string& in, const std::string& out, const std::string& user,
                 const std::string& owner) {
  int status = -1;
  run_program({"qpdf", "--encrypt", user, owner, "256", "--", in, out}, &status);
  return status == 0;
}

}  // namespace brevant::test
