/*
 * Exercises write_outline and read_outline, comparing results read back in memory, after a save
 * and reopen, and through qpdf or poppler as separate readers. Writer cases build a Toc from
 * entries, write it into a fresh document and compare what comes back. Reader cases go the other
 * way: they assemble raw PDF objects by number, which allows rings, missing objects and named
 * targets. Points in a Toc count down from the top of the page while stored destinations count up
 * from the bottom, so on an 842-high page a distance of 20 is stored as 822.
 */
#include "engine/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/context.h"
#include "engine/errors.h"
#include "support/fixtures.h"
#include "support/mini_json.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"
#include "support/toc_entries.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::Json;
using brevant::test::TempDir;

namespace {

using brevant::test::E;
using brevant::test::describe;

// These two overloads join test::E, which the using-declaration puts in the same overload set, so
// the fourth argument selects the kind of target. A double is a distance down from the top of the
// page; a DestinationDict carries point, zoom and style. Calls with three arguments go to test::E.
TocEntry E(int level, std::string title, int page, double top) {
  return TocEntry{level, std::move(title), page, top};
}
TocEntry E(int level, std::string title, int page, DestinationDict d) {
  return TocEntry{level, std::move(title), page, d};
}

// The dict's own page is left unset, since the target page of a written entry comes from the
// entry's page field. The colour stays optional so that "no colour" and black, Rgb{0, 0, 0}, are
// different inputs.
DestinationDict go(std::optional<Point> to, double zoom = 0, std::optional<Rgb> color = {},
                   bool bold = false, bool italic = false) {
  DestinationDict d;
  d.kind = DestinationDict::Kind::GoTo;
  d.to = to;
  d.zoom = zoom;
  d.color = color;
  d.bold = bold;
  d.italic = italic;
  return d;
}

// Returns a second Document opened from the file, so what a caller reads from it comes from the
// saved bytes and not from objects still held by doc. An existing file at the path is replaced,
// which lets cases in a loop share one name.
Document saved_and_reopened(Document& doc, const std::string& path) {
  doc.save(path, SaveOptions{});
  return Document::open(path);
}

// The outline as qpdf reports it, flattened in outline order.
struct QpdfItem {
  int level;
  std::string title;
  int page;  // destpageposfrom1, -1 when null
  bool open;
  // Null for an item that leads nowhere; for what write_outline stores, the array of page, /XYZ,
  // left, top and zoom.
  Json dest;
};

// Walks in preorder: an item is appended before its kids, which is the order of a Toc, so entry k
// of the result can be compared with entry k of the input. The level is not in qpdf's output as
// used here; it is counted from the nesting, and an empty kids array ends the recursion.
void flatten(const Json& list, int level, std::vector<QpdfItem>& out) {
  for (const Json& item : list.array) {
    const Json& p = item["destpageposfrom1"];
    out.push_back({level, item["title"].string,
                   p.type == Json::Type::Number ? static_cast<int>(p.number) : -1,
                   item["open"].boolean, item["dest"]});
    flatten(item["kids"], level + 1, out);
  }
}

std::vector<QpdfItem> qpdf_outline(const std::string& path) {
  // An outline-free file gives an empty list here, not an error, which the test for removal
  // depends on.
  std::string out = test::run_program({"qpdf", "--json", "--json-key=outlines", path});
  std::vector<QpdfItem> items;
  flatten(test::parse_json(out)["outlines"], 1, items);
  return items;
}

// A fresh three-page A4 document, the third page turned by 90 degrees.
Document three_pages(const TempDir& dir) {
  // All three pages keep a height of 842, turned or not, so one formula, 842 minus the distance
  // from the top, gives the expected y on each of them.
  test::make_pdf(dir / "in.pdf", {{595, 842, 0}, {595, 842, 0}, {595, 842, 90}});
  return Document::open(dir / "in.pdf");
}

}  // namespace

TEST(WriteOutline, ChecksRefuseAndLeaveTheOutlineAlone) {
  struct Case {
    Toc toc;
    std::string message;
  };
  // The first level must be 1, and each later one lies between 1 and its predecessor's level plus
  // one: 1 to 3 skips a step and is refused in row 1, 1, 2, 3, 5 in row 3. The bad page numbers
  // all sit on entries that have a successor. A last entry with such a number is accepted instead,
  // as DestinationsAsAnotherReaderSeesThem shows.
  const std::vector<Case> cases = {
      {{E(2, "a", 1)}, "hierarchy level of item 0 must be 1"},
      {{E(0, "a", 1)}, "hierarchy level of item 0 must be 1"},
      {{E(1, "a", 1), E(3, "b", 1)}, "bad hierarchy level in row 1"},
      {{E(1, "a", 1), E(0, "b", 1)}, "bad hierarchy level in row 1"},
      {{E(1, "a", 1), E(2, "b", 1), E(3, "c", 1), E(5, "d", 1)}, "bad hierarchy level in row 3"},
      {{E(1, "a", 4), E(1, "b", 1)}, "row 0: page number out of range"},
      {{E(1, "a", 1), E(1, "b", -2), E(1, "c", 1)}, "row 1: page number out of range"},
      // the page is checked before the next entry's level
      {{E(1, "a", 9), E(3, "b", 1)}, "row 0: page number out of range"},
  };
  TempDir dir;
  Document doc = three_pages(dir);
  const Toc before = {E(1, "keep", 2), E(2, "me", 3)};
  // A good outline goes in first, so that the check after each refusal can tell "unchanged" from
  // "emptied". A writer that cleared the old items before it had checked the new ones would fail
  // there.
  write_outline(doc, before);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " for " + describe(c.toc));
    try {
      write_outline(doc, c.toc);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving the
      // function, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(read_outline(doc), before);
  }
}

TEST(WriteOutline, ClosedDocumentIsRefused) {
  TempDir dir;
  Document doc = three_pages(dir);
  doc.close();
  try {
    write_outline(doc, {E(1, "a", 1)});
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "document closed or encrypted");
  }
  // Reader and writer word the refusal differently. The reader's exception is caught as
  // std::exception, so this pins its text but not its type.
  try {
    read_outline(doc);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "document closed");
  }
}

TEST(WriteOutline, DestinationsAsAnotherReaderSeesThem) {
  // Pages are 595 x 842; page 3 is turned, which changes nothing.
  struct Case {
    const char* what;
    std::vector<TocEntry> entries;  // the entry under test is the first
    int page;                       // qpdf's page (1-based), -1 for none
    std::vector<double> xyz;        // left, top, zoom; empty for no destination
  };
  // Without a point of its own an entry lands at x 72 and 36 below the top, stored as 842 - 36 =
  // 806. The second entry, "x", keeps the tested one from being the last, because the last entry
  // follows other rules: page 9 is pulled back to page 3, and -7 becomes no target. The final row
  // shows rounding to six significant digits: 842 - 100.123456789 = 741.876543211 is stored as
  // 741.877.
  const std::vector<Case> cases = {
      {"plain entry", {E(1, "t", 2), E(1, "x", 1)}, 2, {72, 806, 0}},
      {"page 0 goes to page 1", {E(1, "t", 0), E(1, "x", 1)}, 1, {72, 806, 0}},
      {"number 0 lands at the top", {E(1, "t", 2, 0.0), E(1, "x", 1)}, 2, {72, 842, 0}},
      {"number below the top", {E(1, "t", 2, 100.5), E(1, "x", 1)}, 2, {72, 741.5, 0}},
      {"page -1", {E(1, "t", -1), E(1, "x", 1)}, -1, {}},
      {"page -1 with a number", {E(1, "t", -1, 10.0), E(1, "x", 1)}, -1, {}},
      {"last entry beyond the end", {E(1, "t", 9)}, 3, {72, 806, 0}},
      {"last entry below -1", {E(1, "t", -7)}, -1, {}},
      {"dict at the corner of a turned page", {E(1, "t", 3, go(Point{0, 0}, 1.5)), E(1, "x", 1)},
       3, {0, 842, 1.5}},
      {"dict without a point", {E(1, "t", 2, go(std::nullopt, 2)), E(1, "x", 1)}, 2, {72, 806, 2}},
      {"dict with page -1 still goes", {E(1, "t", -1, go(Point{10, 20})), E(1, "x", 1)}, 1,
       {10, 822, 0}},
      {"numbers in %g form", {E(1, "t", 1, go(Point{1.0 / 3, 100.123456789}, 1.23456789))}, 1,
       {0.333333, 741.877, 1.23457}},
  };
  // The point is filled in on purpose: with Kind::None neither it nor the valid page number of the
  // entry may produce a destination.
  DestinationDict none;
  none.kind = DestinationDict::Kind::None;
  none.to = Point{1, 1};
  TempDir dir;
  // Each call starts from a new document, so no case sees the outline of the one before. A failed
  // ASSERT leaves only this lambda, and the loop goes on with the next case.
  auto run = [&](const char* what, const Toc& toc, int page, const std::vector<double>& xyz) {
    SCOPED_TRACE(what);
    Document doc = three_pages(dir);
    write_outline(doc, toc);
    doc.save(dir / "out.pdf", SaveOptions{});
    auto items = qpdf_outline(dir / "out.pdf");
    ASSERT_EQ(items.size(), toc.size());
    EXPECT_EQ(items[0].page, page);
    // No destination is stored as null, so there is no array to index; leaving here keeps the
    // element checks below from running on it.
    if (xyz.empty()) {
      EXPECT_EQ(items[0].dest.type, Json::Type::Null);
      return;
    }
    ASSERT_EQ(items[0].dest.size(), 5u);
    EXPECT_EQ(items[0].dest[1].string, "/XYZ");
    // Element 0 is the page and element 1 the /XYZ name, so left, top and zoom start at index 2.
    // The tolerance covers parsing only; the expected values are already rounded as the file
    // stores them.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(items[0].dest[2 + k].number, xyz[k], 1e-9) << k;
    // our own reader agrees on the page
    Document back = Document::open(dir / "out.pdf");
    EXPECT_EQ(read_outline(back)[0].page, page);
  };
  for (const auto& c : cases) run(c.what, c.entries, c.page, c.xyz);
  run("none kind", {E(1, "t", 2, none), E(1, "x", 1)}, -1, {});
}

TEST(WriteOutline, EmptyListRemovesTheOutline) {
  TempDir dir;
  Document doc = three_pages(dir);
  // The result is the number of entries written, at whatever level they stand. For an empty list
  // it is the number removed, so the next call returns 3 as well, with the nested "b" counted, and
  // a document without an outline gives 0.
  EXPECT_EQ(write_outline(doc, {E(1, "a", 1), E(2, "b", 2), E(1, "c", 3)}), 3);
  EXPECT_EQ(write_outline(doc, {}), 3);
  EXPECT_TRUE(read_outline(doc).empty());
  Document back = saved_and_reopened(doc, dir / "out.pdf");
  EXPECT_TRUE(read_outline(back).empty());
  EXPECT_TRUE(qpdf_outline(dir / "out.pdf").empty());
  EXPECT_EQ(write_outline(back, {}), 0);
}

TEST(WriteOutline, RewritingReplacesTheWholeOutline) {
  TempDir dir;
  Document doc = three_pages(dir);
  write_outline(doc, {E(1, "old", 1), E(2, "older", 2)});
  // Fewer levels than the old outline had: the former child "older" has no counterpart in the new
  // tree, so merely overwriting items in place would leave it behind.
  const Toc now = {E(1, "new", 3), E(1, "newer", 2)};
  write_outline(doc, now);
  EXPECT_EQ(read_outline(doc), now);
  // the old items are gone from the file, not only unlinked (no garbage
  // collection, no compression)
  doc.save(dir / "out.pdf", SaveOptions{0, false});
  EXPECT_EQ(test::read_file(dir / "out.pdf").find("older"), std::string::npos);
  // Guards the search above: finding "newer" in the raw bytes proves that titles are stored
  // readably with these options, so the absence of "older" means that the item is gone.
  EXPECT_NE(test::read_file(dir / "out.pdf").find("newer"), std::string::npos);
  Document back = Document::open(dir / "out.pdf");
  EXPECT_EQ(read_outline(back), now);
}

TEST(WriteOutline, OpenLevelDecidesWhichItemsAreOpen) {
  // depth 4: a > b > c > d, plus a leaf at every level
  const Toc toc = {E(1, "a", 1), E(2, "b", 1), E(3, "c", 2), E(4, "d", 2),
                   E(3, "c-leaf", 2), E(2, "b-leaf", 3), E(1, "a-leaf", 3)};
  // With collapse n, a parent is open when its level is below n. For n = 2 that is a (level 1) but
  // not b (level 2) or c (level 3). A value beyond the depth, such as 99, opens everything, and so
  // does 0.
  struct Case {
    int collapse;
    std::vector<bool> open;  // of a, b, c (the items with children)
  };
  const std::vector<Case> cases = {
      {1, {false, false, false}},
      {2, {true, false, false}},
      {3, {true, true, false}},
      {4, {true, true, true}},
      {99, {true, true, true}},
      {0, {true, true, true}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.collapse);
    Document doc = three_pages(dir);
    write_outline(doc, toc, c.collapse);
    doc.save(dir / "out.pdf", SaveOptions{});
    auto items = qpdf_outline(dir / "out.pdf");
    ASSERT_EQ(items.size(), toc.size());
    // The preorder list starts a, b, c, d, so indexes 0 to 2 are the three parents and index 3 is
    // the first leaf.
    EXPECT_EQ(items[0].open, c.open[0]);
    EXPECT_EQ(items[1].open, c.open[1]);
    EXPECT_EQ(items[2].open, c.open[2]);
    // leaves carry no /Count, which qpdf shows as open
    EXPECT_TRUE(items[3].open);
  }
}

TEST(WriteOutline, CountsAreTheVisibleDescendants) {
  TempDir dir;
  Document doc = three_pages(dir);
  // a(open) > b(closed) > c ; a > d ; e
  write_outline(doc, {E(1, "a", 1), E(2, "b", 1), E(3, "c", 1), E(2, "d", 1), E(1, "e", 1)}, 2);
  // The counts are copied into plain ints because the objects looked up inside the block belong to
  // the document; MuPDF's pdf_dict_get hands out borrowed references that are not to be kept or
  // dropped.
  int a = 0, b = 0, root = 0;
  pdf_document* d = doc.raw();
  engine::guarded([&] {
    fz_context* c = engine::ctx();
    pdf_obj* o = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Outlines");
    root = pdf_dict_get_int(c, o, PDF_NAME(Count));
    pdf_obj* first = pdf_dict_get(c, o, PDF_NAME(First));
    a = pdf_dict_get_int(c, first, PDF_NAME(Count));
    b = pdf_dict_get_int(c, pdf_dict_get(c, first, PDF_NAME(First)), PDF_NAME(Count));
  });
  // An open item stores the number of descendants on show as a positive /Count. A closed one
  // stores, as a negative, the number that opening it would reveal. The root adds up what is
  // visible at all levels, so c, hidden under the closed b, is left out.
  EXPECT_EQ(a, 2);    // b and d shown
  EXPECT_EQ(b, -1);   // c hidden
  EXPECT_EQ(root, 4); // a, b, d, e
}

TEST(Outline, TitlesSurviveSaveAndReopenAsTextStrings) {
  struct Case {
    std::string title;
    bool literal;  // written as a PDFDocEncoding literal
  };
  // A title may be a literal only if each character has the same code in Latin-1 and in
  // PDFDocEncoding, which holds for the accented letters in the second row. U+0080 does not
  // qualify, since that code means a bullet in PDFDocEncoding. The real bullet, U+2022, is written
  // as UTF-16 too, although PDFDocEncoding has a code for it.
  const std::vector<Case> cases = {
      {"Plans.pdf", true},
      {"caf\u00e9 \u00fc\u00ff", true},
      {"\u00a0no-break", false},  // U+00A0 is the euro sign in PDFDocEncoding
      {"soft\u00adhyphen", false},
      {"\u0080\u009f", false},
      {"unit\x1fseparator", false},  // U+0018-U+001F are accents in PDFDocEncoding
      {"bullet \u2022", false},
      {"工事検査用【鑑】資料", false},
      {"emoji \U0001F600", false},
      {"(paren) \\ back", true},
  };
  TempDir dir;
  Document doc = three_pages(dir);
  Toc toc;
  for (const auto& c : cases) toc.push_back(E(1, c.title, 1));
  // One more entry than there are cases, so the loops below run over cases.size() and this one is
  // checked by itself through back().
  toc.push_back(E(1, "", 2));
  write_outline(doc, toc);
  // how each title is stored
  std::vector<std::string> raw;
  pdf_document* d = doc.raw();
  std::vector<std::string>* out = &raw;
  engine::guarded([&] {
    fz_context* c = engine::ctx();
    pdf_obj* item = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Outlines/First");
    while (item) {
      pdf_obj* t = pdf_dict_get(c, item, PDF_NAME(Title));
      // Buffer and length are taken together because a UTF-16 title holds zero bytes; a string
      // built from the pointer alone would stop at the first of them.
      out->emplace_back(pdf_to_str_buf(c, t), pdf_to_str_len(c, t));
      item = pdf_dict_get(c, item, PDF_NAME(Next));
    }
  });
  ASSERT_EQ(raw.size(), toc.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test
    // for the big-endian UTF-16 byte order mark.
    bool bom = raw[i].rfind("\xFE\xFF", 0) == 0;
    EXPECT_EQ(!bom, cases[i].literal);
  }
  // The blank that the reader returns for an empty title is not in the file: the stored string is
  // empty, and the blank appears on reading.
  EXPECT_EQ(raw.back(), "");

  Document back = saved_and_reopened(doc, dir / "out.pdf");
  Toc read = read_outline(back);
  ASSERT_EQ(read.size(), toc.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(read[i].title, cases[i].title);
  EXPECT_EQ(read.back().title, " ");  // an empty title reads as one blank
  auto items = qpdf_outline(dir / "out.pdf");
  ASSERT_EQ(items.size(), toc.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(items[i].title, cases[i].title);
}

TEST(Outline, FullFormRoundTripKeepsTargetStyleAndLanding) {
  TempDir dir;
  Document doc = three_pages(dir);
  const Toc toc = {
      E(1, "red bold", 2, go(Point{10, 20}, 1.5, Rgb{1, 0, 0}, true, false)),
      E(2, "blue italic", 3, go(Point{0, 0}, 0, Rgb{0, 0, 1}, false, true)),
      E(2, "black both", 1, go(Point{100.25, 421}, 2, Rgb{0, 0, 0}, true, true)),
      E(1, "plain", 1, go(Point{72, 36})),
  };
  write_outline(doc, toc, 2);
  Document back = saved_and_reopened(doc, dir / "a.pdf");
  // Passing false asks for the full form, in which extra holds a DestinationDict with the point,
  // zoom and style.
  Toc full = read_outline(back, false);
  ASSERT_EQ(full.size(), toc.size());
  for (size_t i = 0; i < toc.size(); ++i) {
    SCOPED_TRACE(toc[i].title);
    // The wanted dict comes straight from go and has no page set, so the page is compared with the
    // entry's number instead.
    const auto& want = std::get<DestinationDict>(toc[i].extra);
    const auto& got = std::get<DestinationDict>(full[i].extra);
    EXPECT_EQ(full[i].level, toc[i].level);
    EXPECT_EQ(full[i].page, toc[i].page);
    EXPECT_EQ(got.kind, DestinationDict::Kind::GoTo);
    EXPECT_EQ(got.page, toc[i].page - 1);  // 0-based in the full form
    ASSERT_TRUE(got.to);
    // Points go through six-digit text and a subtraction from the page height in each direction,
    // hence a tolerance. The zooms 1.5, 0 and 2 are exact in that form and are compared with no
    // tolerance.
    EXPECT_NEAR(got.to->x, want.to->x, 1e-4);
    EXPECT_NEAR(got.to->y, want.to->y, 1e-4);
    EXPECT_EQ(got.zoom, want.zoom);
    // Both sides are optional, so this also checks that "plain" comes back without a colour while
    // "black both" keeps its explicit black.
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.bold, want.bold);
    EXPECT_EQ(got.italic, want.italic);
  }
  // Writing the full read back unchanged changes nothing.
  write_outline(back, full, 2);
  Document again = saved_and_reopened(back, dir / "b.pdf");
  // Compares whole entries, including the 0-based page inside the dict. It holds only if the
  // writer accepts what the reader returns and the numbers have settled after the first pass.
  EXPECT_EQ(read_outline(again, false), full);
  auto items = qpdf_outline(dir / "b.pdf");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].dest[2].number, 10);
  EXPECT_EQ(items[0].dest[3].number, 822);
  EXPECT_EQ(items[0].dest[4].number, 1.5);
}

TEST(Outline, SimpleFormAgreesWithAnotherReader) {
  TempDir dir;
  test::make_pdf(dir / "in.pdf", 40);
  Document doc = Document::open(dir / "in.pdf");
  Toc toc;
  // an irregular tree: depths go up by one and down by several
  const int levels[] = {1, 2, 3, 3, 4, 2, 1, 2, 2, 3, 4, 5, 1, 1, 2};
  int i = 0;
  for (int level : levels) {
    ++i;
    // Entries 7 and 14 get no target. The others spread over the 40 pages: i = 1 gives page 4, i =
    // 13 gives 40, and i = 15 wraps around to 6. Neither -1 stands on the last entry.
    toc.push_back(E(level, "項目 " + std::to_string(i), i % 7 == 0 ? -1 : (i * 3) % 40 + 1));
  }
  write_outline(doc, toc, 3);
  Document back = saved_and_reopened(doc, dir / "out.pdf");
  EXPECT_EQ(read_outline(back), toc);
  auto items = qpdf_outline(dir / "out.pdf");
  ASSERT_EQ(items.size(), toc.size());
  for (size_t k = 0; k < toc.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(items[k].level, toc[k].level);
    EXPECT_EQ(items[k].title, toc[k].title);
    EXPECT_EQ(items[k].page, toc[k].page);
    // In preorder an entry has children exactly when the next one is deeper. With open level 3, a
    // parent on level 1 or 2 is open and a deeper one is closed, while leaves count as open.
    bool has_children = k + 1 < toc.size() && toc[k + 1].level > toc[k].level;
    EXPECT_EQ(items[k].open, !has_children || toc[k].level < 3);
  }
}

// A wide outline of 5,000 entries (500 items of nine children each), over
// every page of a 50-page document. How fast it is written is measured in
// bench/bookmarks.
TEST(Outline, FiveThousandEntriesRoundTripAndAnotherReaderAgrees) {
  TempDir dir;
  test::make_pdf(dir / "in.pdf", 50);
  Document doc = Document::open(dir / "in.pdf");
  Toc toc;
  for (int i = 0; i < 5000; ++i)
    toc.push_back(E(i % 10 == 0 ? 1 : 2, "b" + std::to_string(i), i % 50 + 1));
  write_outline(doc, toc);
  EXPECT_EQ(read_outline(doc), toc);
  Document back = saved_and_reopened(doc, dir / "out.pdf");
  EXPECT_EQ(read_outline(back), toc);
  // qpdf: the same entries, every parent closed (open level 1)
  using Seen = std::tuple<int, std::string, int, bool>;
  std::vector<Seen> want, got;
  // On level 2 there are only leaves, which qpdf reports as open, and each level 1 entry is a
  // parent closed by the default open level. That makes level == 2 the expected flag.
  for (const auto& e : toc) want.emplace_back(e.level, e.title, e.page, e.level == 2);
  for (const auto& i : qpdf_outline(dir / "out.pdf"))
    got.emplace_back(i.level, i.title, i.page, i.open);
  EXPECT_EQ(got, want);
}

// A source file may bring an outline far larger than a folder tree gives:
// every save mode writes it whole (a writer that follows /Next chains by
// recursion runs out of stack somewhere between 80,000 and 100,000
// entries).
TEST(Outline, AHundredAndTwentyThousandEntryChainSurvivesEverySaveMode) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's realloc moves MuPDF's cross-reference table at every
  // new object, which makes this many objects take a quarter of an hour.
  GTEST_SKIP() << "too many objects for a sanitizer build";
#endif
  TempDir dir;
  test::make_pdf(dir / "in.pdf", 50);
  Toc toc;
  for (int i = 0; i < 120000; ++i) toc.push_back(E(1, "b" + std::to_string(i), i % 50 + 1));
  for (const SaveOptions& mode : {SaveOptions{1, false}, SaveOptions{2, false},
                                  SaveOptions{3, false}, SaveOptions{4, true}}) {
    SCOPED_TRACE(mode.garbage);
    // Opened anew for each mode, so that no save starts from a document which an earlier one has
    // already renumbered or cleaned.
    Document doc = Document::open(dir / "in.pdf");
    write_outline(doc, toc);
    const std::string out = dir / ("out" + std::to_string(mode.garbage) + ".pdf");
    doc.save(out, mode);
    EXPECT_EQ(read_outline(Document::open(out)), toc);
  }
}

// --- reading outlines written by other programs --------------------------

namespace {

// Catalog, pages and three A4 pages (objects 1 to 5); outline objects follow.
std::vector<std::string> base_objects(const std::string& catalog_extra) {
  return {
      "<</Type/Catalog/Pages 2 0 R" + catalog_extra + ">>",
      "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
  };
}

// Writes objects numbered from 1 in list order; object 1 is the catalog.
void write_numbered(const std::string& path, const std::vector<std::string>& objs) {
  // Position i becomes object i + 1. The references inside the test strings rely on that: after
  // the five base objects the first one pushed is object 6 and the next is 7, so inserting a
  // string in the middle would shift every later target.
  std::vector<std::pair<int, std::string>> numbered;
  for (size_t i = 0; i < objs.size(); ++i) numbered.emplace_back(static_cast<int>(i) + 1, objs[i]);
  test::write_raw_pdf(path, numbered);
}

Toc read_raw(const TempDir& dir, const std::vector<std::string>& objs, bool simple = true) {
  // The file keeps the name raw.pdf after the call; DeepChainKeepsEveryLevel opens it again to
  // write into it.
  write_numbered(dir / "raw.pdf", objs);
  Document doc = Document::open(dir / "raw.pdf");
  return read_outline(doc, simple);
}

}  // namespace

TEST(ReadOutline, BrokenAndLoopingOutlinesGiveWhatTheyCan) {
  struct Case {
    const char* what;
    std::vector<std::string> items;  // objects 7 onward; object 6 is the root
    Toc want;
  };
  const std::string root = "<</Type/Outlines/First 7 0 R/Last 8 0 R>>";
  // An item already visited is not entered again, so a ring gives each title once, and a link to
  // something that is no item ends that branch without an error. In the last case an unknown name
  // or a target that is not a page gives -1, a missing title reads as one blank, and the integer
  // page 1 counts from 0 and therefore means page 2.
  const std::vector<Case> cases = {
      {"next points at itself",
       {"<</Title(a)/Parent 6 0 R/Next 7 0 R/Dest[3 0 R/Fit]>>"},
       {E(1, "a", 1)}},
      {"two items in a ring",
       {"<</Title(a)/Parent 6 0 R/Next 8 0 R/Dest[3 0 R/Fit]>>",
        "<</Title(b)/Parent 6 0 R/Next 7 0 R/Dest[4 0 R/Fit]>>"},
       {E(1, "a", 1), E(1, "b", 2)}},
      {"child points back at its parent",
       {"<</Title(a)/Parent 6 0 R/First 8 0 R/Last 8 0 R/Dest[3 0 R/Fit]>>",
        "<</Title(b)/Parent 7 0 R/First 7 0 R/Next 6 0 R/Dest[5 0 R/Fit]>>"},
       {E(1, "a", 1), E(2, "b", 3)}},
      {"next is missing or not a dictionary",
       {"<</Title(a)/Parent 6 0 R/Next 99 0 R/First 8 0 R/Dest[3 0 R/Fit]>>",
        "<</Title(b)/Parent 7 0 R/Next 5/Dest[5 0 R/Fit]>>"},
       {E(1, "a", 1), E(2, "b", 3)}},
      {"targets that lead nowhere",
       {"<</Title(uri)/Parent 6 0 R/Next 8 0 R/A<</S/URI/URI(http://x)>>>>",
        "<</Parent 6 0 R/Next 9 0 R/Dest[6 0 R/Fit]>>",
        "<</Title()/Parent 6 0 R/Next 10 0 R/Dest/Nowhere>>",
        "<</Title(int page)/Parent 6 0 R/Dest[1/Fit]>>"},
       {E(1, "uri", -1), E(1, " ", -1), E(1, " ", -1), E(1, "int page", 2)}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto objs = base_objects("/Outlines 6 0 R");
    objs.push_back(root);
    for (const auto& o : c.items) objs.push_back(o);
    // The message is evaluated only when the comparison fails, so the second read costs nothing in
    // a passing run.
    EXPECT_EQ(read_raw(dir, objs), c.want) << describe(read_raw(dir, objs));
  }
}

TEST(ReadOutline, DeepChainKeepsEveryLevel) {
  auto objs = base_objects("/Outlines 6 0 R");
  objs.push_back("<</First 7 0 R>>");
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    int num = 7 + i;
    // Each item is the only child of the one before: object 7 has /First 8 0 R, object 8 has
    // /First 9 0 R, and the last one has none. /Last and /Parent are left out, so reading has to
    // manage with /First alone.
    std::string next = i + 1 < n ? "/First " + std::to_string(num + 1) + " 0 R" : "";
    objs.push_back("<</Title(d" + std::to_string(i) + ")" + next + "/Dest[3 0 R/Fit]>>");
  }
  TempDir dir;
  Toc toc = read_raw(dir, objs);
  ASSERT_EQ(toc.size(), static_cast<size_t>(n));
  for (size_t i = 0; i < toc.size(); ++i) ASSERT_EQ(toc[i].level, static_cast<int>(i) + 1);
  EXPECT_EQ(toc.back().title, "d" + std::to_string(n - 1));
  // What was read is written again whole and reads back the same after a
  // save (another reader sees every level too).
  Document doc = Document::open(dir / "raw.pdf");
  // Open level 0 opens all 3,000 levels, and the result counts every entry of the chain.
  EXPECT_EQ(write_outline(doc, toc, 0), n);
  doc.save(dir / "again.pdf", SaveOptions{4, true});
  EXPECT_EQ(read_outline(Document::open(dir / "again.pdf")), toc);
  std::vector<test::OutlineItem> poppler = test::poppler_outline(dir / "again.pdf");
  ASSERT_EQ(poppler.size(), static_cast<size_t>(n));
  EXPECT_EQ(poppler.back().level, n);
}

TEST(ReadOutline, NamedDestinationsResolveThroughBothDirectories) {
  // The catalog offers two directories: object 11 maps names directly, object 12 is a name tree
  // whose entries sit in its kids 13 and 14. A /Dest given as a name is looked up in the first,
  // one given as a string in the second. "Wrapped" leads to a dictionary whose /D holds the real
  // target.
  auto objs = base_objects("/Outlines 6 0 R/Dests 11 0 R/Names<</Dests 12 0 R>>");
  objs.push_back("<</Type/Outlines/First 7 0 R/Last 10 0 R>>");                    // 6
  objs.push_back("<</Title(by name)/Next 8 0 R/Dest/Second>>");                    // 7
  objs.push_back("<</Title(by string)/Next 9 0 R/A<</S/GoTo/D(third)>>>>");        // 8
  objs.push_back("<</Title(in kid)/Next 10 0 R/Dest(first)>>");                    // 9
  objs.push_back("<</Title(dict value)/Dest/Wrapped>>");                           // 10
  objs.push_back("<</Second[4 0 R/XYZ 0 800 0]/Wrapped<</D[5 0 R/Fit]>>>>");       // 11
  objs.push_back("<</Kids[13 0 R 14 0 R]>>");                                      // 12
  objs.push_back("<</Limits[(first)(first)]/Names[(first)[3 0 R/Fit]]>>");         // 13
  objs.push_back("<</Limits[(third)(third)]/Names[(third)[5 0 R/XYZ 5 5 1]]>>");   // 14
  TempDir dir;
  EXPECT_EQ(read_raw(dir, objs),
            (Toc{E(1, "by name", 2), E(1, "by string", 3), E(1, "in kid", 1), E(1, "dict value", 3)}));
}

TEST(ReadOutline, FullFormOfStoredStyleAndTargets) {
  auto objs = base_objects("/Outlines 6 0 R");
  objs.push_back("<</Type/Outlines/First 7 0 R/Last 9 0 R>>");
  // In /F, 1 stands for italic and 2 for bold, so 3 sets both. The three items use 3, 1 and 2 to
  // check each bit alone and the two together.
  objs.push_back("<</Title(xyz)/Next 8 0 R/Dest[4 0 R/XYZ 30 700 1.25]/C[0 0.5 1]/F 3>>");
  objs.push_back("<</Title(fit)/Next 9 0 R/Dest[4 0 R/Fit]/F 1>>");
  objs.push_back("<</Title(none)/C[1 0 0]/F 2>>");
  TempDir dir;
  Toc toc = read_raw(dir, objs, false);
  ASSERT_EQ(toc.size(), 3u);
  const auto& a = std::get<DestinationDict>(toc[0].extra);
  EXPECT_EQ(a.kind, DestinationDict::Kind::GoTo);
  ASSERT_TRUE(a.to);
  EXPECT_EQ(*a.to, (Point{30, 142}));  // y counted down from the top of 842
  EXPECT_EQ(a.zoom, 1.25);
  EXPECT_EQ(a.color, (Rgb{0, 0.5, 1}));
  EXPECT_TRUE(a.bold);
  EXPECT_TRUE(a.italic);
  const auto& b = std::get<DestinationDict>(toc[1].extra);
  EXPECT_EQ(b.kind, DestinationDict::Kind::GoTo);
  EXPECT_EQ(toc[1].page, 2);
  // A /Fit target names a page but no place on it, so the kind is GoTo while the point stays
  // empty.
  EXPECT_FALSE(b.to);
  EXPECT_TRUE(b.italic);
  EXPECT_FALSE(b.bold);
  const auto& c = std::get<DestinationDict>(toc[2].extra);
  // Without a /Dest or an action there is no target, yet colour and style belong to the item
  // itself and are still read.
  EXPECT_EQ(c.kind, DestinationDict::Kind::None);
  EXPECT_EQ(toc[2].page, -1);
  EXPECT_EQ(c.color, (Rgb{1, 0, 0}));
  EXPECT_TRUE(c.bold);
}

TEST(ReadOutline, WritingOverABrokenOutlineKeepsPages) {
  // An outline item that links to a page object must not take the page
  // with it when the outline is replaced.
  auto objs = base_objects("/Outlines 6 0 R");
  objs.push_back("<</Type/Outlines/First 7 0 R/Last 7 0 R>>");
  objs.push_back("<</Title(a)/Next 4 0 R/Dest[3 0 R/Fit]>>");
  TempDir dir;
  write_numbered(dir / "raw.pdf", objs);
  Document doc = Document::open(dir / "raw.pdf");
  // The new entry goes to page 2, which is object 4, the very object the old /Next ran into. If
  // replacing the outline had deleted along that chain, both this target and the page count would
  // be wrong.
  write_outline(doc, {E(1, "new", 2)});
  Document back = saved_and_reopened(doc, dir / "out.pdf");
  EXPECT_EQ(back.page_count(), 3);
  EXPECT_EQ(read_outline(back), (Toc{E(1, "new", 2)}));
}
