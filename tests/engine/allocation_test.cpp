// MuPDF's blocks (small ones come from the engine's own size classes) and
// the short number arrays the page append shares between annotations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/document.h"
#include "engine/pages.h"
#include "support/fixtures.h"
#include "support/pdf_samples.h"

using namespace brevant;
using namespace brevant::engine;

namespace {

// Byte i is seed + i * 7 cut to 8 bits, so seed 4 gives 4, 11, 18. As 7 is odd, the pattern
// repeats only after 256 bytes, and bytes that moved by less than that no longer match.
void fill(void* p, std::size_t n, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}

// A byte depends on the seed and its own index alone, so the first n bytes of a longer filled
// block can be checked too, as the resize test does after shrinking.
bool holds(const void* p, std::size_t n, unsigned char seed) {
  auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  return true;
}

}  // namespace

TEST(MupdfBlocks, ResizingKeepsTheBytesAcrossSizeClasses) {
  struct Case {
    std::size_t from, to;
  };
  const Case cases[] = {{1, 8},     {8, 9},    {16, 24},  {24, 16},   {40, 40},   {41, 47},
                        {200, 256}, {256, 257}, {250, 4000}, {4000, 100}, {100, 4000}, {3, 1}};
  fz_context* c = ctx();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
    // Neighbours of the same sizes around the block, so that an overlap shows.
    std::vector<void*> blocks(9, nullptr);
    guarded([&] {
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = fz_malloc(c, k.from);
        fill(blocks[i], k.from, static_cast<unsigned char>(i));
      }
      // Only the middle block is resized, with four neighbours taken on either side. It may move,
      // so the returned pointer has to replace the old one.
      blocks[4] = fz_realloc(c, blocks[4], k.to);
    });
    // A resize keeps the smaller of the two sizes: 250 bytes for {250, 4000}, 100 for {4000, 100}.
    // What lies past the old size after growing is unspecified.
    std::size_t kept = k.from < k.to ? k.from : k.to;
    EXPECT_TRUE(holds(blocks[4], kept, 4));
    // Written to its full new size before the neighbours are checked: in a block shorter than
    // asked for, these bytes would run into another one.
    guarded([&] { fill(blocks[4], k.to, 99); });
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (i != 4) {
        EXPECT_TRUE(holds(blocks[i], k.from, static_cast<unsigned char>(i))) << i;
      }
    EXPECT_TRUE(holds(blocks[4], k.to, 99));
    guarded([&] {
      for (void* p : blocks) fz_free(c, p);
    });
  }
}

// The live list shrinks from 2000 blocks to 1000 in the first round, from 3000 to 1500 in the
// second and from 3500 to 1750 in the last.
TEST(MupdfBlocks, FreedBlocksAreReusedWithoutTouchingLiveOnes) {
  fz_context* c = ctx();
  const std::size_t sizes[] = {8, 16, 24, 40, 64, 136, 256};
  std::vector<std::pair<void*, std::size_t>> live;
  guarded([&] {
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 2000; ++i) {
        std::size_t n = sizes[i % 7];
        void* p = fz_malloc(c, n);
        fill(p, n, static_cast<unsigned char>(live.size()));
        live.emplace_back(p, n);
      }
      // Free every other block; the next round refills the holes.
      std::vector<std::pair<void*, std::size_t>> rest;
      // Seven sizes against a step of two: in the first round positions 1, 3, 5, 7, 9, 11 and 13
      // hold 16, 40, 136, 8, 24, 64 and 256 bytes, so holes open in every size.
      for (std::size_t i = 0; i < live.size(); ++i) {
        if (i % 2) fz_free(c, live[i].first);
        else rest.push_back(live[i]);
      }
      // Survivors have moved up (old position 2 is now 1), so each is rewritten with its new index
      // as seed. The final check relies on live[i] carrying seed i.
      for (std::size_t i = 0; i < rest.size(); ++i) fill(rest[i].first, rest[i].second, (unsigned char)i);
      live.swap(rest);
    }
  });
  for (std::size_t i = 0; i < live.size(); ++i)
    EXPECT_TRUE(holds(live[i].first, live[i].second, static_cast<unsigned char>(i))) << i;
  guarded([&] {
    for (auto& [p, n] : live) fz_free(c, p);
  });
}

// Links of one page whose /Border and /C arrays look alike but differ in a
// value or in a number's kind; each copy must keep its own values.
TEST(AppendAllPages, AlikeBorderAndColourArraysKeepTheirOwnValues) {
  // Link i takes row i of both lists. Border 3 differs from border 0 only in 0.0 being a real, and
  // colour 5 differs from colour 0 in the same way.
  const char* borders[] = {"[0 0 0]", "[0 0 0]", "[0 0 1]", "[0.0 0 0]",
                           "[0 0 1 [3 2]]", "[0 0 0]", "[0 0 0.5]", "[]"};
  const char* colours[] = {"[1 0 0]", "[0 1 0]", "[1 0 0]", "[1 0 0]",
                           "[1 0 0]", "[1.0 0 0]", "[0 0 1]", "[0 1 1]"};
  const int n = 8;
  test::TempDir dir;
  std::string annots;
  std::vector<std::pair<int, std::string>> objects;
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
  for (int i = 0; i < n; ++i) {
    int num = 10 + i;
    annots += std::to_string(num) + " 0 R ";
    objects.push_back({num, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border " +
                                std::string(borders[i]) + " /C " + colours[i] +
                                " /A << /S /URI /URI (https://example.com/) >> >>"});
  }
  // Added after the loop because it needs the finished list of references.
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" +
                            annots + "] >>"});
  test::write_raw_pdf(dir / "links.pdf", objects);

  Document dst = Document::new_pdf();
  {
    Document src = Document::open(dir / "links.pdf");
    append_all_pages(dst, src);
    // The second append meets arrays equal to those the first one brought in; the copies are read
    // only after src is gone.
    append_all_pages(dst, src);
  }
  // Each array of the copies: numbers with their kind ("i" or "r"; a saved
  // file would write both 0 and 0.0 as 0).
  auto text_of = [](fz_context* c, pdf_obj* a) {
    std::string s = "[";
    for (int j = 0; j < pdf_array_len(c, a); ++j) {
      pdf_obj* v = pdf_array_get(c, a, j);
      // A nested array is told by its length alone, so the dash array [3 2] becomes (2).
      if (pdf_is_array(c, v)) s += "(" + std::to_string(pdf_array_len(c, v)) + ")";
      else if (pdf_is_int(c, v)) s += "i" + std::to_string(pdf_to_int(c, v));
      else s += "r" + std::to_string(pdf_to_real(c, v));
      s += ' ';
    }
    return s + "]";
  };
  std::vector<std::string> seen;
  guarded([&] {
    fz_context* c = ctx();
    for (int p = 0; p < 2; ++p) {
      pdf_obj* page = pdf_lookup_page_obj(c, dst.raw(), p);
      pdf_obj* list = pdf_dict_get(c, page, PDF_NAME(Annots));
      for (int i = 0; i < pdf_array_len(c, list); ++i) {
        pdf_obj* a = pdf_array_get(c, list, i);
        seen.push_back(text_of(c, pdf_dict_get(c, a, PDF_NAME(Border))) + " " +
                       text_of(c, pdf_dict_get(c, a, PDF_NAME(C))));
      }
    }
  });
  const std::vector<std::string> one_page = {
      "[i0 i0 i0 ] [i1 i0 i0 ]",  "[i0 i0 i0 ] [i0 i1 i0 ]",
      "[i0 i0 i1 ] [i1 i0 i0 ]",  "[r0.000000 i0 i0 ] [i1 i0 i0 ]",
      "[i0 i0 i1 (2) ] [i1 i0 i0 ]", "[i0 i0 i0 ] [r1.000000 i0 i0 ]",
      "[i0 i0 r0.500000 ] [i0 i0 i1 ]", "[] [i0 i1 i1 ]"};
  std::vector<std::string> expected = one_page;
  expected.insert(expected.end(), one_page.begin(), one_page.end());
  EXPECT_EQ(seen, expected);
}
