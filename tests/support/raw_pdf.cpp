/*
 * Assembles a PDF in memory as one string. raw_pdf_text wraps each body in its object header and
 * endobj and hands the results to raw_pdf_file, which notes byte offsets while appending and then
 * writes the table and trailer from them. numbered() supplies the pairs that raw_pdf_text takes.
 */
#include "support/raw_pdf.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace brevant::test {

std::string raw_pdf_file(const std::vector<RawObject>& objects, const std::string& trailer) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, std::size_t> offsets;
  int max_num = 0;
  for (const RawObject& o : objects) {
    // Taken before the text is appended, so it points at the object's first byte; a number given
    // twice keeps the later offset.
    offsets[o.num] = out.size();
    out += o.text;
    max_num = std::max(max_num, o.num);
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(max_num + 1) + "\n";
  out += "0000000000 65535 f \n";
  for (int n = 1; n <= max_num; ++n) {
    // Each entry must be exactly 20 bytes, the space before the newline included.
    char line[32];
    auto it = offsets.find(n);
    if (it == offsets.end())
      std::snprintf(line, sizeof line, "%010d 00000 f \n", 0);
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(max_num + 1) + " " + trailer + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string raw_pdf_text(const std::vector<std::pair<int, std::string>>& objects, int root) {
  std::vector<RawObject> whole;
  whole.reserve(objects.size());
  for (const auto& [num, body] : objects)
    whole.push_back({num, std::to_string(num) + " 0 obj\n" + body + "\nendobj\n"});
  return raw_pdf_file(whole, "/Root " + std::to_string(root) + " 0 R");
}

std::vector<std::pair<int, std::string>> numbered(std::vector<std::string> bodies) {
  std::vector<std::pair<int, std::string>> out;
  out.reserve(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i)
    out.emplace_back(static_cast<int>(i + 1), std::move(bodies[i]));
  return out;
}

}  // namespace brevant::test
