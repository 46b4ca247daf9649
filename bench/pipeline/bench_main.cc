// Benchmark helper: makes the generated corpus and runs the create-PDF
// pipeline with default options as one process, without a window.
//
//   brevant_pipeline_bench make-tree <folder> <files>
//   brevant_pipeline_bench run <folder> <output.pdf> [garbage [deflate]]
//     (default options; garbage 1..4 and deflate 0/1 pick another save mode)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver/vovaduzi2.h"
#include "engine/context.h"
#include "engine/document.h"
#include "engine/handles.h"
#include "engine/outline.h"
#include "platform/confirm.h"
#include "platform/console.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// One PDF of `pages` pages, each drawing its own text, with a small outline
// (one entry per page, the second page's entry one level down).
void write_sample(const std::string& path, int number, int pages) {
  engine::Document doc = engine::Document::new_pdf();
  pdf_document* raw = doc.raw();
  engine::guarded([&] {
    fz_context* c = engine::ctx();
    pdf_obj* font = pdf_add_new_dict(c, raw, 4);
    pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
    pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
    for (int i = 0; i < pages; ++i) {
      pdf_obj* res = pdf_new_dict(c, raw, 1);
      pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
      pdf_dict_puts(c, fonts, "F1", font);
      char text[160];
      fz_snprintf(text, sizeof text,
                  "BT /F1 24 Tf 72 760 Td (Document %d, page %d) Tj ET 0.1 0.3 0.6 rg 72 72 %d 40 re f",
                  number, i + 1, 100 + (number * 7 + i) % 300);
      fz_buffer* b = fz_new_buffer_from_copied_data(c, (const unsigned char*)text, strlen(text));
      pdf_obj* page = pdf_add_page(c, raw, fz_make_rect(0, 0, 595, 842), 0, res, b);
      pdf_insert_page(c, raw, -1, page);
      pdf_drop_obj(c, page);
      fz_drop_buffer(c, b);
      pdf_drop_obj(c, res);
    }
    pdf_drop_obj(c, font);
  });
  Toc toc;
  for (int i = 0; i < pages; ++i)
    toc.push_back({i == 1 ? 2 : 1, "Section " + std::to_string(i + 1), i + 1, {}});
  write_outline(doc, toc);
  doc.save(path, SaveOptions{0, false});
}

int make_tree(const std::string& folder, int files) {
  // Nested folders: 10 groups of up to 10 sub-folders, files spread over them.
  for (int n = 0; n < files; ++n) {
    char rel[96];
    std::snprintf(rel, sizeof rel, "group%02d/part%02d/doc%04d.pdf", n % 10, (n / 10) % 10, n);
    fs::path p = fs::path(folder) / rel;
    fs::create_directories(p.parent_path());
    write_sample(p.string(), n, 1 + n % 3);
  }
  return 0;
}

// Resident and peak memory of the process in MiB (from /proc/self/status).
std::string memory_now() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return "?";
  char line[256];
  long rss = 0, hwm = 0;
  while (std::fgets(line, sizeof line, f)) {
    std::sscanf(line, "VmRSS: %ld", &rss);
    std::sscanf(line, "VmHWM: %ld", &hwm);
  }
  std::fclose(f);
  char out[64];
  std::snprintf(out, sizeof out, "rss %.0f MiB, peak %.0f MiB", rss / 1024.0, hwm / 1024.0);
  return out;
}

// With BREVANT_BENCH_TRACE set, every step reports its time and the
// memory after it on standard error.
void trace_steps() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last = Clock::now();
  auto note = [](const char* step) {
    double s = std::chrono::duration<double>(Clock::now() - last).count();
    std::fprintf(stderr, "%-28s %6.2f s  %s\n", step, s, memory_now().c_str());
    last = Clock::now();
  };
  PipelineComponents& c = components();
  auto wrap = [&](auto& fn, const char* name) {
    auto real = fn;
    fn = [real, name, note](auto&&... args) {
      auto r = real(std::forward<decltype(args)>(args)...);
      note(name);
      return r;
    };
  };
  wrap(c.pdf_validation.find_invalid_pdfs_with_errors, "find_invalid_pdfs_with_errors");
  wrap(c.tree_data.build_tree_data, "build_tree_data");
  wrap(c.tree_data_cleanup.prepare_treedata_for_merge, "prepare_treedata_for_merge");
  wrap(c.pdf_merge.merge_pdfs_from_df, "merge_pdfs_from_df");
  wrap(c.pdf_resize.resize_doc_auto_orientation, "resize_doc_auto_orientation");
  wrap(c.pdf_page_numbers.add_page_numbers_to_doc, "add_page_numbers_to_doc");
  wrap(c.bookmark_builder.add_bookmarks_to_pdf, "add_bookmarks_to_pdf");
  wrap(c.source_bookmarks.get_each_pdf_toc, "get_each_pdf_toc");
  wrap(c.child_bookmarks.add_children_to_existing_toc, "add_children_to_existing_toc");
  wrap(c.bookmark_links.set_newtoc, "set_newtoc");
  wrap(c.bookmark_cleanup.remove_pdf_extension_from_bookmarks, "remove_pdf_extension");
}

int run(const std::string& folder, const std::string& output, SaveOptions save) {
  // No window here: a question about problem files is answered with continue.
  set_confirmation_dialog([](const std::string&) {});
  if (std::getenv("BREVANT_BENCH_TRACE")) trace_steps();
  auto start = std::chrono::steady_clock::now();
  {
    CapturedOutput quiet;
    // BREVANT_BENCH_RESIZE=A4 and BREVANT_BENCH_PAGE_NUMBERS=1 switch the
    // two page steps on.
    const char* resize = std::getenv("BREVANT_BENCH_RESIZE");
    bool numbers = std::getenv("BREVANT_BENCH_PAGE_NUMBERS") != nullptr;
    create_pdf(folder, output, false, false, false, resize != nullptr, resize ? resize : "A4", save,
               numbers, PageNumberOptions{}, 1.0, 1.0, 330, 210, false, 1, false, false);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("create_pdf %.3f s\n", s);
  if (std::getenv("BREVANT_BENCH_TRACE")) std::fprintf(stderr, "end: %s\n", memory_now().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  try {
    if (cmd == "make-tree" && argc == 4) return make_tree(argv[2], std::stoi(argv[3]));
    if (cmd == "run" && argc >= 4 && argc <= 6) {
      SaveOptions save;
      if (argc >= 5) save.garbage = std::stoi(argv[4]);
      if (argc >= 6) save.deflate = std::stoi(argv[5]) != 0;
      return run(argv[2], argv[3], save);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s make-tree <folder> <files> | run <folder> <output.pdf> [garbage [deflate]]\n", argv[0]);
  return 2;
}
