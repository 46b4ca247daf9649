#include "engine/dedupe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/handles.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_readers.h"
#include "support/pdf_samples.h"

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

// The objects and pages of a saved file.
struct Counts {
  int objects;
  int pages;
};

Counts counts_of(const std::string& path) {
  Document d = Document::open(path);
  return {object_count(path), d.page_count()};
}

}  // namespace

// Level 4 folds fonts, resource dictionaries (equal only once their fonts
// are folded: a second round) and equal content streams; level 3 leaves
// streams alone. Pages never fold and every page keeps its own text; the
// document itself is not changed by the search. The same holds for a
// document built in memory and for one read back from its file.
TEST(Dedupe, FoldsEqualObjectsButNeverPages) {
  struct Case {
    const char* origin;
    int garbage;
    int folded;
  };
  const int pages = 5;
  // Per page beyond the first: font, resources; at level 4 also the shared
  // content stream.
  const std::vector<Case> cases = {{"memory", 3, 2 * (pages - 1)}, {"memory", 4, 3 * (pages - 1)},
                                   {"file", 3, 2 * (pages - 1)},   {"file", 4, 3 * (pages - 1)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.origin) + ", garbage " + std::to_string(k.garbage));
    TempDir dir;
    Document doc = Document::new_pdf();
    build_repetitive(doc.raw(), pages);
    if (std::string(k.origin) == "file") {
      doc.save(dir / "src.pdf", SaveOptions{1, false});
      doc = Document::open(dir / "src.pdf");
    }
    doc.save(dir / "standard.pdf", SaveOptions{2, false});
    doc.save(dir / "folded.pdf", SaveOptions{k.garbage, k.garbage == 4});
    doc.save(dir / "again.pdf", SaveOptions{2, false});

    EXPECT_EQ(object_count(dir / "standard.pdf") - object_count(dir / "folded.pdf"), k.folded);
    EXPECT_EQ(object_count(dir / "again.pdf"), object_count(dir / "standard.pdf"));
    int status = -1;
    test::run_program({"qpdf", "--check", dir / "folded.pdf"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counts_of(dir / "folded.pdf").pages, pages);
    for (int i = 1; i <= pages; ++i) {
      std::string text = page_text(dir / "folded.pdf", i);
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
  doc.save(dir / "out.pdf", SaveOptions{4, false});
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(page_text(dir / "out.pdf", i).find("Page " + std::to_string(i)),
              std::string::npos);
}

// Layers whose dictionaries read the same stay apart: which layers are
// shown is kept by object (here one of the two is hidden), so folding them
// would show or hide both.
TEST(Dedupe, LayersNeverFold) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  TempDir dir;
  std::string ops = "/OC /a BDC BT /F1 14 Tf 20 200 Td (SHOWN) Tj ET EMC "
                    "/OC /b BDC BT /F1 14 Tf 20 100 Td (HIDDEN) Tj ET EMC";
  test::write_raw_pdf(dir / "in.pdf",
                      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R] "
                           "/D << /Order [10 0 R 11 0 R] /OFF [11 0 R] >> >> >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> /Properties << /a 10 0 R /b 11 0 R >> >> >>"},
                       {4, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream"},
                       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                       {10, "<< /Type /OCG /Name (Notes) >>"},
                       {11, "<< /Type /OCG /Name (Notes) >>"}});
  for (int garbage : {3, 4}) {
    SCOPED_TRACE("garbage " + std::to_string(garbage));
    Document::open(dir / "in.pdf").save(dir / "out.pdf", SaveOptions{garbage, garbage == 4});
    int status = -1;
    std::string seen = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1])
ocp = pdf.Root.OCProperties
print(len(set(o.objgen for o in ocp.OCGs)), [o.objgen == ocp.D.OFF[0].objgen for o in ocp.OCGs])
)PY",
                                         {dir / "out.pdf"}, &status);
    EXPECT_EQ(seen, "2 [False, True]\n");
    std::string text = page_text(dir / "out.pdf", 1);
    EXPECT_NE(text.find("SHOWN"), std::string::npos) << text;
    EXPECT_EQ(text.find("HIDDEN"), std::string::npos) << text;
  }
}

// The search alone, on hand-made digests and references: folds that need
// earlier ones come in later rounds, a digest that agrees by chance folds
// nothing when the objects differ, objects that refer to themselves in a
// loop stay apart, objects that do not take part never fold.
TEST(Dedupe, SearchRoundsAndConfirmation) {
  struct Obj {
    int digest;
    std::vector<int> refs;
    bool takes_part;
  };
  struct Case {
    const char* name;
    std::vector<Obj> objects;     // numbered from 1
    std::vector<int> into;        // expected, from object 1
    int rounds;
  };
  const std::vector<Case> cases = {
      {"a fold that needs an earlier one",  // 1 and 2 are equal once 4 folds into 3
       {{2, {3}, true}, {2, {4}, true}, {1, {}, true}, {1, {}, true}},
       {1, 1, 3, 3},
       3},
      {"same digest, different objects",  // `same` says no for digest 9
       {{9, {}, true}, {9, {}, true}, {1, {}, true}, {1, {}, true}},
       {1, 2, 3, 3},
       2},
      {"loops stay apart",
       {{1, {2}, true}, {1, {1}, true}},
       {1, 2},
       1},
      {"outside the search",
       {{1, {}, false}, {1, {}, true}, {1, {}, true}},
       {1, 2, 2},
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::size_t n = k.objects.size() + 1;
    std::vector<int> edges;
    std::vector<std::uint32_t> begin(n, 0), end(n, 0);
    DuplicateSearch s;
    s.takes_part.assign(n, 0);
    s.digest.assign(n, Digest{});
    for (std::size_t i = 1; i < n; ++i) {
      const Obj& o = k.objects[i - 1];
      s.takes_part[i] = o.takes_part;
      s.digest[i][0] = static_cast<unsigned char>(o.digest);
      begin[i] = static_cast<std::uint32_t>(edges.size());
      edges.insert(edges.end(), o.refs.begin(), o.refs.end());
      end[i] = static_cast<std::uint32_t>(edges.size());
    }
    s.edges = &edges;
    s.begin = &begin;
    s.end = &end;
    DuplicateResult r = find_duplicates(s, [&](int a, int b) {
      return k.objects[static_cast<std::size_t>(a - 1)].digest != 9 &&
             k.objects[static_cast<std::size_t>(b - 1)].digest != 9;
    });
    std::vector<int> into(r.into.begin() + 1, r.into.end());
    EXPECT_EQ(into, k.into);
    EXPECT_EQ(r.rounds, k.rounds);
  }
}
