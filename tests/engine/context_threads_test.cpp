// The engine used from several threads at once: documents opened, bounded
// and drawn on workers give what one thread gives, errors keep their kind
// and text, documents change threads, and the allocator's blocks survive
// being taken and freed on different threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/bbox_device.h"
#include "engine/context.h"
#include "engine/document.h"
#include "engine/page_info.h"
#include "engine/pages.h"
#include "engine/save_options.h"
#include "engine/scratch_file.h"
#include "engine/workers.h"
#include "support/fixtures.h"
#include "support/page_check.h"
#include "support/raw_pdf.h"

using namespace brevant;
using namespace brevant::engine;
using test::TempDir;

namespace {

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

std::string rect_text(const Rect& r) {
  return num(r.x0) + "," + num(r.y0) + "," + num(r.x1) + "," + num(r.y1);
}

// Page `page` drawn at half size: its size and a hash of its pixels.
std::string rendering(const Document& doc, int page) {
  pdf_document* d = doc.raw();
  std::uint64_t hash = 1469598103934665603ull;
  int w = 0, h = 0;
  guarded([&] {
    fz_context* c = ctx();
    fz_pixmap* pix = fz_new_pixmap_from_page_number(c, &d->super, page, fz_scale(0.5f, 0.5f),
                                                    fz_device_rgb(c), 0);
    w = fz_pixmap_width(c, pix);
    h = fz_pixmap_height(c, pix);
    const unsigned char* s = fz_pixmap_samples(c, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(c, pix);
    const int row = w * fz_pixmap_components(c, pix);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < row; ++x) hash = (hash ^ s[y * stride + x]) * 1099511628211ull;
    fz_drop_pixmap(c, pix);
  });
  return std::to_string(w) + "x" + std::to_string(h) + "#" + std::to_string(hash);
}

// What a page shows: its geometry, the drawing boxes, the picture.
std::string page_summary(const Document& doc, int page) {
  PageGeometry g = page_geometry(doc, page);
  std::string s = "[" + rect_text(g.box) + " r" + std::to_string(g.rotation);
  for (const DrawBox& b : drawing_boxes(doc, page)) s += " " + b.kind + ":" + rect_text(b.rect);
  return s + " " + rendering(doc, page) + "]";
}

std::string document_summary(const Document& doc) {
  std::string s = std::to_string(doc.page_count()) + " pages";
  for (int p = 0; p < doc.page_count(); ++p) s += " " + page_summary(doc, p);
  return s;
}

std::string error_text(const std::exception& e) {
  std::string s = std::string(typeid(e).name()) + ": " + e.what();
  if (auto* x = dynamic_cast<const EngineError*>(&e)) s += " (" + std::to_string(x->code()) + ")";
  return s;
}

// Documents of several kinds, and files that cannot be read as one.
struct Corpus {
  TempDir dir;
  std::vector<std::string> good, bad;

  Corpus() {
    test::make_pdf(dir / "plain.pdf", 3);
    test::make_pdf(dir / "turned.pdf", {{595, 842, 0}, {842, 595, 90}, {300, 400, 180}, {200, 500, 270}});
    test::make_pdf(dir / "many.pdf", 14, 200, 200);
    test::write_content_pdf(
        dir / "drawn.pdf",
        {{"BT /F1 30 Tf 50 700 Td (Fonts on threads) Tj ET BT /F2 18 Tf 50 600 Td (Times too) Tj ET"},
         {"q 200 0 0 100 100 300 cm /Im1 Do Q 2 w 10 10 m 500 800 l S"},
         {"q 0 0 300 300 re W n 0 0 595 842 re f Q BT /F2 40 Tf 300 100 Td (Cut) Tj ET",
          "0 0 595 842", "50 50 400 600"},
         {"0.5 g 30 30 100 100 re f", "0 0 595 842", "", 90}});
    // A cross-reference table that points nowhere: MuPDF repairs the file
    // (and warns).
    std::string raw = test::raw_pdf_text(test::numbered(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
         "<< /Length 20 >>\nstream\n0 g 10 10 50 50 re f\nendstream"}));
    raw.replace(raw.rfind("startxref\n") + 10, std::string::npos, "999999\n%%EOF\n");
    test::write_file(dir / "repaired.pdf", raw);
    std::string plain = test::read_file(dir / "plain.pdf");
    test::write_file(dir / "cut.pdf", plain.substr(0, plain.size() / 2));
    good = {dir / "plain.pdf", dir / "turned.pdf", dir / "many.pdf", dir / "drawn.pdf",
            dir / "repaired.pdf"};

    test::write_file(dir / "empty.pdf", "");
    test::write_file(dir / "text.pdf", "this is not a pdf at all\n");
    bad = {dir / "empty.pdf", dir / "text.pdf", dir / "missing.pdf", dir / "cut.pdf"};
  }
};

}  // namespace

// Every file of a mixed set, each several times (so that workers open the
// same file at once), opened, bounded and drawn on workers: the same
// descriptions, errors and warnings, in order, as on one thread.
TEST(EngineThreads, DocumentWorkOnWorkersGivesTheSerialResults) {
  Corpus corpus;
  std::vector<std::string> files = corpus.good;
  files.insert(files.begin() + 2, corpus.bad.begin(), corpus.bad.end());
  const int n = static_cast<int>(files.size()) * 3;
  auto run = [&](int threads) {
    std::vector<std::string> out;
    ordered_work<std::string>(
        n, threads,
        [&](int i) {
          try {
            return document_summary(Document::open(files[i % files.size()]));
          } catch (const std::exception& e) {
            return "error " + error_text(e);
          }
        },
        [&](int, std::string&& s) { out.push_back(s + " | " + take_warnings()); });
    return out;
  };
  const std::vector<std::string> serial = run(1);
  ASSERT_EQ(serial.size(), static_cast<size_t>(n));
  EXPECT_EQ(serial[0].rfind("3 pages [", 0), 0u) << serial[0];
  EXPECT_NE(serial[2].find("cannot open empty document"), std::string::npos) << serial[2];
  EXPECT_NE(serial[3].find("FileDataError"), std::string::npos) << serial[3];
  EXPECT_NE(serial[4].find("No such file or directory"), std::string::npos) << serial[4];
  EXPECT_NE(serial[5].find("FileDataError"), std::string::npos) << serial[5];  // cut short
  EXPECT_EQ(serial[8].rfind("1 pages [", 0), 0u) << serial[8];  // repaired
  EXPECT_NE(serial[8].find(" | "), serial[8].size() - 3) << "MuPDF said nothing of the repair";
  for (int threads : {3, 8}) {
    SCOPED_TRACE(threads);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(threads), serial);
  }
}

// A file that cannot be opened, met on a worker, ends the run at its item
// with the error one thread meets there: the same kind and text.
TEST(EngineThreads, AnEngineErrorOnAWorkerEndsTheRunWithItsText) {
  Corpus corpus;
  for (const std::string& bad : corpus.bad) {
    for (int at : {0, 4, 11}) {
      SCOPED_TRACE(bad + " at " + std::to_string(at));
      std::vector<std::string> files;
      for (int i = 0; i < 12; ++i) files.push_back(corpus.good[i % corpus.good.size()]);
      files[at] = bad;
      auto run = [&](int threads) {
        std::vector<int> pages;
        std::string thrown;
        try {
          ordered_work<int>(
              static_cast<int>(files.size()), threads,
              [&](int i) {
                Document d = Document::open(files[i]);
                (void)drawing_boxes(d, 0);
                return d.page_count();
              },
              [&](int, int&& p) { pages.push_back(p); });
        } catch (const std::exception& e) {
          thrown = error_text(e);
        }
        return std::make_pair(pages, thrown);
      };
      auto serial = run(1);
      EXPECT_EQ(serial.first.size(), static_cast<size_t>(at));
      EXPECT_NE(serial.second, "");
      for (int threads : {2, 8}) EXPECT_EQ(run(threads), serial) << threads;
    }
  }
}

// The merge's way: workers open the sources and read their pages, the
// calling thread appends them and drops them; the saved result has the
// same bytes.
TEST(EngineThreads, DocumentsOpenedOnWorkersAreAppendedOnTheCallingThread) {
  Corpus corpus;
  std::vector<std::string> files = corpus.good;
  files.insert(files.end(), corpus.good.begin(), corpus.good.end());
  auto run = [&](int threads, const std::string& path) {
    Document out = Document::new_pdf();
    ordered_work<Document>(
        static_cast<int>(files.size()), threads,
        [&](int i) {
          Document d = Document::open(files[i]);
          (void)all_page_geometry(d);
          // Bounding loads the page's fonts into the worker's store, which
          // lets go of them before the document changes threads.
          (void)drawing_boxes(d, 0);
          guarded([] { fz_empty_store(ctx()); });
          return d;
        },
        [&](int, Document&& src) { append_all_pages(out, src); });
    out.save(path, SaveOptions{1, false});
    return test::read_file(path);
  };
  const std::string serial = run(1, corpus.dir / "serial.pdf");
  Document check = Document::open(corpus.dir / "serial.pdf");
  int pages = 0;
  for (const std::string& f : corpus.good) pages += 2 * Document::open(f).page_count();
  EXPECT_EQ(check.page_count(), pages);
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(run(threads, corpus.dir / "parallel.pdf") == serial);
  }
}

// The resize's way: a document kept in a scratch file is read by every
// worker through a handle of its own, opened by path, while the calling
// thread keeps emptying MuPDF's store and drawing its own pages.
TEST(EngineThreads, WorkersReadAKeptDocumentThroughHandlesOfTheirOwn) {
  Corpus corpus;
  Document merged = Document::new_pdf();
  for (const std::string& f : corpus.good) append_all_pages(merged, Document::open(f));
  std::optional<ScratchFile> scratch = ScratchFile::create(corpus.dir.str());
  ASSERT_TRUE(scratch.has_value());
  ASSERT_TRUE(keep_in_file(merged, *scratch, false));
  const std::string path = scratch->path();
  const int n = merged.page_count();
  auto run = [&](int threads) {
    std::vector<std::string> out;
    ordered_work<std::string, Document>(
        n, threads, [&] { return Document::open(path); },
        [](Document& own, int i) { return page_summary(own, i); },
        [&](int i, std::string&& s) {
          if (i % 4 == 0) guarded([] { fz_empty_store(ctx()); });
          out.push_back(s + " / " + rendering(merged, n - 1 - i));
        });
    return out;
  };
  const std::vector<std::string> serial = run(1);
  ASSERT_EQ(serial.size(), static_cast<size_t>(n));
  for (int threads : {3, 8}) {
    SCOPED_TRACE(threads);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(run(threads), serial);
  }
}

// Each thread has a context of its own; the calling thread keeps its own.
TEST(EngineThreads, EachWorkerHasAContextOfItsOwn) {
  fz_context* mine = ctx();
  std::map<std::thread::id, std::set<fz_context*>> seen;
  ordered_work<std::pair<std::thread::id, fz_context*>>(
      64, 4, [](int) { return std::make_pair(std::this_thread::get_id(), ctx()); },
      [&](int, std::pair<std::thread::id, fz_context*>&& p) {
        EXPECT_EQ(ctx(), mine);
        seen[p.first].insert(p.second);
      });
  EXPECT_EQ(ctx(), mine);
  std::set<fz_context*> all;
  for (auto& [thread, contexts] : seen) {
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(contexts.size(), 1u);
    all.insert(contexts.begin(), contexts.end());
  }
  EXPECT_EQ(all.size(), seen.size());  // the workers of one run live together
  EXPECT_EQ(all.count(mine), 0u);
}

namespace {

struct Block {
  unsigned char* p;
  std::size_t n;
  unsigned char seed;
};

void fill(const Block& b) {
  for (std::size_t i = 0; i < b.n; ++i) b.p[i] = static_cast<unsigned char>(b.seed + i * 7);
}

bool holds(const Block& b) {
  for (std::size_t i = 0; i < b.n; ++i)
    if (b.p[i] != static_cast<unsigned char>(b.seed + i * 7)) return false;
  return true;
}

const std::size_t kSizes[] = {1, 8, 9, 16, 24, 40, 41, 64, 100, 136, 200, 255, 256, 257, 300, 1000};

}  // namespace

// MuPDF's blocks taken and freed on many threads at once, freed on another
// thread than the one that took them (both ways) and resized across size
// classes: every block keeps its bytes and no two blocks overlap.
TEST(EngineThreads, BlocksAreTakenAndFreedOnDifferentThreadsAtOnce) {
  const int n = 48;
  fz_context* c = ctx();
  // Blocks the calling thread takes, for the workers to free.
  std::vector<std::vector<Block>> given(n);
  guarded([&] {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 300; ++k) {
        std::size_t size = kSizes[(i + k) % std::size(kSizes)];
        Block b{static_cast<unsigned char*>(fz_malloc(c, size)), size,
                static_cast<unsigned char>(i * 3 + k)};
        fill(b);
        given[i].push_back(b);
      }
  });
  std::vector<Block> live;
  bool intact = true;
  ordered_work<std::vector<Block>>(
      n, 8,
      [&](int i) {
        std::vector<Block> kept;
        bool ok = true;
        guarded([&] {
          fz_context* w = ctx();
          for (const Block& b : given[i]) {
            ok = ok && holds(b);
            fz_free(w, b.p);
          }
          for (int k = 0; k < 3000; ++k) {
            std::size_t size = kSizes[(i * 7 + k) % std::size(kSizes)];
            Block b{static_cast<unsigned char*>(fz_malloc(w, size)), size,
                    static_cast<unsigned char>(i + k)};
            fill(b);
            if (k % 3 == 0) {
              fz_free(w, b.p);
              continue;
            }
            if (k % 5 == 0) {
              std::size_t to = kSizes[(k / 5) % std::size(kSizes)];
              b.p = static_cast<unsigned char*>(fz_realloc(w, b.p, to));
              b.n = std::min(b.n, to);
              ok = ok && holds(b);
              b.n = to;
              fill(b);
            }
            kept.push_back(b);
          }
          for (const Block& b : kept) ok = ok && holds(b);
        });
        if (!ok) kept.clear();  // told by the empty result
        return kept;
      },
      [&](int i, std::vector<Block>&& kept) {
        if (kept.empty()) intact = false;
        guarded([&] {
          for (std::size_t k = 0; k < kept.size(); ++k) {
            if (!holds(kept[k])) intact = false;
            if (k % 2) fz_free(c, kept[k].p);
            else live.push_back(kept[k]);
          }
        });
      });
  EXPECT_TRUE(intact);
  std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
  for (std::size_t k = 0; k < live.size(); ++k) {
    EXPECT_TRUE(holds(live[k])) << k;
    if (k + 1 < live.size()) {
      EXPECT_LE(live[k].p + live[k].n, live[k + 1].p) << k;
    }
  }
  guarded([&] {
    for (const Block& b : live) fz_free(c, b.p);
  });
}

// The engine refuses a thread that is neither its own nor a worker rather
// than be used by two threads at once.
TEST(EngineThreadsDeathTest, AThreadOfItsOwnIsRefused) {
  (void)ctx();
  EXPECT_DEATH(
      {
        std::thread t([] { (void)ctx(); });
        t.join();
      },
      "neither its own nor one of its workers");
}
