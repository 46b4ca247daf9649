// A resize that keeps the documents it builds in scratch files must give
// pages that look exactly as those of a resize held in memory, copy what
// the pages share only once however often it keeps them, and leave no
// file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/document.h"
#include "pdftree/merge_memory.h"
#include "platform/console.h"
#include "prep/m46pdf_resize.h"
#include "support/catalog_samples.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::ContentPage;
using brevant::test::TempDir;
namespace fs = std::filesystem;

TEST(ResizeScratchFile, PagesLookAsInAResizeHeldInMemory) {
  if (!test::have_program("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TempDir dir;
  // Pages that share the font and the image of the fixture writer, some
  // turned, some wider than tall.
  std::vector<ContentPage> pages;
  for (int i = 0; i < 12; ++i) {
    ContentPage p;
    p.content = "BT /F1 30 Tf 60 " + std::to_string(700 - 40 * i) + " Td (Sheet " +
                std::to_string(i + 1) + ") Tj ET q 120 0 0 80 " + std::to_string(100 + 20 * i) +
                " 200 cm /Im1 Do Q";
    p.rotate = (i % 4) * 90;
    if (i % 3 == 2) p.mediabox = "0 0 842 595";
    pages.push_back(p);
  }
  test::write_content_pdf(dir / "in.pdf", pages);

  auto resized = [&](const std::string& out, const ScratchPlan& plan) {
    CapturedOutput quiet;
    Document doc =
        resize_doc_auto_orientation(Document::open(dir / "in.pdf"), std::string("A5"), plan);
    doc.save(out, SaveOptions{1, false});
  };
  resized(dir / "memory.pdf", ScratchPlan{});
  fs::create_directories(dir / "scratch");
  // Kept in the scratch file whenever the process grew at all.
  resized(dir / "scratch.pdf", ScratchPlan{dir / "scratch", 1});
  EXPECT_TRUE(fs::is_empty(dir / "scratch"));
  for (int p = 1; p <= static_cast<int>(pages.size()); ++p) {
    test::Picture a = test::render(dir / "memory.pdf", p, 36);
    test::Picture b = test::render(dir / "scratch.pdf", p, 36);
    EXPECT_EQ(test::differing_share(a, b), 0.0) << "page " << p;
    EXPECT_EQ(test::page_text(dir / "scratch.pdf", p), test::page_text(dir / "memory.pdf", p))
        << "page " << p;
  }
}

TEST(ResizeScratchFile, SharedImageAndFontsAreWrittenOnceThroughEveryKeeping) {
  TempDir dir;
  // Every page draws the fixture writer's one image with both its fonts.
  std::vector<ContentPage> pages;
  for (int i = 0; i < 20; ++i) {
    ContentPage p;
    p.content = "BT /F1 20 Tf 60 700 Td (Sheet " + std::to_string(i + 1) +
                ") Tj /F2 20 Tf 0 -30 Td (notes) Tj ET q 300 0 0 200 100 300 cm /Im1 Do Q";
    p.rotate = (i % 2) * 90;
    pages.push_back(p);
  }
  test::write_content_pdf(dir / "in.pdf", pages);
  fs::create_directories(dir / "scratch");
  const std::string count_script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
images = fonts = 0
for o in pdf.objects:
    if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
        if o.get('/Subtype') == '/Image': images += 1
        if o.get('/Type') == '/Font': fonts += 1
print(images, fonts)
)";
  for (SaveOptions mode : {SaveOptions{1, false}, SaveOptions{2, false}, SaveOptions{3, false},
                           SaveOptions{4, true}}) {
    SCOPED_TRACE("garbage " + std::to_string(mode.garbage));
    {
      CapturedOutput quiet;
      // Kept in the scratch file after every page of both passes.
      Document doc = resize_doc_auto_orientation(Document::open(dir / "in.pdf"),
                                                 std::string("A4"), ScratchPlan{dir / "scratch", 1});
      doc.save(dir / "out.pdf", mode);
    }
    EXPECT_EQ(test::run_python(count_script, {dir / "out.pdf"}), "1 2\n");
    EXPECT_EQ(Document::open(dir / "out.pdf").page_count(), 20);
    EXPECT_TRUE(fs::is_empty(dir / "scratch"));
  }
}
