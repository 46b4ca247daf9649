// What the writer makes of single objects: the text it prints for them,
// objects whose text does not end as it should, streams it compresses,
// and the trailer's /ID. Each file is read back by qpdf and pikepdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/scratch_file.h"
#include "engine/writer.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_readers.h"
#include "support/raw_pdf.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::RawObject;
using brevant::test::TempDir;

namespace {

const std::vector<SaveOptions> kModes = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}};

std::string mode_name(const SaveOptions& m) {
  return "garbage " + std::to_string(m.garbage) + (m.deflate ? ", deflate" : "");
}

RawObject obj(int num, const std::string& body) {
  return {num, std::to_string(num) + " 0 obj\n" + body + "\nendobj\n"};
}

std::string content(const std::string& ops) {
  return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

// A page showing `text`, under a catalog with `extra` entries.
std::vector<RawObject> one_page(const std::string& text, const std::string& extra = "") {
  return {obj(1, "<< /Type /Catalog /Pages 2 0 R " + extra + " >>"),
          obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
          obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                 "/Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>"),
          obj(4, content("BT /F1 18 Tf 20 200 Td (" + text + ") Tj ET")),
          obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")};
}

// The catalog's entries other than /Pages, /PageMode and /Type, with what
// their references lead to, as pikepdf reads them.
std::string catalog_extras(const std::string& pdf) {
  int status = -1;
  std::string out = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1])
for k in sorted(pdf.Root.keys()):
    if k not in ("/Pages", "/PageMode", "/Type"):
        print(k, show(pdf.Root[k], 1, True))
)PY",
                                      {pdf}, &status);
  EXPECT_EQ(status, 0) << "pikepdf could not read " << pdf;
  return out;
}

}  // namespace

// Every kind of value comes back as it was, whether the writer copies the
// object or prints it (garbage 2 and up print every object; the catalog,
// changed here, is printed in every mode): keys that are the empty name,
// names that need escapes, integers, reals, strings with parentheses,
// backslashes, line ends and binary bytes. Integers past 32 bits, which
// MuPDF's parser cuts to their low 32 bits as it reads them, come through
// whole when they are put in by the engine.
TEST(WriterObjects, EveryValueReadsBackAsItWas) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  const std::vector<std::pair<const char*, std::string>> values = {
      {"empty-name key", "/ 7 0 R"},
      {"empty name as a value", "/EmptyValue / /AfterEmpty 1"},
      {"empty name in an array", "/EmptyInArray [/ / 5 /]"},
      {"escaped names", "/A#20B /C#23D /Delims /D#28#29#3C#3E#5B#5D#7B#7D#2F#25 /J#E3#81#82 1"},
      {"integers", "/Ints [0 -1 2147483647 -2147483648]"},
      {"reals", "/Reals [0.5 -0.0001 12345.5 .25 -7.75 0.000125 -1677721.5]"},
      {"strings", "/Strings [(a\\(b\\)c\\\\d) (line\\nnext\\r) (tab\\there) <00FF10> <FEFF30DA> (\\101\\102) ()]"},
      {"nesting", "/Nest [1 [2 [3 << /K /V /Arr [true false null] >>]]]"},
  };
  std::string extras;
  for (const auto& [what, text] : values) extras += text + " ";
  TempDir dir;
  std::vector<RawObject> objects = one_page("Values", extras);
  objects.push_back(obj(7, "<< /Marker (seven) / (empty key inside) >>"));
  test::write_file(dir / "in.pdf", test::raw_pdf_file(objects, "/Root 1 0 R"));
  const std::string expected = catalog_extras(dir / "in.pdf");
  ASSERT_NE(expected.find("/ <<"), std::string::npos) << expected;

  for (bool changed : {false, true}) {
    for (const SaveOptions& mode : kModes) {
      SCOPED_TRACE(mode_name(mode) + (changed ? ", catalog changed" : ""));
      Document doc = Document::open(dir / "in.pdf");
      if (changed) {
        doc.set_catalog_name("PageMode", "UseOutlines");
        engine::guarded([&] {
          fz_context* c = engine::ctx();
          pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc.raw()), PDF_NAME(Root));
          pdf_dict_puts_drop(c, root, "BigInts", pdf_new_array(c, doc.raw(), 4));
          pdf_obj* a = pdf_dict_gets(c, root, "BigInts");
          for (std::int64_t v : {std::int64_t(1) << 40, -(std::int64_t(1) << 53) - 1, INT64_MAX, INT64_MIN})
            pdf_array_push_drop(c, a, pdf_new_int(c, v));
        });
      }
      doc.save(dir / "out.pdf", mode);
      test::QpdfCheck check = test::qpdf_check(dir / "out.pdf");
      EXPECT_EQ(check.status, 0) << check.output;
      std::vector<std::string> want = test::lines_of(expected);
      if (changed) {
        want.push_back("/BigInts [1099511627776 -9007199254740993 9223372036854775807 -9223372036854775808]");
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(test::lines_of(catalog_extras(dir / "out.pdf")), want);
      // The engine reads it back the same way.
      Document again = Document::open(dir / "out.pdf");
      EXPECT_EQ(again.page_count(), 1);
      EXPECT_NE(test::page_text(dir / "out.pdf", 1).find("Values"), std::string::npos);
    }
  }
}

// An object whose text does not end with "endobj" where it should is
// written whole from what was read, never copied with the next object's
// first token; a clean one next to it is unchanged.
TEST(WriterObjects, ObjectsWithoutEndobjAreWrittenWhole) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  struct Case {
    const char* name;
    int num;           // the sloppy object
    std::string text;  // its whole text in the file
  };
  const std::string marker = "<< /Marker (kept) /Size 7 0 R >>";
  const std::string ops = "BT /F1 18 Tf 20 200 Td (Sloppy page) Tj ET";
  const std::vector<Case> cases = {
      {"dictionary, the next object right after", 8, "8 0 obj\n" + marker + "\n"},
      {"dictionary glued to endobj", 8, "8 0 obj\n" + marker + "endobj\n"},
      {"dictionary, next line is the next object's header", 8, "8 0 obj " + marker + "\n\n"},
      {"array, the next object right after", 7, "7 0 obj\n[1 (two) /Three]\n"},
      {"stream without endobj", 4, "4 0 obj\n" + content(ops) + "\n"},
      {"page dictionary without endobj", 3,
       "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
       "/Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>\n"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    // The same objects, every one closed properly, give what must be read.
    std::vector<RawObject> clean = one_page("Sloppy page", "/Extra 8 0 R");
    clean.push_back(obj(7, "[1 (two) /Three]"));
    clean.push_back(obj(8, marker));
    std::vector<RawObject> sloppy = clean;
    for (RawObject& o : sloppy)
      if (o.num == k.num) o.text = k.text;
    // The sloppy object is followed by another one (never by the table).
    std::sort(sloppy.begin(), sloppy.end(), [&](const RawObject& a, const RawObject& b) {
      return (a.num == k.num) > (b.num == k.num);
    });
    test::write_file(dir / "clean.pdf", test::raw_pdf_file(clean, "/Root 1 0 R"));
    test::write_file(dir / "sloppy.pdf", test::raw_pdf_file(sloppy, "/Root 1 0 R"));
    const std::string expected = catalog_extras(dir / "clean.pdf");
    ASSERT_NE(expected.find("Three"), std::string::npos) << expected;
    for (const SaveOptions& mode : kModes) {
      SCOPED_TRACE(std::string(k.name) + ", " + mode_name(mode));
      Document::open(dir / "sloppy.pdf").save(dir / "out.pdf", mode);
      test::QpdfCheck check = test::qpdf_check(dir / "out.pdf");
      EXPECT_EQ(check.status, 0) << check.output;
      EXPECT_EQ(check.output.find("endobj"), std::string::npos) << check.output;
      EXPECT_EQ(catalog_extras(dir / "out.pdf"), expected);
      EXPECT_NE(test::page_text(dir / "out.pdf", 1).find("Sloppy page"), std::string::npos);
    }
  }
}

// Compressing a stream that has no filter drops the /DecodeParms it may
// still carry (a reader would run its predictor over the new data); a
// stream that has a filter keeps filter and parameters as they are.
TEST(WriterObjects, CompressionDropsStaleDecodeParms) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  const std::string ops = "q 0 0 1 rg 72 72 200 200 re f Q BT /F1 18 Tf 20 20 Td (Stale parameters) Tj ET";
  struct Case {
    const char* name;
    std::string parms;  // entries of the page content's dictionary
  };
  const std::vector<Case> cases = {
      {"parameters in the dictionary", "/DecodeParms << /Predictor 12 /Columns 4 >>"},
      {"parameters in an array", "/DecodeParms [<< /Predictor 2 /Colors 3 >>]"},
      {"parameters as a reference", "/DecodeParms 9 0 R"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    std::vector<RawObject> objects = one_page("unused");
    objects[3] = obj(4, "<< " + k.parms + " /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops +
                            "\nendstream");
    objects.push_back(obj(9, "<< /Predictor 12 /Columns 4 >>"));
    test::write_file(dir / "in.pdf", test::raw_pdf_file(objects, "/Root 1 0 R"));
    const std::string want = test::page_text(dir / "in.pdf", 1);
    ASSERT_NE(want.find("Stale parameters"), std::string::npos);
    Document::open(dir / "in.pdf").save(dir / "out.pdf", SaveOptions{4, true});
    test::QpdfCheck check = test::qpdf_check(dir / "out.pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(test::page_text(dir / "out.pdf", 1), want);
    int status = -1;
    std::string seen = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1])
c = pdf.pages[0].obj.Contents
print(sorted(k for k in c.stream_dict.keys() if k != "/Length"), c.read_bytes().decode())
)PY",
                                         {dir / "out.pdf"}, &status);
    EXPECT_EQ(seen, "['/Filter'] " + ops + "\n");
    EXPECT_EQ(test::differing_share(test::render(dir / "out.pdf", 1), test::render(dir / "in.pdf", 1)), 0.0);
  }
}

// Every file the engine saves carries an /ID: one it had stays; one
// without gets twice the same 16 bytes, the same for the same content and
// another one for other content. Working files written for the scratch
// keeping get none of their own, so that merging through them changes no
// byte of the result.
TEST(WriterObjects, EverySavedFileHasAnId) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  auto id_of = [](const std::string& pdf) {
    int status = -1;
    std::string out = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1])
i = pdf.trailer.get("/ID")
print("none" if i is None else " ".join(bytes(s).hex() for s in i))
)PY",
                                        {pdf}, &status);
    EXPECT_EQ(status, 0);
    return out.substr(0, out.find('\n'));
  };
  TempDir dir;
  test::write_file(dir / "plain.pdf", test::raw_pdf_file(one_page("No id"), "/Root 1 0 R"));
  test::write_file(dir / "other.pdf", test::raw_pdf_file(one_page("No id, other text"), "/Root 1 0 R"));
  const std::string kept = "00112233445566778899aabbccddeeff 0123456789abcdef0123456789abcdef";
  test::write_file(dir / "with_id.pdf",
                   test::raw_pdf_file(one_page("Has an id"),
                                      "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> "
                                      "<0123456789abcdef0123456789abcdef>]"));
  ASSERT_EQ(id_of(dir / "plain.pdf"), "none");
  for (const SaveOptions& mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    Document::open(dir / "plain.pdf").save(dir / "a.pdf", mode);
    Document::open(dir / "plain.pdf").save(dir / "b.pdf", mode);
    Document::open(dir / "other.pdf").save(dir / "c.pdf", mode);
    Document::open(dir / "with_id.pdf").save(dir / "d.pdf", mode);
    Document fresh = Document::new_pdf();
    engine::guarded([&] {
      pdf_document* d = fresh.raw();
      fz_context* c = engine::ctx();
      pdf_obj* page = pdf_add_page(c, d, fz_make_rect(0, 0, 100, 100), 0, nullptr, nullptr);
      pdf_insert_page(c, d, -1, page);
      pdf_drop_obj(c, page);
    });
    fresh.save(dir / "e.pdf", mode);
    const std::string a = id_of(dir / "a.pdf");
    ASSERT_EQ(a.size(), 65u) << a;
    EXPECT_EQ(a.substr(0, 32), a.substr(33));
    EXPECT_EQ(id_of(dir / "b.pdf"), a);
    EXPECT_NE(id_of(dir / "c.pdf"), a);
    EXPECT_EQ(id_of(dir / "d.pdf"), kept);
    EXPECT_EQ(id_of(dir / "e.pdf").size(), 65u);
    for (const char* f : {"a.pdf", "c.pdf", "d.pdf", "e.pdf"}) EXPECT_EQ(test::qpdf_check(dir / f).status, 0) << f;
  }
  // A scratch file written through an fz_output gets no /ID; the document
  // saved from it gets one then.
  auto scratch = engine::ScratchFile::create(dir.str());
  ASSERT_TRUE(scratch.has_value());
  Document doc = Document::open(dir / "plain.pdf");
  ASSERT_TRUE(engine::keep_in_file(doc, *scratch, false));
  ASSERT_TRUE(engine::guarded_value([&] {
    return pdf_dict_get(engine::ctx(), pdf_trailer(engine::ctx(), doc.raw()), PDF_NAME(ID)) == nullptr;
  }));
  doc.save(dir / "f.pdf", SaveOptions{1, false});
  EXPECT_EQ(id_of(dir / "f.pdf").size(), 65u);
}
