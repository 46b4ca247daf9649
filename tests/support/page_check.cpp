/*
 * Writes small PDFs from given content streams and reads PDFs back through poppler's command line
 * tools. The readers share one pattern: run a tool for the wanted page or the whole file, take its
 * output from stdout or from a file in a temporary folder, and parse it into plain structs.
 * ink_box() and differing_share() then work on the pictures that render() returns, without running
 * anything.
 */
#include "support/page_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/pdf_samples.h"
#include "support/raw_pdf.h"

namespace brevant::test {
void write_content_pdf(const std::string& path, const std::vector<ContentPage>& pages) {
  // 1 catalog, 2 page tree, 3 Helvetica, 4 Times-Roman, 5 image, then a page
  // and its content stream per page.
  std::vector<std::string> bodies;
  std::string kids;
  // Page i is object 6 + 2i and its content stream 7 + 2i: two pages give the kids 6 and 8 with
  // the streams 7 and 9. The bodies below must be added in just this order, because the references
  // count on it.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                   " >>");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
  // The length is given because the bytes include zeros, at which a plain C string would end. Four
  // pixels of three bytes make the 12 of /Length.
  std::string pixels = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00", 12);
  bodies.push_back("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Length 12 >>\nstream\n" + pixels + "\nendstream");
  for (size_t i = 0; i < pages.size(); ++i) {
    const ContentPage& p = pages[i];
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.mediabox + "]";
    if (!p.cropbox.empty()) page += " /CropBox [" + p.cropbox + "]";
    if (p.rotate) page += " /Rotate " + std::to_string(p.rotate);
    page += " /Resources << /Font << /F1 3 0 R /F2 4 0 R >> /XObject << /Im1 5 0 R >> >>";
    // Without this entry the stream object is still written, so the numbers of later pages do not
    // shift.
    if (p.with_contents) page += " /Contents " + std::to_string(7 + 2 * i) + " 0 R";
    page += " " + p.extra + " >>";
    bodies.push_back(page);
    bodies.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" +
                     p.content + "\nendstream");
  }
  write_raw_pdf(path, numbered(std::move(bodies)));
}

Picture render(const std::string& pdf, int page, int dpi) {
  TempDir dir;
  std::string prefix = dir / "r";
  int status = 0;
  // With -singlefile the name has no page number, so the result is r.ppm whatever the page.
  run_program({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
               std::to_string(page), "-singlefile", "-cropbox", "-aa", "no", "-aaVector", "no", pdf, prefix},
              &status);
  if (status != 0) throw std::runtime_error("pdftoppm failed on " + pdf);
  std::string data = read_file(prefix + ".ppm");
  // P6 <w> <h> <max>\n<bytes>
  size_t pos = 0;
  // Skips white space, then returns the characters up to the next white space; at the end of the
  // data it returns an empty string.
  auto token = [&] {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P6") throw std::runtime_error("unexpected picture format");
  Picture pic;
  pic.width = std::stoi(token());
  pic.height = std::stoi(token());
  // The maximum value is read but not used. Exactly one white space byte follows it; skipping more
  // would swallow pixels whose bytes happen to look like white space.
  token();
  ++pos;
  size_t bytes = static_cast<size_t>(pic.width) * pic.height * 3;
  if (data.size() < pos + bytes) throw std::runtime_error("short picture");
  pic.rgb.assign(data.begin() + pos, data.begin() + pos + bytes);
  return pic;
}

InkBox ink_box(const Picture& pic, int threshold) {
  InkBox box;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      if (pic.grey(x, y) >= threshold) continue;
      if (!box.any) {
        // The far edges are exclusive: a single dark pixel at (3, 5) gives the box 3, 5, 4, 6.
        // Without a dark pixel `any` stays false and the edges stay 0.
        box = {true, x, y, x + 1, y + 1};
      } else {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x + 1);
        box.y1 = std::max(box.y1, y + 1);
      }
    }
  return box;
}

double differing_share(const Picture& a, const Picture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return 1;
  size_t differ = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k])) > tolerance) {
        ++differ;
        // A pixel counts once, however many of its channels differ. At a tolerance of 40 a
        // difference of 40 still passes and 41 counts.
        break;
      }
  return static_cast<double>(differ) / (a.rgb.size() / 3);
}

std::string page_text(const std::string& pdf, int page) {
  std::string p = std::to_string(page);
  return run_program({"pdftotext", "-f", p, "-l", p, pdf, "-"});
}

std::vector<Word> words(const std::string& pdf, int page) {
  TempDir dir;
  std::string out = dir / "w.html";
  run_program({"pdftotext", "-bbox", "-cropbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf,
               out});
  // Kept in a variable because the regex iterator and its matches refer to these characters.
  std::string html = read_file(out);
  // Coordinates may be negative. The word's text is kept as the HTML has it, entities included.
  std::regex re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  std::vector<Word> result;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    result.push_back(Word{m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return result;
}

namespace {

// Goes through the text once and does not look again at what it has decoded, so "&amp;lt;" becomes
// "&lt;" and not "<". Other entities, such as numeric ones, stay as they are.
std::string xml_unescape(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [name, ch] : kEntities) {
      if (s.compare(i, std::strlen(name), name) == 0) {
        out += ch;
        i += std::strlen(name);
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

}  // namespace

std::vector<OutlineItem> poppler_outline(const std::string& pdf) {
  std::string xml = run_program({"pdftohtml", "-xml", "-stdout", "-i", "-q", pdf});
  // Each <outline> opens one level deeper; items are one per line.
  std::vector<OutlineItem> items;
  // The outermost <outline> raises this to 1, so top items have level 1 and the items of an
  // <outline> nested in it level 2.
  int level = 0;
  std::regex item("<item(?: page=\"(-?[0-9]+)\")?[^>]*>(.*)</item>");
  for (const std::string& line : lines_of(xml)) {
    if (line == "<outline>") {
      ++level;
    } else if (line == "</outline>") {
      --level;
    } else if (std::smatch m; line.starts_with("<item") && std::regex_match(line, m, item)) {
      OutlineItem it;
      it.level = level;
      it.title = xml_unescape(m[2]);
      // The page attribute is optional in the pattern; without it the page stays -1.
      if (m[1].matched) it.page = std::stoi(m[1]);
      items.push_back(std::move(it));
    }
  }
  return items;
}

}  // namespace brevant::test
