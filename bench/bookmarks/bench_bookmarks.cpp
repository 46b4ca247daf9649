// Timing of the bookmark steps on a large folder table. Run with ./run.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/outline.h"
#include "pdftree/m03make_bookmark.h"
#include "pdftree/m22add_child_toc.h"
#include "support/bookmark_reference.h"
#include "support/raw_pdf.h"

using namespace brevant;
using engine::Document;

namespace {

// A PDF of `n` empty A4 pages written as text (one page tree node).
void write_pages(const std::string& path, int n) {
  // The references in these bodies count on numbering from 1 in list order: catalog 1, page tree
  // 2, pages from 3 on.
  std::vector<std::string> bodies;
  bodies.push_back("<</Type/Catalog/Pages 2 0 R>>");
  std::string kids;
  // Page i is object 3 + i, so n = 3 gives "3 0 R 4 0 R 5 0 R ".
  for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<</Type/Pages/Count " + std::to_string(n) + "/Kids[" + kids + "]>>");
  for (int i = 0; i < n; ++i) bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>");
  std::string out = test::raw_pdf_text(test::numbered(std::move(bodies)));
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

// `files` one-page files spread over `folders` folders, two levels deep
// (group / folder / file), one page each.
FolderTreeTable table(int files, int folders) {
  FolderTreeTable t;
  t.has_page_all = true;
  // Files per folder, by whole division. 5000 files in 500 folders give 10, so file 4999 lands in
  // folder 499 and group 9.
  int per = files / folders;
  for (int i = 0; i < files; ++i) {
    FolderTreeRow r;
    // Zero-based, one step per file because a file has one page; main adds 1 where it needs a page
    // number that starts at 1.
    r.page_all = i;
    r.page_count = 1;
    int folder = i / per;
    r.levels = {"group " + std::to_string(folder / 50), "folder " + std::to_string(folder),
                "file " + std::to_string(i) + ".pdf"};
    t.rows.push_back(std::move(r));
  }
  return t;
}

// Results leave the callable through its captured references, and the steady clock keeps a change
// of system time out of the figure.
double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "brevant-bench-bookmarks").string();
  std::filesystem::create_directories(dir);
  std::string pdf = dir + "/pages.pdf";
  const int files = 5000, folders = 500;
  write_pages(pdf, files);
  FolderTreeTable df = table(files, folders);

  Document doc = Document::open(pdf);
  double t_bookmarks = seconds([&] { doc = add_bookmarks_to_pdf(df, 3, std::move(doc)); });
  Toc toc;
  double t_read = seconds([&] { toc = read_outline(doc); });
  // The bookmark count comes from the outline read back above, so this line waits for that read
  // although it reports the earlier step's time.
  std::printf("folder and file bookmarks, %d files in %d folders: %zu bookmarks in %.3f s\n", files,
              folders, toc.size(), t_bookmarks);
  std::printf("read_outline of %zu entries: %.3f s\n", toc.size(), t_read);

  // Keys pair the one-based page with the file's name, so row 0 becomes page 1, "file 0.pdf".
  // Levels 1, 2, 1 put "section" under "chapter" and "annex" beside it.
  TocDict children;
  for (const auto& row : df.rows)
    children.set(static_cast<int>(*row.page_all + 1), *row.levels[2],
                 {TocEntry{1, "chapter", 1, {}}, TocEntry{2, "section", 1, {}},
                  TocEntry{1, "annex", 1, {}}});
  // The outline is read again for the count only after the timer has stopped.
  double t_children = seconds([&] { doc = add_children_to_existing_toc(std::move(doc), children); });
  std::printf("child bookmarks, 3 per file: %zu entries in %.3f s\n", read_outline(doc).size(),
              t_children);

  // Read outside the timed call, so that only the writing is measured.
  Toc big = read_outline(doc);
  double t_write = seconds([&] { write_outline(doc, big, 2); });
  std::printf("write_outline of %zu entries: %.3f s\n", big.size(), t_write);

  // The same table shape, smaller, the one-write-per-bookmark way.
  for (int n : {500, 1000}) {
    // n / 10 folders keep ten files per folder, as in the large table. Both documents still open
    // the full 5000-page file.
    FolderTreeTable small = table(n, n / 10);
    Document a = Document::open(pdf);
    Document b = Document::open(pdf);
    double linear = seconds([&] { a = add_bookmarks_to_pdf(small, 3, std::move(a)); });
    double quadratic = seconds([&] { b = test::one_write_per_bookmark(small, 3, std::move(b)); });
    bool same = read_outline(a, false) == read_outline(b, false);
    std::printf("%d files: written once %.3f s, one write per bookmark %.3f s, same outline: %s\n",
                n, linear, quadratic, same ? "yes" : "NO");
    // Timings of two different results can't be compared, so a mismatch ends the run with exit
    // code 1.
    if (!same) return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
