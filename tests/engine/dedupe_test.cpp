#include "engine/dedupe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/handles.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::page_text;
using brevant::test::TempDir;

namespace {

// A document whose pages each carry their own copies of the same font, the
// same resource dictionary (pointing at that page's font copy) and the same
// first content stream, plus a second content stream that names the page.
// Pages themselves are identical apart from their contents.
void build_repetitive(pdf_document* doc, int pages) {
  fz_context* c = ctx();
  guarded([&] {
    for (int i = 0; i < pages; ++i) {
      pdf_obj* font = pdf_add_new_dict(c, doc, 4);
      pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
      pdf_obj* res = pdf_add_new_dict(c, doc, 1);
      pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
      pdf_dict_puts(c, fonts, "F1", font);
      const char* same = "BT /F1 12 Tf 72 760 Td (Shared heading) Tj ET\n";
      char own[96];
      fz_snprintf(own, sizeof own, "BT /F1 24 Tf 72 700 Td (Sheet %d) Tj ET\n", i + 1);
      fz_buffer* b1 = fz_new_buffer_from_copied_data(c, (const unsigned char*)same, strlen(same));
      fz_buffer* b2 = fz_new_buffer_from_copied_data(c, (const unsigned char*)own, strlen(own));
      pdf_obj* page = pdf_add_page(c, doc, fz_make_rect(0, 0, 595, 842), 0, res, b1);
      pdf_obj* pdict = pdf_resolve_indirect(c, page);
      pdf_obj* s2 = pdf_add_stream(c, doc, b2, nullptr, 0);
      pdf_obj* contents = pdf_new_array(c, doc, 2);
      pdf_array_push(c, contents, pdf_dict_get(c, pdict, PDF_NAME(Contents)));
      pdf_array_push(c, contents, s2);
      pdf_dict_put(c, pdict, PDF_NAME(Contents), contents);
      pdf_insert_page(c, doc, -1, page);
      pdf_drop_obj(c, page);
      pdf_drop_obj(c, contents);
      pdf_drop_obj(c, s2);
      fz_drop_buffer(c, b1);
      fz_drop_buffer(c, b2);
      pdf_drop_obj(c, res);
      pdf_drop_obj(c, font);
    }
  });
}

int object_count(const std::string& path) {
  Document d = Document::open(path);
  pdf_document* raw = d.raw();
  return guarded_value([&] { return pdf_xref_len(ctx(), raw); }) - 1;
}

}  // namespace

// Level 4 folds fonts, resource dictionaries (equal only once their fonts
// are folded: a second pass) and equal content streams; level 3 leaves
// streams alone. Pages never merge and every page keeps its own text.
TEST(Dedupe, FoldsEqualObjectsButNeverPages) {
  struct Case {
    bool streams;
    int expected_merged;
  };
  const int pages = 5;
  // Per page beyond the first: font, resources; with streams also the
  // shared content stream.
  const std::vector<Case> cases = {{false, 2 * (pages - 1)}, {true, 3 * (pages - 1)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.streams ? "with streams" : "without streams");
    TempDir dir;
    Document doc = Document::new_pdf();
    build_repetitive(doc.raw(), pages);
    doc.save(dir / "before.pdf", SaveOptions{2, false});
    DedupeResult r = merge_duplicate_objects(doc.raw(), k.streams);
    EXPECT_EQ(r.merged, k.expected_merged);
    EXPECT_GE(r.passes, 3);  // fonts, then resources, then a pass that finds nothing
    doc.save(dir / "after.pdf", SaveOptions{2, false});

    EXPECT_EQ(object_count(dir / "before.pdf") - object_count(dir / "after.pdf"),
              k.expected_merged);
    int status = -1;
    test::run_program({"qpdf", "--check", dir / "after.pdf"}, &status);
    EXPECT_EQ(status, 0);
    Document again = Document::open(dir / "after.pdf");
    EXPECT_EQ(again.page_count(), pages);
    for (int i = 1; i <= pages; ++i) {
      std::string text = page_text(dir / "after.pdf", i);
      EXPECT_NE(text.find("Shared heading"), std::string::npos) << i;
      EXPECT_NE(text.find("Sheet " + std::to_string(i)), std::string::npos) << i;
    }
  }
}

// Streams whose dictionaries agree but whose bytes differ stay apart.
TEST(Dedupe, KeepsDistinctObjects) {
  TempDir dir;
  test::make_pdf(dir / "in.pdf", 3);  // same-length contents "Page 1" .. "Page 3"
  Document doc = Document::open(dir / "in.pdf");
  merge_duplicate_objects(doc.raw(), true);
  doc.save(dir / "out.pdf", SaveOptions{2, false});
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(page_text(dir / "out.pdf", i).find("Page " + std::to_string(i)),
              std::string::npos);
}

// A file read back from disk (objects loaded lazily) folds the same way as
// one built in memory.
TEST(Dedupe, WorksOnAnOpenedFile) {
  TempDir dir;
  {
    Document doc = Document::new_pdf();
    build_repetitive(doc.raw(), 4);
    doc.save(dir / "src.pdf", SaveOptions{1, false});
  }
  Document doc = Document::open(dir / "src.pdf");
  DedupeResult r = merge_duplicate_objects(doc.raw(), true);
  EXPECT_EQ(r.merged, 9);
  doc.save(dir / "out.pdf", SaveOptions{2, false});
  int status = -1;
  test::run_program({"qpdf", "--check", dir / "out.pdf"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(page_text(dir / "out.pdf", 4).find("Sheet 4"), std::string::npos);
}
