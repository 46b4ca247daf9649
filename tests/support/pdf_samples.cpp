#include "support/pdf_samples.h"

#include <algorithm>
#include <map>

#include "support/fixtures.h"

namespace brevant::test {

void write_raw_pdf(const std::string& path, const std::vector<std::pair<int, std::string>>& objects,
                   int root) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, std::size_t> offsets;
  int max_num = 0;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    max_num = std::max(max_num, num);
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(max_num + 1) + "\n";
  out += "0000000000 65535 f \n";
  for (int n = 1; n <= max_num; ++n) {
    char line[32];
    auto it = offsets.find(n);
    if (it == offsets.end())
      snprintf(line, sizeof line, "%010d 00000 f \n", 0);
    else
      snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(max_num + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file(path, out);
}

std::string text_stream(const std::string& text, int x, int y) {
  std::string content = "BT /F1 24 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
                        text + ") Tj ET";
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
