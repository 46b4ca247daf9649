// Times page resizing and page numbering on a generated document whose
// pages share one font and one image.
//
//   bench_pages [pages] [work folder]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document.h"
#include "platform/console.h"
#include "prep/m46pdf_resize.h"
#include "prep/m47add_pagenum.h"
#include "support/raw_pdf.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// Pages of four rotations and two sizes; each draws text in the shared font,
// the shared 64 x 64 image and a few paths.
void write_input(const std::string& path, int pages) {
  // The order of the bodies fixes the object numbers used in the references: 1 catalog, 2 page
  // tree, 3 font, 4 image, then page i at 5 + 2i with its content at 6 + 2i.
  std::vector<std::string> bodies;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Raw RGB, three bytes a pixel, 12288 bytes in all. The largest value is 252, from 63 * 4 and
  // from (63 + 63) * 2, so no component wraps round in its byte.
  std::string pixels;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      pixels += static_cast<char>(x * 4);
      pixels += static_cast<char>(y * 4);
      pixels += static_cast<char>((x + y) * 2);
    }
  bodies.push_back("<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" +
                   pixels + "\nendstream");
  for (int i = 0; i < pages; ++i) {
    // Every third page is landscape while the rotation repeats every four pages, so the
    // combinations repeat after twelve. Page index 9 is landscape and turned by 90 degrees.
    bool wide = i % 3 == 0;
    std::string box = wide ? "0 0 842 595" : "0 0 595 842";
    std::ostringstream c;
    // The image is scaled to 150 by 150 points inside q and Q, so that its matrix does not shift
    // the text drawn after it.
    c << "0.2 0.4 0.8 rg 60 60 200 120 re f 0 g 2 w 60 300 m 400 320 l S "
      << "q 150 0 0 150 300 100 cm /Im1 Do Q BT /F1 24 Tf 60 500 Td (Page " << (i + 1)
      << " of the benchmark) Tj ET";
    std::string content = c.str();
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Rotate " +
                     std::to_string((i % 4) * 90) +
                     " /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
                     std::to_string(6 + 2 * i) + " 0 R >>");
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                     "\nendstream");
  }
  std::ofstream(path, std::ios::binary) << test::raw_pdf_text(test::numbered(std::move(bodies)));
}

// Drops the text and counts the calls. The steps still do their printing work, but the terminal's
// speed stays out of the timings.
class NullOutput : public OutputStream {
 public:
  void write(std::string_view) override { ++writes; }
  long writes = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::stoi(argv[1]) : 2000;
  fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "brevant-bench-pages";
  fs::create_directories(work);
  std::string in = (work / "input.pdf").string(), out = (work / "output.pdf").string();
  write_input(in, pages);

  NullOutput sink;
  // The sink is a local object handed over by pointer, so the previous output has to be set again
  // before main ends.
  OutputStream* previous = set_output(&sink);
  auto t0 = std::chrono::steady_clock::now();
  engine::Document doc = engine::Document::open(in);
  double t_open = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  // The document is moved through each step and back, so the steps work on one document in turn
  // and the page numbers go onto pages that are already resized.
  doc = resize_doc_auto_orientation(std::move(doc), std::string("A4"));
  double t_resize = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  doc = add_page_numbers_to_doc(std::move(doc), PageNumberOptions{});
  double t_number = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  doc.save(out, SaveOptions{1, false});
  double t_save = seconds_since(t0);
  set_output(previous);

  // The whole file is read as bytes, both for its size and for the search below.
  std::ifstream f(out, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The input holds a single image for all its pages, so the count shows whether resizing kept it
  // shared or copied it. The pattern accepts the name with or without a space before it.
  std::regex image("/Subtype ?/Image");
  long images = std::distance(std::sregex_iterator(saved.begin(), saved.end(), image),
                              std::sregex_iterator());
  std::printf("pages              %d\n", pages);
  std::printf("open               %.3f s\n", t_open);
  std::printf("resize (A4)        %.3f s\n", t_resize);
  std::printf("page numbers       %.3f s\n", t_number);
  std::printf("save (garbage 1)   %.3f s\n", t_save);
  std::printf("input size         %.1f MB\n", fs::file_size(in) / 1e6);
  std::printf("output size        %.1f MB\n", saved.size() / 1e6);
  std::printf("images in output   %ld\n", images);
  // Two calls of write are counted as one printed line.
  std::printf("printed lines      %ld\n", sink.writes / 2);
  return 0;
}
