#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/page_info.h"
#include "support/fixtures.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::TempDir;

TEST(Document, OpenCountSaveReopen) {
  TempDir dir;
  test::make_pdf(dir / "a.pdf", {{595, 842, 0}, {842, 595, 90}});
  Document doc = Document::open(dir / "a.pdf");
  EXPECT_EQ(doc.page_count(), 2);
  doc.set_catalog_name("PageMode", "UseOutlines");
  doc.save(dir / "b.pdf", SaveOptions{4, true});
  Document again = Document::open(dir / "b.pdf");
  EXPECT_EQ(again.page_count(), 2);
  auto geo = all_page_geometry(again);
  ASSERT_EQ(geo.size(), 2u);
  EXPECT_EQ(geo[1].rotation, 90);
  EXPECT_DOUBLE_EQ(geo[1].width(), 595);
  std::string qpdf = test::run_program({"qpdf", "--show-object=trailer", dir / "b.pdf"});
  EXPECT_FALSE(qpdf.empty());
}

TEST(Document, ErrorKindsOfOpening) {
  TempDir dir;
  test::write_file(dir / "empty.pdf", "");
  test::write_file(dir / "text.pdf", "this is not a pdf at all\n");
  EXPECT_THROW(Document::open(dir / "empty.pdf"), EmptyFileError);
  try {
    Document::open(dir / "text.pdf");
    FAIL();
  } catch (const EmptyFileError&) {
    FAIL() << "text is not empty input";
  } catch (const FileDataError& e) {
    EXPECT_NE(std::string(e.what()), "");
  }
  try {
    Document::open(dir / "missing.pdf");
    FAIL();
  } catch (const FileDataError&) {
    FAIL() << "a missing file is of neither data kind";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

TEST(Document, RefusesToSaveWithoutPages) {
  TempDir dir;
  Document doc = Document::new_pdf();
  EXPECT_EQ(doc.page_count(), 0);
  try {
    doc.save(dir / "none.pdf", SaveOptions{});
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "cannot save with zero pages");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}

TEST(Document, CppExceptionThroughGuardKeepsEngineUsable) {
  EXPECT_THROW(guarded([] { throw std::logic_error("inner"); }), std::logic_error);
  EXPECT_THROW(guarded([] { fz_throw(ctx(), FZ_ERROR_GENERIC, "boom %d", 1); }), EngineError);
  // MuPDF's exception stack is balanced: a later error is still caught.
  try {
    guarded([] { fz_throw(ctx(), FZ_ERROR_GENERIC, "again"); });
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "again");
  }
}
