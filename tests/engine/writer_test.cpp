// The engine writes documents itself, copying what it can straight from the
// file a document was read from. In every save mode its files must hold what
// MuPDF's own save of the same document holds: the same objects reachable
// from the catalog (numbering aside), the same pages, text, pictures and
// outline, as qpdf and poppler read them.
#include "engine/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/outline.h"
#include "engine/pages.h"
#include "engine/scratch_file.h"
#include "support/fixtures.h"
#include "support/mini_json.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"
#include "support/qpdf_bookmarks.h"
#include "support/reference_dedupe.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::Json;
using brevant::test::TempDir;

namespace {

TocEntry E(int level, std::string title, int page) { return TocEntry{level, std::move(title), page, {}}; }

std::string stream_body(const std::string& dict_entries, const std::string& data, int length) {
  return "<< " + dict_entries + " /Length " + std::to_string(length) + " >>\nstream\n" + data +
         "\nendstream";
}

// Three pages under a nested page tree that passes on resources and a media
// box; one font shared by every page; page 2 turned by 90 degrees; links by
// name (name tree and old-style /Dests), by page and to a web address; a
// note with its popup; an outline with a named target; a stream with an
// indirect /Length, one whose /Length is short of its data, one without a
// filter; an object nothing refers to; a reference to a missing object.
void write_mixed_pdf(const std::string& path) {
  std::string p3 = "BT /F1 18 Tf 40 300 Td (Third page, indirect length) Tj ET";
  test::write_raw_pdf(
      path,
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 20 0 R >> /Dests 21 0 R "
              "/Outlines 30 0 R /Extra 50 0 R /Missing 99 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 3 /Resources 40 0 R "
              "/MediaBox [0 0 300 400] >>"},
          {10, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>"},
          {40, "<< /Font << /F1 41 0 R >> >>"},
          {41, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
          {3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R 11 0 R] >>"},
          {6, test::text_stream("One \\(first\\)", 20, 300)},
          {7, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /C [1 0 0] "
              "/A << /S /GoTo /D (two) >> >>"},
          {8, "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /Border [0 0 1] "
              "/A << /S /URI /URI (https://example.com/\\(x\\)) >> >>"},
          {9, "<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] /Contents <FEFF00E9> "
              "/Popup 12 0 R >>"},
          {12, "<< /Type /Annot /Subtype /Popup /Rect [40 40 140 90] /Parent 9 0 R >>"},
          {11, "<< /Type /Annot /Subtype /Link /Rect [0 30 10 40] /Dest /three >>"},
          {20, "<< /Names [(two) [4 0 R /XYZ 0 0.333333 null]] >>"},
          {21, "<< /three [5 0 R /Fit] >>"},
          {4, "<< /Type /Page /Parent 10 0 R /Rotate 90 /Contents 16 0 R /Annots [17 0 R] >>"},
          {16, test::text_stream("Two, turned", 20, 300)},
          {17, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"},
          {5, "<< /Type /Page /Parent 10 0 R /Contents 18 0 R >>"},
          {18, "<< /Length 19 0 R >>\nstream\n" + p3 + "\nendstream"},
          {19, std::to_string(p3.size())},
          {30, "<< /Type /Outlines /First 31 0 R /Last 32 0 R /Count 2 >>"},
          {31, "<< /Title (Start) /Parent 30 0 R /Next 32 0 R /Dest [3 0 R /XYZ 0 400 0] >>"},
          {32, "<< /Title <FEFF30DA30FC30B8> /Parent 30 0 R /Prev 31 0 R /A << /S /GoTo /D (two) >> >>"},
          {50, "<< /Short 51 0 R /Plain 52 0 R >>"},
          {51, stream_body("", "0123456789abcdef", 10)},
          {52, stream_body("/Kind /Plain", "plain bytes, never filtered", 27)},
          {60, "<< /Note (nothing refers to this) >>"},
      });
}

// The save the engine made before it wrote files itself: MuPDF's writer,
// after the in-memory duplicate merge for garbage 3 and 4.
void save_with_mupdf(const Document& doc, const std::string& path, const SaveOptions& mode) {
  pdf_document* d = doc.raw();
  pdf_write_options o = pdf_default_write_options;
  o.do_garbage = mode.garbage;
  if (mode.garbage >= 3) {
    test::fold_duplicates_in_memory(d, mode.garbage >= 4);
    o.do_garbage = 2;
  }
  o.do_compress = o.do_compress_images = o.do_compress_fonts = mode.deflate ? 1 : 0;
  const char* p = path.c_str();
  engine::guarded([&] { pdf_save_document(engine::ctx(), d, p, &o); });
}

// What qpdf reads from the file, reachable from the trailer's /Root and
// /Info, with every reference replaced by the order in which a walk (keys
// sorted, arrays in order) first met its object, so that numbering plays no
// part. Streams are given by their decoded data; /Length, /Filter and
// /DecodeParms are left out.
class Canonical {
 public:
  explicit Canonical(const std::string& pdf) {
    int status = -1;
    std::string out = test::run_program({"qpdf", "--json=2", "--json-key=qpdf",
                                         "--json-stream-data=inline",
                                         "--decode-level=generalized", pdf},
                                        &status);
    EXPECT_TRUE(status == 0 || status == 3) << "qpdf --json failed on " << pdf;
    Json json = test::parse_json(out);
    objects_ = json["qpdf"][1].object;
    const Json& trailer = objects_["trailer"]["value"];
    std::string top = "trailer <<";
    for (const char* key : {"/Info", "/Root"})
      if (trailer[key].type != Json::Type::Null) top += std::string(key) + " " + value(trailer[key]);
    lines_.push_back(top + ">>");
    for (std::size_t i = 0; i < order_.size(); ++i) lines_.push_back(object(order_[i]));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string ref(const std::string& r) {
    auto [it, fresh] = ids_.try_emplace(r, static_cast<int>(order_.size()));
    if (fresh) order_.push_back(r);
    return "@" + std::to_string(it->second);
  }
  static bool is_ref(const std::string& s) {
    return s.size() > 2 && s.compare(s.size() - 2, 2, " R") == 0 && s[0] >= '0' && s[0] <= '9';
  }
  std::string value(const Json& v, bool stream_dict = false) {
    switch (v.type) {
      case Json::Type::Null: return "null";
      case Json::Type::Bool: return v.boolean ? "true" : "false";
      case Json::Type::Number: {
        char b[64];
        std::snprintf(b, sizeof b, "%.6g", v.number);
        return b;
      }
      case Json::Type::String: return is_ref(v.string) ? ref(v.string) : v.string;
      case Json::Type::Array: {
        std::string s = "[";
        for (const Json& e : v.array) s += value(e) + " ";
        return s + "]";
      }
      case Json::Type::Object: {
        std::string s = "<<";
        for (const auto& [k, e] : v.object) {
          if (stream_dict && (k == "/Length" || k == "/Filter" || k == "/DecodeParms")) continue;
          s += k + " " + value(e) + " ";
        }
        return s + ">>";
      }
    }
    return "?";
  }
  std::string object(const std::string& r) {
    auto it = objects_.find("obj:" + r);
    if (it == objects_.end()) return "missing";
    const Json& o = it->second;
    if (o["stream"].type != Json::Type::Null)
      return value(o["stream"]["dict"], true) + " stream " + o["stream"]["data"].string;
    return value(o["value"]);
  }

  std::map<std::string, Json> objects_;
  std::map<std::string, int> ids_;
  std::vector<std::string> order_;
  std::vector<std::string> lines_;
};

int qpdf_check(const std::string& pdf) {
  int status = -1;
  test::run_program({"qpdf", "--check", pdf}, &status);
  return status;
}

int page_count_of(const std::string& pdf) {
  std::string info = test::run_program({"pdfinfo", pdf});
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

struct Origin {
  const char* name;
  std::function<Document(const TempDir&)> make;
};

}  // namespace

TEST(DocumentWriter, SavesTheSameContentAsMuPdfInEveryMode) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm", "pdftohtml"})
    if (!test::have_program(tool)) GTEST_SKIP() << tool << " missing";
  TempDir dir;
  const std::string mixed = dir / "mixed.pdf";
  const std::string packed = dir / "packed.pdf";
  write_mixed_pdf(mixed);
  // The same file with its objects in object streams and an xref stream.
  int status = -1;
  test::run_program({"qpdf", "--object-streams=generate", mixed, packed}, &status);
  ASSERT_TRUE(status == 0 || status == 3);  // 3: warnings (the short /Length)

  const std::vector<Origin> origins = {
      // Every object read from the file and written out as it stands there.
      {"read from its file", [&](const TempDir&) { return Document::open(mixed); }},
      {"read from object streams", [&](const TempDir&) { return Document::open(packed); }},
      // Objects from the file next to new and changed ones.
      {"read, then changed",
       [&](const TempDir&) {
         Document doc = Document::open(mixed);
         Document more = Document::open(packed);
         engine::append_all_pages(doc, more);
         write_outline(doc, {E(1, "Front", 1), E(2, "Turned", 2), E(1, "Again", 5)});
         doc.set_catalog_name("PageMode", "UseOutlines");
         return doc;
       }},
      // Built in memory only.
      {"merged in memory",
       [&](const TempDir&) {
         Document doc = Document::new_pdf();
         engine::append_all_pages(doc, Document::open(mixed));
         engine::append_all_pages(doc, Document::open(packed));
         write_outline(doc, {E(1, "One", 1), E(1, "Six", 6)});
         return doc;
       }},
      // Kept in a scratch file twice while it grew, then changed.
      {"kept in a scratch file",
       [&](const TempDir& d) {
         auto scratch = engine::ScratchFile::create(d.str());
         EXPECT_TRUE(scratch.has_value());
         Document doc = Document::new_pdf();
         engine::append_all_pages(doc, Document::open(mixed));
         EXPECT_TRUE(engine::keep_in_file(doc, *scratch, false));
         engine::append_all_pages(doc, Document::open(packed));
         EXPECT_TRUE(engine::keep_in_file(doc, *scratch, true));
         write_outline(doc, {E(1, "Kept", 4)});
         return doc;
       }},
  };
  const std::vector<SaveOptions> modes = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}};

  for (const Origin& origin : origins) {
    for (const SaveOptions& mode : modes) {
      SCOPED_TRACE(std::string(origin.name) + ", garbage " + std::to_string(mode.garbage) +
                   (mode.deflate ? ", deflate" : ""));
      TempDir work;
      const std::string old_pdf = work / "mupdf.pdf";
      const std::string new_pdf = work / "engine.pdf";
      {
        Document doc = origin.make(work);
        save_with_mupdf(doc, old_pdf, mode);
      }
      {
        Document doc = origin.make(work);
        doc.save(new_pdf, mode);
      }
      EXPECT_EQ(qpdf_check(new_pdf), 0);
      EXPECT_EQ(Canonical(new_pdf).lines(), Canonical(old_pdf).lines());
      int pages = page_count_of(old_pdf);
      ASSERT_GT(pages, 0);
      ASSERT_EQ(page_count_of(new_pdf), pages);
      for (int p = 1; p <= pages; ++p) {
        EXPECT_EQ(test::page_text(new_pdf, p), test::page_text(old_pdf, p)) << "page " << p;
        EXPECT_EQ(test::differing_share(test::render(new_pdf, p, 36), test::render(old_pdf, p, 36)),
                  0.0)
            << "page " << p;
      }
      EXPECT_EQ(test::poppler_outline(new_pdf), test::poppler_outline(old_pdf));
      auto q_new = test::qpdf_bookmarks(new_pdf), q_old = test::qpdf_bookmarks(old_pdf);
      ASSERT_EQ(q_new.size(), q_old.size());
      for (std::size_t i = 0; i < q_new.size(); ++i) {
        EXPECT_EQ(q_new[i].title, q_old[i].title);
        EXPECT_EQ(q_new[i].page, q_old[i].page);
        EXPECT_EQ(q_new[i].numbers, q_old[i].numbers);
      }
    }
  }
}

// In deflate mode a stream without a filter is stored compressed and reads
// back as the same bytes; streams copied as they stand keep their filters.
TEST(DocumentWriter, DeflateCompressesUnfilteredStreamsOnly) {
  if (!test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  TempDir dir;
  write_mixed_pdf(dir / "mixed.pdf");
  Document doc = Document::open(dir / "mixed.pdf");
  doc.save(dir / "out.pdf", SaveOptions{4, true});
  int status = -1;
  std::string json = test::run_program(
      {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=none", dir / "out.pdf"}, &status);
  ASSERT_EQ(status, 0);
  Json objects = test::parse_json(json)["qpdf"][1];
  int streams = 0;
  for (const auto& [key, o] : objects.object) {
    if (o["stream"].type == Json::Type::Null) continue;
    ++streams;
    EXPECT_EQ(o["stream"]["dict"]["/Filter"].string, "/FlateDecode") << key;
  }
  EXPECT_GT(streams, 3);
  EXPECT_EQ(test::page_text(dir / "out.pdf", 1), test::page_text(dir / "mixed.pdf", 1));
}

// A document opened from a file the engine wrote and left unchanged is
// written without MuPDF loading its objects: the document's own object
// cache stays as it was (an indirect /Length is read the same way).
TEST(DocumentWriter, ObjectsReadFromTheFileAreNotKeptByTheDocument) {
  TempDir dir;
  write_mixed_pdf(dir / "mixed.pdf");
  Document::open(dir / "mixed.pdf").save(dir / "saved.pdf", SaveOptions{0, false});
  Document doc = Document::open(dir / "saved.pdf");
  auto loaded = [&] {
    int n = 0;
    engine::guarded([&] {
      fz_context* c = engine::ctx();
      pdf_document* d = doc.raw();
      for (int i = 1; i < pdf_xref_len(c, d); ++i)
        if (pdf_get_xref_entry_no_null(c, d, i)->obj) ++n;
    });
    return n;
  };
  int before = loaded();
  for (int garbage : {0, 1}) {
    doc.save(dir / "out.pdf", SaveOptions{garbage, false});
    EXPECT_EQ(loaded(), before) << "garbage " << garbage;
    EXPECT_EQ(page_count_of(dir / "out.pdf"), 3);
  }
}
