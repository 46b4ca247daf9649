// Merge benchmark driver.
//   merge_bench generate DIR FILES PAGES   write FILES small PDFs with PAGES pages in all
//   merge_bench files OUT.pdf IN.pdf...     append the files in order, save (garbage 1)
//   merge_bench folder OUT.pdf DIR          table build + sort + merge + save
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/pages.h"
#include "pdftree/m01make_treedata.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/m04file_name_replace.h"
#include "platform/console.h"

using namespace brevant;
using Clock = std::chrono::steady_clock;

namespace {

// Measures from a fixed start, so callers get a single step's time by subtracting the steps before
// it.
double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// One small PDF: a text line per page, a link on the first page to the last.
void write_pdf(const std::string& path, int file_no, int pages) {
  // The index is the object number and slot 0 stays empty. Page i is object 5 + 2i and its content
  // stream 6 + 2i, so three pages need objects 1 to 10 and 11 slots.
  std::vector<std::string> objs(4 + 2 * pages + 1);  // objs[num]
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objs[3] = "<< /Font << /F1 4 0 R >> >>";
  objs[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // With three pages this is object 9; with one page it is 5, and the link leads to its own page.
  int last_page = 5 + 2 * (pages - 1);
  for (int i = 0; i < pages; ++i) {
    int page = 5 + 2 * i;
    std::string content = "BT /F1 24 Tf 72 720 Td (File " + std::to_string(file_no) + " page " +
                          std::to_string(i + 1) + ") Tj ET 0 0 1 rg 72 72 200 200 re f";
    std::string annots = i == 0 ? " /Annots [<< /Type /Annot /Subtype /Link /Rect [72 72 272 272] "
                                  "/Border [0 0 0] /Dest [" + std::to_string(last_page) +
                                  " 0 R /Fit] >>]"
                                : "";
    objs[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 3 0 R "
                 "/Contents " + std::to_string(page + 1) + " 0 R" + annots + " >>";
    // /Length counts the content alone; the line break before "endstream" is not part of it.
    objs[page + 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                     "\nendstream";
  }
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> off(objs.size());
  for (std::size_t n = 1; n < objs.size(); ++n) {
    // Taken before the object is appended, so that it is the byte position of "n 0 obj", which the
    // cross-reference table has to give.
    off[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + objs[n] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // Entry 0 is the head of the free list. It counts in the section size and in /Size, which is why
  // objs.size() fits both with its empty slot.
  out += "xref\n0 " + std::to_string(objs.size()) + "\n0000000000 65535 f \n";
  for (std::size_t n = 1; n < objs.size(); ++n) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes long: ten offset digits, five generation
    // digits, the letter, three spaces and the line break. The space before the line break is
    // therefore needed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size()) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  // Binary mode keeps line breaks as single bytes, so the recorded offsets stay true. The
  // temporary stream closes the file at the end of this statement.
  std::ofstream(path, std::ios::binary) << out;
}

int usage() {
  std::fprintf(stderr,
               "usage: merge_bench generate DIR FILES PAGES\n"
               "       merge_bench files OUT.pdf IN.pdf...\n"
               "       merge_bench folder OUT.pdf DIR\n");
  return 2;
}

}  // namespace

// The argument count is checked together with the mode, so a known mode with the wrong number of
// arguments also falls through to the usage text and exit code 2.
int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  if (mode == "generate" && argc == 5) {
    std::string dir = argv[2];
    int files = std::stoi(argv[3]), pages = std::stoi(argv[4]);
    // 1, 2, 3, 1, 2, 3 ... pages, the last file taking what is left, spread
    // over ten sub-folders so that the table has two levels.
    int left = pages;
    for (int f = 0; f < files; ++f) {
      // Four files and 10 pages give 1, 2, 3 and then the remaining 4.
      int n = (f == files - 1) ? left : 1 + f % 3;
      if (n < 1) n = 1;
      char name[64];
      // The folder repeats every ten files while the file number runs on: file 13 becomes
      // /part03/doc0013.pdf.
      std::snprintf(name, sizeof name, "/part%02d/doc%04d.pdf", f % 10, f);
      std::string path = dir + name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      write_pdf(path, f, n);
      left -= n;
    }
    return 0;
  }
  if (mode == "files" && argc >= 4) {
    auto t0 = Clock::now();
    engine::Document out = engine::Document::new_pdf();
    for (int i = 3; i < argc; ++i) {
      // Opened inside the timed part, so the merge time includes reading the inputs. The source is
      // destroyed at the end of its pass, before the next one is opened.
      engine::Document src = engine::Document::open(argv[i]);
      engine::append_all_pages(out, src);
    }
    double t_merge = since(t0);
    out.save(argv[2], SaveOptions{});
    // This second reading of the clock comes after the save, so subtracting the merge time leaves
    // the save time.
    std::fprintf(stderr, "files: %d, pages: %d, merge %.3f s, save %.3f s\n", argc - 3,
                 out.page_count(), t_merge, since(t0) - t_merge);
    return 0;
  }
  if (mode == "folder" && argc == 4) {
    auto t0 = Clock::now();
    auto [table, levels] = build_tree_data(argv[3]);
    FolderTreeTable df = prepare_treedata_for_merge(table);
    double t_table = since(t0);
    // Calling the lambda at once limits the capture object's life to the merge; saving and
    // reporting run without it.
    engine::Document out = [&] {
      CapturedOutput quiet;  // the count line
      return merge_pdfs_from_df(df, df);
    }();
    // Total time so far less the table step. The save time below is found the same way, so the
    // three figures add up to the whole run.
    double t_merge = since(t0) - t_table;
    out.save(argv[2], SaveOptions{});
    std::fprintf(stderr, "rows: %zu, pages: %d, table %.3f s, merge %.3f s, save %.3f s\n",
                 df.rows.size(), out.page_count(), t_table, t_merge,
                 since(t0) - t_table - t_merge);
    return 0;
  }
  return usage();
}
