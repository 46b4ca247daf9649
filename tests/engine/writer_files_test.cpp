// How the writer ends its files and updates, and what it does with
// encrypted documents: each file is read back by qpdf and pikepdf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/handles.h"
#include "engine/writer.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_readers.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::vector<SaveOptions> kModes = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}};

std::string mode_name(const SaveOptions& m) {
  return "garbage " + std::to_string(m.garbage) + (m.deflate ? ", deflate" : "");
}

// The trailer's keys, the page count, the first page's text and the
// catalog's /PageMode as pikepdf reads them.
std::string summary(const std::string& pdf, const std::string& password = "") {
  int status = -1;
  std::string out = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
print("encrypted" if pdf.is_encrypted else "plain", len(pdf.pages), sorted(pdf.trailer.keys()))
print(pdf.Root.get("/PageMode"), show(pdf.trailer.get("/Info"), 1, True))
)PY",
                                      {pdf, password}, &status);
  EXPECT_EQ(status, 0) << "pikepdf could not read " << pdf;
  return out;
}

// What the section that a file ends with starts with: "xref" for a table,
// "N 0 obj" for a stream.
std::string last_section(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::int64_t size = in.tellg();
  std::int64_t from = size > 256 ? size - 256 : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.seekg(from);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  std::size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return "none";
  std::int64_t ofs = std::stoll(tail.substr(at + 10));
  std::string head(4, '\0');
  in.clear();
  in.seekg(ofs);
  in.read(head.data(), 4);
  return head == "xref" ? "table" : "stream";
}

// Appends an update with the engine's writer to the file `doc` came from.
void append_update(Document& doc, const std::string& path) {
  engine::OutputHandle out;
  const char* p = path.c_str();
  engine::guarded([&] { out.reset(fz_new_output_with_path(engine::ctx(), p, 1)); });
  engine::write_pdf_update(doc.raw(), out.get());
  fz_output* o = out.get();
  engine::guarded([&] { fz_close_output(engine::ctx(), o); });
}

void add_info_title(Document& doc, const char* title) {
  engine::guarded([&] {
    fz_context* c = engine::ctx();
    pdf_document* d = doc.raw();
    pdf_obj* info = pdf_add_new_dict(c, d, 1);
    pdf_dict_put_text_string(c, info, PDF_NAME(Title), title);
    pdf_dict_put_drop(c, pdf_trailer(c, d), PDF_NAME(Info), info);
  });
}

}  // namespace

// An update ends with a section of the kind the file's last one is, and
// its trailer holds only /Size, /Root, /Info, /ID and /Prev (with a
// stream's own keys), whatever the section before held: no /W, /Index or
// /Filter of an earlier cross-reference stream in a table's trailer. A
// second update follows the first the same way.
TEST(WriterFiles, UpdatesFollowTheFileTheyAreAppendedTo) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  struct Case {
    const char* name;
    std::vector<std::string> qpdf_args;  // how the starting file is made from a plain one
    const char* section;
  };
  const std::vector<Case> cases = {
      {"cross-reference table", {}, "table"},
      {"cross-reference stream", {"--object-streams=generate"}, "stream"},
  };
  const std::vector<std::string> allowed = {"/DecodeParms", "/Filter", "/ID", "/Index", "/Info", "/Length",
                                            "/Prev", "/Root", "/Size", "/Type", "/W"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    test::make_pdf(dir / "plain.pdf", 2);
    std::string start = dir / "start.pdf";
    if (k.qpdf_args.empty()) {
      fs::copy_file(dir / "plain.pdf", start);
    } else {
      std::vector<std::string> argv = {"qpdf"};
      argv.insert(argv.end(), k.qpdf_args.begin(), k.qpdf_args.end());
      argv.push_back(dir / "plain.pdf");
      argv.push_back(start);
      int status = -1;
      test::run_program(argv, &status);
      ASSERT_EQ(status, 0);
    }
    ASSERT_EQ(last_section(start), k.section);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("update " + std::to_string(round));
      {
        Document doc = Document::open(start);
        doc.set_catalog_name("PageMode", round == 1 ? "UseOutlines" : "UseThumbs");
        add_info_title(doc, round == 1 ? "First update" : "Second update");
        append_update(doc, start);
      }
      test::QpdfCheck check = test::qpdf_check(start);
      EXPECT_EQ(check.status, 0) << check.output;
      EXPECT_EQ(last_section(start), k.section);
      std::string seen = summary(start);
      EXPECT_NE(seen.find(round == 1 ? "/UseOutlines <</Title b'First update'>>"
                                     : "/UseThumbs <</Title b'Second update'>>"),
                std::string::npos)
          << seen;
      EXPECT_NE(seen.find("plain 2 "), std::string::npos) << seen;
      std::string keys = seen.substr(seen.find('['), seen.find(']') - seen.find('[') + 1);
      for (std::size_t at = keys.find('\''); at != std::string::npos; at = keys.find('\'', at + 1)) {
        std::size_t end = keys.find('\'', at + 1);
        std::string key = keys.substr(at + 1, end - at - 1);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), key), allowed.end()) << key;
        if (k.section == std::string("table")) {
          EXPECT_TRUE(key != "/W" && key != "/Index" && key != "/Type" && key != "/Filter") << key;
        }
        at = end;
      }
      EXPECT_NE(test::page_text(start, 2).find("Page 2"), std::string::npos);
      Document again = Document::open(start);
      EXPECT_EQ(again.page_count(), 2);
    }
  }
}

// Offsets past 10^10 bytes do not fit the ten digits of a table entry: the
// file then ends with a cross-reference stream, with five bytes or more per
// offset. Written after a hole of 10^10 bytes (a sparse file: nothing is
// stored for the hole), as a complete file in every mode and as an update.
// (qpdf's --check, poppler and MuPDF's opening read through the hole: qpdf
// reads every object and stream here instead, and pikepdf.)
TEST(WriterFiles, OffsetsPastTenDigitsGoIntoAStream) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  const std::int64_t hole = 10000000000;
  TempDir dir;
  test::make_pdf(dir / "in.pdf", 2);
  // Widths of the last section, pages, the second page's content and the
  // page mode, as pikepdf reads them; every object and stream read by qpdf.
  auto read_back = [](const std::string& pdf) {
    int status = -1;
    test::run_program({"sh", "-c", "exec qpdf --json=2 --json-key=qpdf --json-stream-data=inline "
                                   "--decode-level=generalized \"$0\" >/dev/null 2>&1", pdf},
                      &status);
    EXPECT_EQ(status, 0) << "qpdf could not read every object";
    std::string out = test::pikepdf_run(R"PY(
pdf = pikepdf.open(sys.argv[1])
print([int(w) for w in pdf.trailer.W], len(pdf.pages), pdf.Root.get("/PageMode"))
print(pdf.pages[1].obj.Contents.read_bytes().decode())
)PY",
                                        {pdf}, &status);
    EXPECT_EQ(status, 0);
    return out;
  };
  for (const SaveOptions& mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    std::string path = dir / "far.pdf";
    fs::remove(path);
    {
      Document doc = Document::open(dir / "in.pdf");
      engine::OutputHandle out;
      const char* p = path.c_str();
      engine::guarded([&] {
        fz_context* c = engine::ctx();
        out.reset(fz_new_output_with_path(c, p, 0));
        fz_write_string(c, out.get(), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
        fz_seek_output(c, out.get(), hole, SEEK_SET);
      });
      engine::write_pdf(doc.raw(), out.get(), engine::WriteOptions{mode.garbage, mode.deflate});
      fz_output* o = out.get();
      engine::guarded([&] { fz_close_output(engine::ctx(), o); });
    }
    ASSERT_GT(static_cast<std::int64_t>(fs::file_size(path)), hole);
    EXPECT_EQ(last_section(path), "stream");
    std::string seen = read_back(path);
    EXPECT_EQ(seen.substr(0, seen.find('\n')), "[1, 5, 2] 2 None");
    EXPECT_NE(seen.find("(Page 2)"), std::string::npos) << seen;
  }
  // An update after the hole, on a file that ended with a table.
  std::string path = dir / "grown.pdf";
  fs::copy_file(dir / "in.pdf", path);
  {
    Document doc = Document::open(path);
    ASSERT_EQ(::truncate(path.c_str(), hole), 0);
    doc.set_catalog_name("PageMode", "UseOutlines");
    append_update(doc, path);
  }
  EXPECT_EQ(last_section(path), "stream");
  std::string seen = read_back(path);
  EXPECT_EQ(seen.substr(0, seen.find('\n')), "[1, 5, 2] 2 /UseOutlines");
  fs::remove(path);
  fs::remove(dir / "far.pdf");
}

// An encrypted document (only an owner password, as the merge meets them)
// is written decrypted in every mode: strings, streams, objects inside
// object streams, the outline; no /Encrypt is left. One that needs its
// user password cannot be written, and no update is appended to an
// encrypted file: both are refused before anything is written.
TEST(WriterFiles, EncryptedDocumentsAreWrittenDecryptedOrRefused) {
  if (!test::have_pikepdf()) GTEST_SKIP() << "pikepdf missing";
  struct Kind {
    const char* name;
    std::vector<std::string> args;  // qpdf --encrypt ... --
  };
  const std::vector<Kind> kinds = {
      {"RC4 40 bits", {"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--"}},
      {"RC4 128 bits", {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
      {"AES 128 bits, object streams", {"--object-streams=generate", "--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
      {"AES 256 bits, object streams", {"--object-streams=generate", "--encrypt", "", "owner", "256", "--"}},
  };
  TempDir dir;
  test::make_pdf(dir / "plain.pdf", 2);
  {
    Document doc = Document::open(dir / "plain.pdf");
    add_info_title(doc, "Secret title (owner only)");
    doc.save(dir / "titled.pdf", SaveOptions{1, false});
  }
  const std::string want_text = test::page_text(dir / "titled.pdf", 2);
  for (const Kind& kind : kinds) {
    std::string enc = dir / "enc.pdf";
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), kind.args.begin(), kind.args.end());
    argv.push_back(dir / "titled.pdf");
    argv.push_back(enc);
    int status = -1;
    test::run_program(argv, &status);
    ASSERT_EQ(status, 0) << kind.name;
    ASSERT_NE(summary(enc).find("encrypted 2"), std::string::npos) << kind.name;
    for (const SaveOptions& mode : kModes) {
      SCOPED_TRACE(std::string(kind.name) + ", " + mode_name(mode));
      Document doc = Document::open(enc);
      ASSERT_FALSE(doc.needs_password());
      doc.save(dir / "out.pdf", mode);
      test::QpdfCheck check = test::qpdf_check(dir / "out.pdf");
      EXPECT_EQ(check.status, 0) << check.output;
      std::string seen = summary(dir / "out.pdf");
      EXPECT_NE(seen.find("plain 2 "), std::string::npos) << seen;
      EXPECT_EQ(seen.find("/Encrypt"), std::string::npos) << seen;
      EXPECT_NE(seen.find("b'Secret title (owner only)'"), std::string::npos) << seen;
      EXPECT_EQ(test::page_text(dir / "out.pdf", 2), want_text);
    }
    // No update on top of it.
    std::string before = test::read_file(enc);
    {
      Document doc = Document::open(enc);
      doc.set_catalog_name("PageMode", "UseOutlines");
      try {
        append_update(doc, enc);
        ADD_FAILURE() << kind.name << ": update written";
      } catch (const engine::EngineError& e) {
        EXPECT_STREQ(e.what(), "cannot append an update to an encrypted document");
      }
    }
    EXPECT_EQ(test::read_file(enc), before) << kind.name;
  }
  // A user password that was not given.
  ASSERT_TRUE(test::encrypt_pdf(dir / "titled.pdf", dir / "locked.pdf", "user", "owner"));
  Document locked = Document::open(dir / "locked.pdf");
  ASSERT_TRUE(locked.needs_password());
  for (const SaveOptions& mode : kModes) {
    try {
      locked.save(dir / "locked-out.pdf", mode);
      ADD_FAILURE() << mode_name(mode) << ": written";
    } catch (const engine::EngineError& e) {
      EXPECT_STREQ(e.what(), "cannot write a document that is locked by a password");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "locked-out.pdf"));
}

// A save into a file copies long runs of the document's file by the
// kernel; the file holds the same bytes as the same write into memory,
// with streams long enough to take that road, in every mode.
TEST(WriterFiles, KernelCopiesGiveTheSameBytes) {
  TempDir dir;
  std::string big(300 * 1024, ' ');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = "0123456789 abcdefgh\n"[i % 20];
  std::string ops = "BT /F1 18 Tf 20 200 Td (Long stream) Tj ET\n%" + big + "\n";
  test::write_raw_pdf(dir / "in.pdf",
                      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                       {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                           "/Resources << /Font << /F1 6 0 R >> >> /Contents 4 0 R >>"},
                       {4, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream"},
                       {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                           "/Resources << /Font << /F1 6 0 R >> >> /Contents [4 0 R 7 0 R] >>"},
                       {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                       {7, "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream"}});
  // With an /ID of its own, so that both writes keep it.
  Document::open(dir / "in.pdf").save(dir / "with_id.pdf", SaveOptions{0, false});
  for (const SaveOptions& mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    Document doc = Document::open(dir / "with_id.pdf");
    doc.save(dir / "file.pdf", mode);
    engine::BufferHandle buf;
    engine::guarded([&] { buf.reset(fz_new_buffer(engine::ctx(), 1024)); });
    engine::OutputHandle out;
    fz_buffer* b = buf.get();
    engine::guarded([&] { out.reset(fz_new_output_with_buffer(engine::ctx(), b)); });
    engine::write_pdf(doc.raw(), out.get(), engine::WriteOptions{mode.garbage, mode.deflate});
    fz_output* o = out.get();
    engine::guarded([&] { fz_close_output(engine::ctx(), o); });
    std::string memory(reinterpret_cast<const char*>(b->data), b->len);
    EXPECT_TRUE(test::read_file(dir / "file.pdf") == memory) << "the two writes differ";
    EXPECT_EQ(test::qpdf_check(dir / "file.pdf").status, 0);
    EXPECT_NE(test::page_text(dir / "file.pdf", 2).find("Long stream"), std::string::npos);
  }
}
