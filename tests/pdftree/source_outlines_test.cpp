// The merge reads each file's outline while the file is open; the outline
// step must still give what reading the files itself gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/outline.h"
#include "platform/console.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/m21get_eachPDF_toc.h"
#include "support/fixtures.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

TocEntry E(int level, std::string title, int page) { return TocEntry{level, std::move(title), page, {}}; }

void pdf_with_outline(const std::string& path, int pages, const Toc& toc) {
  fs::create_directories(fs::path(path).parent_path());
  test::make_pdf(path + ".plain", pages);
  Document doc = Document::open(path + ".plain");
  if (!toc.empty()) write_outline(doc, toc);
  doc.save(path + ".tmp", SaveOptions{});
  doc.close();
  fs::remove(path + ".plain");
  fs::rename(path + ".tmp", path);
}

FolderTreeRow row(const std::string& path, const std::string& name) {
  FolderTreeRow r;
  r.page_all = 0;
  r.full_path = path;
  r.sortpath = path;
  r.levels = {name};
  return r;
}

std::vector<std::string> entries(const TocDict& d) {
  std::vector<std::string> out;
  for (const auto& [key, toc] : d.items())
    for (const TocEntry& e : toc)
      out.push_back(std::to_string(key.page) + " " + key.title + ": " + std::to_string(e.level) +
                    " " + e.title + " " + std::to_string(e.page));
  return out;
}

}  // namespace

TEST(SourceOutlines, OutlineStepGivesWhatTheFilesHoldNowAfterTheMerge) {
  TempDir dir;
  pdf_with_outline(dir / "a.pdf", 2, {E(1, "Alpha", 1), E(2, "Alpha two", 2)});
  pdf_with_outline(dir / "b.pdf", 1, {});
  pdf_with_outline(dir / "c.pdf", 3, {E(1, "Gamma", 3)});
  pdf_with_outline(dir / "d.pdf", 1, {E(1, "Delta", 1)});
  FolderTreeTable table;
  table.has_page_all = true;
  table.rows = {row(dir / "a.pdf", "a.pdf"), row(dir / "b.pdf", "b.pdf"),
                row(dir / "c.pdf", "c.pdf"), row(dir / "d.pdf", "d.pdf"),
                row(dir / "a.pdf", "a.pdf")};  // the same file twice
  FolderTreeTable merged;
  {
    CapturedOutput quiet;
    Document doc = merge_pdfs_from_df(table, merged);
    ASSERT_EQ(doc.page_count(), 9);
  }
  // Changed after the merge: c gets a new outline, b gets one, d is gone.
  pdf_with_outline(dir / "c.pdf", 3, {E(1, "Gamma new", 2)});
  pdf_with_outline(dir / "b.pdf", 1, {E(1, "Beta", 1)});
  fs::remove(dir / "d.pdf");

  const std::vector<std::string> expected = {
      "1 a.pdf: 1 Alpha 1", "1 a.pdf: 2 Alpha two 2", "3 b.pdf: 1 Beta 1",
      "4 c.pdf: 1 Gamma new 2", "8 a.pdf: 1 Alpha 1", "8 a.pdf: 2 Alpha two 2"};
  // Right after the merge, and once more with every file read afresh.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    CapturedOutput out;
    TocDict d = get_each_pdf_toc(merged);
    EXPECT_EQ(entries(d), expected);
    EXPECT_EQ(out.text(), "");
  }
}
