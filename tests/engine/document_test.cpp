/*
 * Checks what opening and saving a Document promise: page count and rotation survive a save and
 * reopen, unusable input raises an exception of the right kind, and errors raised inside guarded
 * come out as C++ exceptions. Tests that touch files build them in a TempDir of their own, so they
 * need no order among themselves. Inputs that could block are opened through a child, and its
 * findings come back as text.
 */
#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/page_info.h"
#include "support/blocking_inputs.h"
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
  // Garbage level 4 folds equal objects, so this save must still leave two separate pages.
  doc.save(dir / "b.pdf", SaveOptions{4, true});
  Document again = Document::open(dir / "b.pdf");
  EXPECT_EQ(again.page_count(), 2);
  auto geo = all_page_geometry(again);
  ASSERT_EQ(geo.size(), 2u);
  EXPECT_EQ(geo[1].rotation, 90);
  // The width is that of the turned page: 842 x 595 with rotation 90 is shown 595 wide.
  EXPECT_DOUBLE_EQ(geo[1].width(), 595);
  std::string qpdf = test::run_program({"qpdf", "--show-object=trailer", dir / "b.pdf"});
  EXPECT_FALSE(qpdf.empty());
}

TEST(Document, ErrorKindsOfOpening) {
  TempDir dir;
  test::write_file(dir / "empty.pdf", "");
  test::write_file(dir / "text.pdf", "this is not a pdf at all\n");
  EXPECT_THROW(Document::open(dir / "empty.pdf"), EmptyFileError);
  // Handlers are tried in order, so the narrower kind stands first; a wider one before it could
  // take the exception and hide which kind was thrown. FAIL() returns from the test, so a
  // successful open cannot slip past the handlers.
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

// Whatever is not a regular file is refused from what it is, without being
// read or waited on: today's readers would wait for ever on a pipe without
// a writer and read /dev/zero without end.
TEST(Document, OpenRefusesWhatIsNotARegularFile) {
  TempDir dir;
  test::make_blocking_inputs(dir.str());
  std::vector<std::pair<std::string, std::string>> cases = {
      {"pipe.pdf", "it is a named pipe, not a regular file"},
      {"link_to_pipe.pdf", "it is a named pipe, not a regular file"},
      {"zero.pdf", "it is a character device, not a regular file"},
      {"socket.pdf", "it is a socket, not a regular file"},
  };
  // This case joins the list only on machines where a block device is found.
  if (std::string dev = test::some_block_device(); !dev.empty()) {
    std::filesystem::create_symlink(dev, dir / "disk.pdf");
    cases.push_back({"disk.pdf", "it is a block device, not a regular file"});
  }
  std::filesystem::create_directories(dir / "folder.pdf");
  cases.push_back({"folder.pdf", "Is a directory"});
  // If an open blocks, the report stays empty and the test fails instead of hanging. Outcomes are
  // collected as text, one line per case, and compared afterwards in one go.
  std::optional<std::string> report = test::output_of_child([&] {
    std::string found;
    for (const auto& [name, reason] : cases) {
      try {
        Document::open(dir / name);
        found += name + ": opened\n";
      } catch (const FileDataError& e) {
        found += name + ": of a data kind: " + e.what() + "\n";
      } catch (const EngineError& e) {
        found += name + ": " + e.what() + "\n";
      }
    }
    return found;
  });
  ASSERT_TRUE(report) << "opening did not come back";
  std::string want;
  for (const auto& [name, reason] : cases)
    want += name + ": cannot open " + (dir / name) + ": " + reason + "\n";
  EXPECT_EQ(*report, want);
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
  // The refusal must come before an output file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}

TEST(Document, CppExceptionThroughGuardKeepsEngineUsable) {
  // A C++ exception keeps its own type on the way out, while an fz_throw becomes an EngineError
  // carrying the formatted message. MuPDF keeps its own stack of active handlers, so leaving by a
  // C++ exception must unwind that stack too.
  EXPECT_THROW(guarded([] { throw std::logic_error("inner"); }), std::logic_error);
  EXPECT_THROW(guarded([] { fz_throw(ctx(), FZ_ERROR_GENERIC, "boom %d", 1); }), EngineError);
  // MuPDF's exception stack is balanced: a later error is still caught.
  try {
    guarded([] { fz_throw(ctx(), FZ_ERROR_GENERIC, "again"); });
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "again");
  }
}
