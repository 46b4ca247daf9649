/*
 * Appends whole PDFs to a new document with append_all_pages and checks the saved file through
 * programs that do not share the engine's code, such as qpdf, pdfinfo, pdftotext and pikepdf.
 * Inputs are mostly written object by object, so that a test can name the exact link, page tree or
 * stream length it needs. In many tests the sources live in an inner block and are closed before
 * the save, so the target has to stand without them. Failures matter as much as successes: a
 * refused source must leave pages, form fields and layers as they were.
 */
#include "engine/pages.h"

#include <gtest/gtest.h>

#include <regex>

#include "engine/document.h"
#include "engine/page_info.h"
#include "support/catalog_samples.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/pdf_samples.h"

using namespace brevant;
using namespace brevant::engine;
using brevant::test::TempDir;

namespace {

// Three pages (the last two in a nested node that passes MediaBox, Rotate
// and Resources down) with links of every kind the append must handle.
void write_links_pdf(const std::string& path) {
  // Object 3 is the first page and brings its own MediaBox. Objects 4 and 5 are the second and
  // third and get size, rotation and fonts only from node 30, so a copy that takes just the page
  // dictionary loses all three. Object 12 points at the font, object 41, which makes it a
  // well-formed link that leads to no page.
  test::write_raw_pdf(
      path,
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /Dests << /Chap3 [5 0 R /Fit] >> "
              "/Names << /Dests 20 0 R >> >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 30 0 R] /Count 3 >>"},
          {30, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 "
               "/MediaBox [0 0 300 400] /Rotate 90 /Resources 40 0 R >>"},
          {40, "<< /Font << /F1 41 0 R >> >>"},
          {41, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 40 0 R "
              "/Contents 6 0 R /Annots [7 0 R 8 0 R 9 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>"},
          {6, test::text_stream("Linkpage One")},
          // explicit destination to the third page
          {7, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /XYZ 10 20 0] "
              "/P 3 0 R >>"},
          // GoTo through the /Names/Dests tree, to the first page
          {8, "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /A << /S /GoTo /D (intro) >> >>"},
          {9, "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] "
              "/A << /S /URI /URI (https://example.com/) >> >>"},
          // named destination of /Root/Dests, to the third page
          {11, "<< /Type /Annot /Subtype /Link /Rect [0 30 10 40] /Dest /Chap3 >>"},
          // leads to no page of the document: dropped
          {12, "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] /Dest [41 0 R /Fit] >>"},
          {13, "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (a note) "
               "/Popup 14 0 R /P 3 0 R >>"},
          {14, "<< /Type /Annot /Subtype /Popup /Rect [120 100 220 200] /Parent 13 0 R "
               "/P 3 0 R >>"},
          {20, "<< /Names [(intro) [3 0 R /XYZ 0 800 0]] >>"},
          {4, "<< /Type /Page /Parent 30 0 R /Contents 16 0 R "
              "/Annots [15 0 R 17 0 R 21 0 R 22 0 R 23 0 R] >>"},
          // a popup that only names its parent, and a reply to the note
          {21, "<< /Type /Annot /Subtype /Popup /Rect [0 0 50 50] /Parent 23 0 R >>"},
          {22, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 23 0 R >>"},
          {23, "<< /Type /Annot /Subtype /Text /Rect [9 9 19 19] /Contents (second) >>"},
          {16, test::text_stream("Linkpage Two", 20, 300)},
          {15, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /Named /N /NextPage >> >>"},
          {17, "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] "
               "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>"},
          {5, "<< /Type /Page /Parent 30 0 R /Contents 18 0 R /Annots [19 0 R] >>"},
          {18, test::text_stream("Linkpage Three", 20, 300)},
          {19, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>"},
      });
}

// What qpdf (an independent reader) sees in a saved file.
struct QpdfView {
  std::string file;
  // Indexed from 0, while the tools' own page numbers start at 1.
  std::vector<std::string> pages;  // "N 0 R" per page

  explicit QpdfView(const std::string& f) : file(f) {
    std::string out = test::run_program({"qpdf", "--show-pages", file});
    // The capture keeps the whole reference, "N 0 R", because the same text is later looked for
    // inside other objects' dictionaries.
    std::regex re(R"(page \d+: (\d+ \d+ R))");
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
      pages.push_back((*it)[1]);
  }
  std::string object(const std::string& ref) const {
    // Takes the object number alone: "12 0 R" becomes "12".
    std::string num = ref.substr(0, ref.find(' '));
    return test::run_program({"qpdf", "--show-object=" + num, file});
  }
  std::vector<std::string> annots(int page) const {
    std::string dict = object(pages.at(page));
    std::smatch m;
    std::vector<std::string> refs;
    // Reads the array up to its first closing bracket, which is enough for a plain list of
    // references. A page without /Annots, or one whose array is an object of its own, gives an
    // empty list, so callers check the size before they index.
    if (!std::regex_search(dict, m, std::regex(R"(/Annots \[ ([^\]]*)\])"))) return refs;
    std::string list = m[1];
    std::regex re(R"(\d+ \d+ R)");
    for (std::sregex_iterator it(list.begin(), list.end(), re), end; it != end; ++it)
      refs.push_back(it->str());
    return refs;
  }
  // A reference to an object outside the page list gives -1. A link to a stray copy of a page is
  // thus told apart from a link to a real page of the document.
  int page_of(const std::string& ref) const {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i] == ref) return static_cast<int>(i);
    return -1;
  }
  // Page index a link annotation leads to (through /Dest or /A /D), -1 for none.
  int link_target(const std::string& annot) const {
    std::string dict = object(annot);
    std::smatch m;
    // Matches only an explicit array that starts with a reference. A target still stored as a name
    // or a string gives -1, so the tests that follow named links pass only if the append has
    // turned the names into explicit destinations.
    if (std::regex_search(dict, m, std::regex(R"(/(?:Dest|D) \[ (\d+ \d+ R))"))) return page_of(m[1]);
    return -1;
  }
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // Restarts one character after each hit, so overlapping occurrences are counted too.
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(AppendAllPages, LinksAnnotationsAndInheritedKeysSurviveTwoCopies) {
  TempDir dir;
  test::make_pdf(dir / "plain.pdf", 2);
  write_links_pdf(dir / "links.pdf");

  // The order of appends fixes the page indexes below: plain.pdf fills 0 and 1, the first copy of
  // the links file 2 to 4, the second 5 to 7.
  Document dst = Document::new_pdf();
  {
    Document plain = Document::open(dir / "plain.pdf");
    append_all_pages(dst, plain);
    Document links = Document::open(dir / "links.pdf");
    append_all_pages(dst, links);  // pages 2..4
    append_all_pages(dst, links);  // pages 5..7: links must point at this copy
  }
  ASSERT_EQ(dst.page_count(), 8);
  dst.save(dir / "out.pdf", SaveOptions{});

  QpdfView q(dir / "out.pdf");
  ASSERT_EQ(q.pages.size(), 8u);
  // The same checks run on both copies with targets relative to base. If the second copy still led
  // to the first, its links would give 4 instead of 7 and 2 instead of 5.
  for (int base : {2, 5}) {
    SCOPED_TRACE("copy starting at page " + std::to_string(base));
    std::vector<std::string> a = q.annots(base);
    // link 12 (no target) is dropped; the popup comes along with its note
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(q.link_target(a[0]), base + 2);  // explicit destination
    EXPECT_EQ(q.link_target(a[1]), base);      // GoTo via the name tree
    EXPECT_NE(q.object(a[2]).find("/URI (https://example.com/)"), std::string::npos);
    EXPECT_EQ(q.link_target(a[3]), base + 2);  // /Root/Dests name
    std::string note = q.object(a[4]);
    std::string popup = q.object(a[5]);
    EXPECT_NE(note.find("/Subtype /Text"), std::string::npos);
    // The links between annotations must name the new objects: the note its popup, the popup its
    // note, and both the copied page. References carried over with their old numbers would fail
    // these searches.
    EXPECT_NE(note.find("/Popup " + a[5]), std::string::npos) << note;
    EXPECT_NE(note.find("/P " + q.pages[base]), std::string::npos) << note;
    EXPECT_NE(popup.find("/Parent " + a[4]), std::string::npos) << popup;
    EXPECT_NE(popup.find("/P " + q.pages[base]), std::string::npos) << popup;

    std::vector<std::string> b = q.annots(base + 1);
    // The source lists the popup first and the note last, and only the popup names its partner. In
    // the result the popup follows its note, and the note has gained a /Popup entry. The reply
    // comes before the note it answers, so its /IRT points forward in the list.
    ASSERT_EQ(b.size(), 5u);  // Named, GoToR, reply, note, the note's popup
    EXPECT_NE(q.object(b[0]).find("/N /NextPage"), std::string::npos);
    EXPECT_NE(q.object(b[1]).find("/F (other.pdf)"), std::string::npos);
    EXPECT_NE(q.object(b[2]).find("/IRT " + b[3]), std::string::npos) << q.object(b[2]);
    EXPECT_NE(q.object(b[3]).find("/Popup " + b[4]), std::string::npos) << q.object(b[3]);
    EXPECT_NE(q.object(b[4]).find("/Parent " + b[3]), std::string::npos) << q.object(b[4]);

    std::vector<std::string> c = q.annots(base + 2);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(q.link_target(c[0]), base);
  }

  // Nothing of the source's page tree came along: exactly 8 page objects.
  std::string json = test::run_program({"qpdf", "--json", dir / "out.pdf"});
  // The closing quote is part of the pattern; without it "/Pages" would be counted as well. A
  // single /Pages node means that the copied pages hang directly from the root of the target's
  // tree.
  EXPECT_EQ(count_of(json, "\"/Type\": \"/Page\""), 8);
  EXPECT_EQ(count_of(json, "\"/Type\": \"/Pages\""), 1);

  // Inherited MediaBox and Rotate reach the copies of the nested pages.
  std::string info = test::run_program(
      {"pdfinfo", "-f", "1", "-l", "8", dir / "out.pdf"});
  // pdfinfo counts from 1, so page 4 is index 3, the first nested page of the first copy, with
  // size and rotation from node 30. Page 3 has its own MediaBox and no rotation to inherit.
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page +4 size: +300 x 400 pts)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page +4 rot: +90)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page +3 size: +595 x 842 pts)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page +3 rot: +0)"))) << info;

  // Contents in order, with the inherited font resources.
  std::string text = test::run_program({"pdftotext", "-layout", dir / "out.pdf", "-"});
  // Both copies show the same texts, so presence alone proves little. Each search starts where the
  // previous hit ended, and the list is found only if the eight texts follow each other in this
  // order.
  std::vector<std::string> order = {"Page 1", "Page 2", "Linkpage One", "Linkpage Two",
                                    "Linkpage Three", "Linkpage One", "Linkpage Two",
                                    "Linkpage Three"};
  std::size_t pos = 0;
  for (const std::string& t : order) {
    pos = text.find(t, pos);
    ASSERT_NE(pos, std::string::npos) << t << " missing in order:\n" << text;
    pos += t.size();
  }
}

TEST(AppendAllPages, RefusedSourcesLeaveTheTargetUnchanged) {
  TempDir dir;
  test::make_pdf(dir / "three.pdf", 3);
  // A user password is set, so the content cannot be read without it.
  ASSERT_TRUE(test::encrypt_pdf(dir / "three.pdf", dir / "user.pdf", "secret", "owner"));
  test::write_raw_pdf(dir / "notree.pdf", {{1, "<< /Type /Catalog >>"}});

  Document dst = Document::new_pdf();
  {
    Document first = Document::open(dir / "three.pdf");
    append_all_pages(dst, first);
  }
  struct Case {
    std::string file;
    std::string message_part;
  } cases[] = {
      {"user.pdf", "password"},
      {"notree.pdf", "page tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Stands outside the try block: opening is expected to succeed for both files, and the refusal
    // has to come from the append.
    Document src = Document::open(dir / c.file);
    try {
      append_all_pages(dst, src);
      ADD_FAILURE() << "append should fail";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(dst.page_count(), 3);
  }
  // Appending a document to itself is reported as a ValueError, unlike the refused files above,
  // which give an EngineError.
  EXPECT_THROW(append_all_pages(dst, dst), ValueError);
  dst.save(dir / "out.pdf", SaveOptions{});
  EXPECT_EQ(Document::open(dir / "out.pdf").page_count(), 3);
}

TEST(AppendAllPages, OwnerPasswordOnlyFileAppendsReadableText) {
  TempDir dir;
  test::make_pdf(dir / "two.pdf", 2);
  // The user password is empty and only the owner password is set, so the file is encrypted yet
  // opens without asking.
  ASSERT_TRUE(test::encrypt_pdf(dir / "two.pdf", dir / "owner.pdf", "", "owner"));
  Document dst = Document::new_pdf();
  {
    Document src = Document::open(dir / "owner.pdf");
    ASSERT_FALSE(src.needs_password());
    append_all_pages(dst, src);
  }
  ASSERT_EQ(dst.page_count(), 2);
  dst.save(dir / "out.pdf", SaveOptions{});
  std::string text = test::run_program({"pdftotext", dir / "out.pdf", "-"});
  // Finding the text shows that the streams were decrypted on the way: the new document does not
  // carry the source's key, and bytes copied as stored would not read as text.
  EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
}

TEST(AppendAllPages, ManyFilesKeepCountAndParentsRight) {
  TempDir dir;
  test::make_pdf(dir / "one.pdf", 1);
  test::make_pdf(dir / "two.pdf", 2, 842, 595);
  Document dst = Document::new_pdf();
  {
    Document one = Document::open(dir / "one.pdf");
    Document two = Document::open(dir / "two.pdf");
    // Even rounds add one page and odd rounds two, so 100 * 1 + 100 * 2 = 300. Each source is
    // appended 100 times while it stays open, so an append must not use up or alter its source.
    for (int i = 0; i < 200; ++i) append_all_pages(dst, (i % 2) ? two : one);
  }
  ASSERT_EQ(dst.page_count(), 300);
  auto geo = all_page_geometry(dst);
  ASSERT_EQ(geo.size(), 300u);
  // Index 0 is from one.pdf, 1 and 2 are the wide pages of two.pdf, and 3 is from one.pdf again,
  // which checks the alternation as well as the sizes.
  EXPECT_DOUBLE_EQ(geo[0].width(), 595);
  EXPECT_DOUBLE_EQ(geo[1].width(), 842);
  EXPECT_DOUBLE_EQ(geo[3].width(), 595);
  dst.save(dir / "out.pdf", SaveOptions{});
  int status = -1;
  std::string check = test::run_program({"qpdf", "--check", dir / "out.pdf"}, &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

TEST(AppendAllPages, OddPageTreesAreWalkedSafely) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string kids;
    int pages;
  } cases[] = {
      {"a node that lists its own parent", "[3 0 R 2 0 R]", 1},
      {"a page listed twice", "[3 0 R 3 0 R]", 2},
      {"kids that are no dictionaries", "[7 0 R 3 0 R 42]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_raw_pdf(dir / "odd.pdf",
                        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                         {2, "<< /Type /Pages /Kids " + c.kids + " /Count 1 /MediaBox [0 0 200 300] >>"},
                         {3, "<< /Type /Page /Parent 2 0 R >>"},
                         {7, "(not a page)"}});
    Document dst = Document::new_pdf();
    Document src = Document::open(dir / "odd.pdf");
    append_all_pages(dst, src);
    ASSERT_EQ(dst.page_count(), c.pages);
    // The height comes from the MediaBox of node 2, so inheritance has to work in these trees too.
    EXPECT_DOUBLE_EQ(page_geometry(dst, 0).height(), 300);
  }
}

namespace {

// Two pages whose content streams follow each other in the file; the first
// one's /Length entry (`length` written as is, or none) and the bytes
// before its `endstream` are the case's.
void write_two_streams(const std::string& path, const std::string& length_entry,
                       const std::string& eol, const std::string& length_object = "") {
  // Object 5 is the stream under test. The bytes in eol stand directly between its last operator
  // and endstream, and page two's stream follows it in the list. Object 8 exists only for the case
  // that keeps the length in an object of its own.
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 400] "
          "/Resources << /Font << /F1 7 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
      {5, "<< " + length_entry + " >>\nstream\nBT /F1 24 Tf 50 300 Td (Page one) Tj ET" + eol +
              "endstream"},
      {6, test::text_stream("Page two", 50, 200)},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  };
  if (!length_object.empty()) objects.push_back({8, length_object});
  test::write_raw_pdf(path, objects);
}

}  // namespace

TEST(AppendAllPages, AStreamEndsAtItsEndstreamWhateverItsLengthSays) {
  if (!test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string data = "BT /F1 24 Tf 50 300 Td (Page one) Tj ET";
  // The text has to match the operators in write_two_streams character for character, since the
  // lengths below are computed from it. It is 39 bytes long, so the "too short" case says 27 and
  // would cut the stream after "(Pag".
  const int real = static_cast<int>(data.size());
  // From the end of the first stream's data to the end of the second
  // one's operators: a length this much too long draws page two's text on
  // page one.
  const std::string between = "\nendstream\nendobj\n6 0 obj\n<< /Length 40 >>\nstream\n"
                              "BT /F1 24 Tf 50 200 Td (Page two) Tj ET";
  // 39 bytes of page one plus the 89 up to the end of page two's operators make 128. Changing what
  // stands between the two streams in the file means changing this string as well.
  const int into_next = real + static_cast<int>(between.size());
  struct Case {
    const char* name;
    std::string length_entry;
    std::string eol;
    std::string length_object;
  } cases[] = {
      {"too long: runs into the next object", "/Length " + std::to_string(into_next), "\n", ""},
      {"far past the end of the file", "/Length 999999", "\n", ""},
      {"too short", "/Length " + std::to_string(real - 12), "\n", ""},
      {"too long, in an object of its own", "/Length 8 0 R", "\n", std::to_string(into_next)},
      {"missing", "", "\n", ""},
      {"right, before a CR LF", "/Length " + std::to_string(real), "\r\n", ""},
      {"right, no end of line", "/Length " + std::to_string(real), "", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_two_streams(dir / "in.pdf", c.length_entry, c.eol, c.length_object);
    Document dst = Document::new_pdf();
    {
      Document src = Document::open(dir / "in.pdf");
      append_all_pages(dst, src);
    }
    // The same target is saved four times in a row, so a mode must not only write correct streams
    // but also leave the document fit for the next save.
    for (SaveOptions mode : {SaveOptions{1, false}, SaveOptions{2, false}, SaveOptions{3, false},
                             SaveOptions{4, true}}) {
      SCOPED_TRACE("garbage " + std::to_string(mode.garbage));
      dst.save(dir / "out.pdf", mode);
      std::string one = test::page_text(dir / "out.pdf", 1);
      std::string two = test::page_text(dir / "out.pdf", 2);
      EXPECT_NE(one.find("Page one"), std::string::npos) << one;
      // Absence matters here as much as presence: a length taken at its word would still show
      // "Page one", but with page two's text drawn on the same page.
      EXPECT_EQ(one.find("Page two"), std::string::npos) << one;
      EXPECT_NE(two.find("Page two"), std::string::npos) << two;
      EXPECT_EQ(two.find("Page one"), std::string::npos) << two;
    }
  }
}

TEST(AppendAllPages, APageWithTensOfThousandsOfAnnotationsKeepsThemAll) {
  // Every annotation names its page: one shared reference to the page
  // would outgrow its reference count (and stay allocated).
  const int count = 33000;
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
  };
  std::string annots;
  for (int i = 0; i < count; ++i) {
    int num = 10 + i;
    // The page is written after its annotations because its /Annots list is collected in this
    // loop. Numbers start at 10, clear of the objects for catalog, tree and page.
    annots += std::to_string(num) + " 0 R ";
    objects.push_back({num, "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(i % 500) +
                                " 10 " + std::to_string(i % 500 + 5) + " 15] /P 3 0 R >>"});
  }
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 100] /Annots [" + annots +
                            "] >>"});
  TempDir dir;
  test::write_raw_pdf(dir / "many.pdf", objects);
  Document dst = Document::new_pdf();
  {
    Document src = Document::open(dir / "many.pdf");
    append_all_pages(dst, src);
  }
  dst.save(dir / "out.pdf", SaveOptions{2, false});
  dst.close();
  std::string out = test::run_python(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0].obj
annots = page.Annots
print(len(annots), all(annots[i].P.objgen == page.objgen for i in (0, 16500, 32999)))
)",
                                     {dir / "out.pdf"});
  // Checks the full count, and for the first, a middle and the last annotation that /P names the
  // page that lists it.
  EXPECT_EQ(out, "33000 True\n");
}

TEST(AppendAllPages, AFailedAppendLeavesFormAndLayersAsTheyWere) {
  TempDir dir;
  test::write_form_pdf(dir / "form.pdf");
  test::write_layers_pdf(dir / "layers.pdf", {{"Notes", "NOTES", true}});
  // A file with a form and layers that cannot be copied whole: a value
  // nested far deeper than any real file nests, in its form's resources or
  // in its layer configuration.
  std::string deep = std::string(80, '[') + std::string(80, ']');
  struct Case {
    const char* name;
    std::string form_extra;
    std::string config_extra;
  } cases[] = {
      {"in the form's resources", "/DR << /Font << /F9 << /Deep " + deep + " >> >> >>", ""},
      {"in the layer configuration", "", "/AS [<< /Event /View /Deep " + deep + " >>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 5 is form field and page annotation in one. Its name, "name", is also used in
    // form.pdf, so a trace of the failed file would show up in the names given later. The layer is
    // listed as off, which would show in the configuration.
    test::write_raw_pdf(
        dir / "bad.pdf",
        {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] " + c.form_extra +
                 " >> /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] " + c.config_extra +
                 " >> >> >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R] >>"},
         {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (other) /Rect [0 0 9 9] "
             "/P 3 0 R >>"},
         {6, "<< /Type /OCG /Name (Bad) >>"}});
    Document dst = Document::new_pdf();
    // Carried through all appends to this target, the failing one included, so the failure must
    // leave the state as it was and not only the document.
    AppendState state;
    for (const char* f : {"form.pdf", "layers.pdf"}) {
      Document src = Document::open(dir / f);
      append_all_pages(dst, src, state);
    }
    // Saved after the form and the layers are in and before the bad file is tried, as the
    // reference for the comparisons below.
    dst.save(dir / "before.pdf", SaveOptions{1, false});
    {
      Document bad = Document::open(dir / "bad.pdf");
      EXPECT_THROW(append_all_pages(dst, bad, state), EngineError);
    }
    // A later file's fields are named as if the failed one never came.
    append_all_pages(dst, Document::open(dir / "form.pdf"), state);
    dst.save(dir / "after.pdf", SaveOptions{1, false});
    std::vector<test::Field> before = test::pikepdf_fields(dir / "before.pdf");
    std::vector<test::Field> after = test::pikepdf_fields(dir / "after.pdf");
    // form.pdf is now in twice and layers.pdf has no part in the count, so any surplus field would
    // come from the failed file.
    ASSERT_EQ(after.size(), 2 * before.size());
    EXPECT_EQ(after[0].name, "name");
    // The first field of the second copy gets the suffix for the second use of the name. A
    // different suffix would mean that the failed append had taken one up.
    EXPECT_EQ(after[before.size()].name, "name_2");
    // The last append brought a form but no layers, so layers and their order have to equal those
    // saved before the failure.
    EXPECT_EQ(test::pikepdf_layers(dir / "after.pdf"), test::pikepdf_layers(dir / "before.pdf"));
    EXPECT_EQ(test::pikepdf_layer_order(dir / "after.pdf"),
              test::pikepdf_layer_order(dir / "before.pdf"));
    // One page each from form.pdf, layers.pdf and form.pdf again; the page of the failed file must
    // not be among them.
    EXPECT_EQ(Document::open(dir / "after.pdf").page_count(), 3);
  }
}
