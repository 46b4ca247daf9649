#include "platform/paths.h"

#include <gtest/gtest.h>

using namespace brevant;

TEST(Paths, JoinAndSplit) {
  EXPECT_EQ(join_path("R", "a.pdf"), "R/a.pdf");
  EXPECT_EQ(join_path("R/", "a.pdf"), "R/a.pdf");
  EXPECT_EQ(join_path("/", "a.pdf"), "/a.pdf");
  EXPECT_EQ(split_path("a/b/c.pdf"), (std::vector<std::string>{"a", "b", "c.pdf"}));
  EXPECT_EQ(split_path("/x//y"), (std::vector<std::string>{"", "x", "", "y"}));
  EXPECT_EQ(split_path("a\\b"), (std::vector<std::string>{"a\\b"}));
}

TEST(Paths, SortpathOrder) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"Plans1.pdf", "Plans/x.pdf", -1},     // '1' (U+0031) before the separator
      {"Plans.pdf", "Plans/x.pdf", -1},      // '.' before the separator
      {"PlansZ", "Plans/x.pdf", -1},         // capitals before the separator
      {"Plans/x.pdf", "Plans_2.pdf", -1},    // the separator before '_'
      {"Plans/x.pdf", "Plansa", -1},         // ... and before lower case
      {"B", "a", -1},                        // case-sensitive
      {"ab", "abc", -1},                     // a prefix first
      {"same", "same", 0},
      {"z", "\u00E9", -1},                   // U+00E9 after ASCII
      {"\uFF21", "\U0001F600", -1},          // BMP before astral (not UTF-16 order)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_sortpath(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_sortpath(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(Paths, PdfExtension) {
  for (const char* yes : {"a.pdf", "a.PDF", "a.Pdf", ".pdf", "dir.pdf"}) EXPECT_TRUE(has_pdf_extension(yes)) << yes;
  for (const char* no : {"a.pdfx", "apdf", "a.pd", "", "a.pdf.txt", "a.\uFF50df"}) EXPECT_FALSE(has_pdf_extension(no)) << no;
}
