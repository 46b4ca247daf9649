// A merge that keeps the growing document in a scratch file must give the
// very same saved bytes as one held in memory, and leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/outline.h"
#include "platform/console.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/merge_memory.h"
#include "support/fixtures.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

TocEntry E(int level, std::string title, int page) { return TocEntry{level, std::move(title), page, {}}; }

// Two pages with a link by name, a link to a page, a URI link and a note.
void write_links_pdf(const std::string& path) {
  test::write_raw_pdf(
      path,
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources 40 0 R "
              "/MediaBox [0 0 300 400] >>"},
          {40, "<< /Font << /F1 41 0 R >> >>"},
          {41, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R] >>"},
          {6, test::text_stream("Scratch one", 20, 300)},
          {7, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /C [1 0 0] "
              "/A << /S /GoTo /D (two) >> >>"},
          {8, "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /Border [0 0 1] "
              "/A << /S /URI /URI (https://example.com/\\(x\\)) >> >>"},
          {9, "<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] /Contents <FEFF00E9> >>"},
          {20, "<< /Names [(two) [4 0 R /XYZ 0 0.333333 null]] >>"},
          {4, "<< /Type /Page /Parent 2 0 R /Contents 16 0 R /Annots [17 0 R] >>"},
          {16, test::text_stream("Scratch two", 20, 300)},
          {17, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"},
      });
}

FolderTreeRow row(const std::string& path) {
  FolderTreeRow r;
  r.full_path = path;
  r.sortpath = path;
  r.levels = {fs::path(path).filename().string()};
  return r;
}

// The merge as the run does it, then outline changes that free objects,
// the temporary save, the reopening and the final save.
std::string merge_and_save(const FolderTreeTable& table, const std::string& work,
                           const SaveOptions& mode, const ScratchPlan& plan = {}) {
  Document doc;
  {
    CapturedOutput quiet;
    FolderTreeTable merged;
    doc = merge_pdfs_from_df(table, merged, plan);
  }
  write_outline(doc, {E(1, "first", 1), E(2, "inner", 2)});
  write_outline(doc, {E(1, "again", 3)});
  doc.save(work + "/temp.pdf", SaveOptions{0, false});
  doc.close();
  Document again = Document::open(work + "/temp.pdf");
  write_outline(again, {E(1, "final", 2)});
  again.save(work + "/final.pdf", mode);
  again.close();
  return test::read_file(work + "/final.pdf");
}

}  // namespace

TEST(MergeScratchFile, SameBytesAsAMergeInMemoryForEverySaveMode) {
  TempDir dir;
  FolderTreeTable table;
  for (int i = 0; i < 5; ++i) {
    std::string p = dir / ("in/f" + std::to_string(i) + ".pdf");
    fs::create_directories(fs::path(p).parent_path());
    if (i % 2) {
      write_links_pdf(p);
    } else {
      test::make_pdf(p, 1 + i);
    }
    table.rows.push_back(row(p));
  }
  table.rows.push_back(row(dir / "in/missing.pdf"));
  fs::create_directories(dir / "mem");
  fs::create_directories(dir / "scratch");
  fs::create_directories(dir / "work");

  struct Mode {
    int garbage;
    bool deflate;
  };
  for (Mode m : {Mode{1, false}, Mode{2, false}, Mode{3, false}, Mode{4, true}}) {
    SCOPED_TRACE("garbage " + std::to_string(m.garbage));
    std::string in_memory = merge_and_save(table, dir / "mem", SaveOptions{m.garbage, m.deflate});
    std::string through_file;
    // Every file goes into the scratch file as soon as it is added.
    through_file = merge_and_save(table, dir / "work", SaveOptions{m.garbage, m.deflate},
                                  ScratchPlan{dir / "scratch", 1});
    ASSERT_FALSE(in_memory.empty());
    EXPECT_TRUE(in_memory == through_file) << "saved files differ";
    EXPECT_TRUE(fs::is_empty(dir / "scratch"));
  }
}
