// The create-PDF pipeline without its window, and the benchmark's corpus.
//
//   brevant_pipeline_bench make-tree FOLDER FILES
//   brevant_pipeline_bench run [flags] FOLDER OUTPUT.pdf
//
// `run` takes every option of the options window as a flag (see kUsage),
// each starting at the window's start value, prints the pipeline's lines,
// answers every continue/quit question with Continue, and exits 0 after a
// successful run, 1 after a failed one (the error's text on standard
// error) and 2 after a bad command line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/run_loop.h"
#include "driver/vovaduzi2.h"
#include "engine/context.h"
#include "engine/document.h"
#include "engine/handles.h"
#include "engine/outline.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "prep/m46pdf_resize.h"
#include "ui/m05select_folder.h"
#include "ui/m06finish_message.h"
#include "ui/selection_result.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// ---- make-tree ------------------------------------------------------------------------

// One PDF of `pages` pages, each drawing its own text, with a small outline
// (one entry per page, the second page's entry one level down).
void write_sample(const std::string& path, int number, int pages) {
  engine::Document doc = engine::Document::new_pdf();
  pdf_document* raw = doc.raw();
  engine::guarded([&] {
    fz_context* c = engine::ctx();
    // The font is added once as an object of the document, and the pages refer to it instead of
    // holding copies.
    pdf_obj* font = pdf_add_new_dict(c, raw, 4);
    pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
    pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
    for (int i = 0; i < pages; ++i) {
      pdf_obj* res = pdf_new_dict(c, raw, 1);
      // This dictionary belongs to res and is only borrowed here, so it is not dropped below; res
      // is.
      pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
      pdf_dict_puts(c, fonts, "F1", font);
      char text[160];
      // The bar's width runs from 100 to 399 and depends on document and page, so the streams
      // differ in more than their text. Document 50, page 2 gives 100 + 351 % 300 = 151.
      fz_snprintf(text, sizeof text,
                  "BT /F1 24 Tf 72 760 Td (Document %d, page %d) Tj ET 0.1 0.3 0.6 rg 72 72 %d 40 re f",
                  number, i + 1, 100 + (number * 7 + i) % 300);
      // The bytes are copied because the text array is gone at the end of the pass while the
      // buffer is still needed.
      fz_buffer* b = fz_new_buffer_from_copied_data(c, (const unsigned char*)text, strlen(text));
      pdf_obj* page = pdf_add_page(c, raw, fz_make_rect(0, 0, 595, 842), 0, res, b);
      // A negative position appends, which keeps the pages in loop order.
      pdf_insert_page(c, raw, -1, page);
      // The document keeps its own references, so the ones obtained in this pass are given back
      // here.
      pdf_drop_obj(c, page);
      fz_drop_buffer(c, b);
      pdf_drop_obj(c, res);
    }
    pdf_drop_obj(c, font);
  });
  // Entries use one-based pages. Three pages give levels 1, 2, 1, so "Section 2" sits under
  // "Section 1" and "Section 3" is back at the top.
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
    // The group changes with each file and the part with every ten, so the folders repeat after
    // 100 files while the document number stays unique. File 123 becomes
    // group03/part02/doc0123.pdf.
    std::snprintf(rel, sizeof rel, "group%02d/part%02d/doc%04d.pdf", n % 10, (n / 10) % 10, n);
    fs::path p = fs::path(folder) / rel;
    fs::create_directories(p.parent_path());
    // Page counts run 1, 2, 3 and start again.
    write_sample(p.string(), n, 1 + n % 3);
  }
  return 0;
}

// ---- step trace -----------------------------------------------------------------------

// Resident and peak memory of the process in MiB (from /proc/self/status).
std::string memory_now() {
  // Where this file can't be opened the trace shows "?" instead of failing the run.
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return "?";
  char line[256];
  long rss = 0, hwm = 0;
  while (std::fgets(line, sizeof line, f)) {
    // sscanf stores nothing unless the label matches, so both patterns can be tried on each line
    // without losing a value found earlier.
    std::sscanf(line, "VmRSS: %ld", &rss);
    std::sscanf(line, "VmHWM: %ld", &hwm);
  }
  std::fclose(f);
  char out[64];
  // The kernel reports kB, so dividing by 1024 gives MiB: 204800 becomes 200.
  std::snprintf(out, sizeof out, "rss %.0f MiB, peak %.0f MiB", rss / 1024.0, hwm / 1024.0);
  return out;
}

// With BREVANT_BENCH_TRACE set, every step reports its time and the
// memory after it on standard error.
void trace_steps() {
  using Clock = std::chrono::steady_clock;
  // Static because the wrappers installed below outlive this call and keep using it.
  static Clock::time_point last = Clock::now();
  auto note = [](const char* step) {
    // The time runs from the end of the previous traced step, so pipeline work between two steps
    // is charged to the later one.
    double s = std::chrono::duration<double>(Clock::now() - last).count();
    std::fprintf(stderr, "%-28s %6.2f s  %s\n", step, s, memory_now().c_str());
    // Set after printing, so that reading the memory and writing the line don't count towards the
    // next step.
    last = Clock::now();
  };
  // A reference to the shared component table: the wrappers replace its entries in place, and this
  // has to happen before the run calls them.
  PipelineComponents& c = components();
  // Copies the present function before overwriting it; a wrapper that referred to fn itself would
  // call itself without end. The result is held while the line is printed and then returned, so a
  // wrapped step must return a value. A step that throws prints no line. Calling trace_steps twice
  // would wrap the wrappers and report each step twice.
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

// ---- run: the options as flags -----------------------------------------------------------

const char* const kUsage =
    "usage: brevant_pipeline_bench make-tree FOLDER FILES\n"
    "       brevant_pipeline_bench run [flags] FOLDER OUTPUT.pdf\n"
    "\n"
    "flags of run (each option starts as in the options window):\n"
    "  --quiet                  print nothing of the run\n"
    "  --office                 convert Office files to PDF first\n"
    "  --slides                 keep the slide bookmarks of converted presentations\n"
    "  --resize SIZE            resize every page to A3, A4, A5, B4 or B5\n"
    "  --save MODE              fast (default), standard, cleanup or compress\n"
    "  --page-counts            add each bookmark's page count to its name\n"
    "  --keep-pdf               keep \".pdf\" in bookmark names\n"
    "  --tebrix                 apply the Tebrix bookmark name rules\n"
    "  --page-numbers           stamp page numbers, with:\n"
    "    --page-start N         first number, 1 to 9999 (1)\n"
    "    --page-font-size N     1 to 300 (100)\n"
    "    --page-margin-right N  0 to 1000 (30)\n"
    "    --page-margin-bottom N 0 to 1000 (25)\n"
    "    --page-font NAME       helv (default), cour or tiro\n"
    "    --page-color NAME      Red (default), Blue or Black\n"
    "    --page-opacity X       0.05 to 1.0 (0.2)\n"
    "  --zoom-x R, --zoom-y R   relative view adjustment: zoom ratios, 0.1 to 2.0 (1.0)\n"
    "  --base-width MM, --base-height MM\n"
    "                           absolute view adjustment: base view, 100 to 1000 (330 by 210)\n"
    "  --expand-all             open every bookmark level\n"
    "  --open-level N           bookmark levels shown open, 1 to 10 (1)\n";

// parse_run sets folder and output as its last act. A request whose parse returned a complaint
// must not reach run, because run_selection dereferences both.
struct RunRequest {
  SelectionResult selection;  // folder and output always set
  bool quiet = false;
};

// A number for a flag in the window's bounds, in the form the window hands
// over (whole, or two decimals); none when the text is no such number.
std::optional<double> flag_number(const std::string& text, double minimum, double maximum,
                                  bool integer) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Whatever strtod leaves unread refuses the text, as in "12x". Empty text needs its own test,
  // since nothing is left over there either, and "nan" needs isfinite, because it compares false
  // with both bounds. The bounds themselves are allowed.
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < minimum || v > maximum)
    return std::nullopt;
  // Tests the value and not the spelling: "3.0" passes as whole, "2.5" does not.
  if (integer && v != std::floor(v)) return std::nullopt;
  // The checked text goes through the window's own formatting and is read back, so a flag hands on
  // the same rounded value as the window's field.
  return std::strtod(normalize_spinbox_text(text, minimum, maximum, integer).c_str(), nullptr);
}

// Fills `out` from the arguments after "run"; returns the complaint about
// a bad command line, empty when it is good.
std::string parse_run(const std::vector<std::string>& args, RunRequest& out) {
  // Both names refer into the caller's request, so flags take effect as they are read, and after a
  // complaint the request may be partly filled.
  SelectionResult& s = out.selection;
  PageNumberOptions& p = s.page_number_options;
  const std::vector<std::pair<const char*, bool*>> switches = {
      {"--quiet", &out.quiet},
      {"--office", &s.convert_office},
      {"--slides", &s.ppt_slide_bookmarks},
      {"--page-counts", &s.add_page},
      {"--keep-pdf", &s.keep_pdf_extension},
      {"--tebrix", &s.tebrix_format},
      {"--page-numbers", &s.add_pdf_page_numbers},
      {"--expand-all", &s.expand_all},
  };
  // A flag with a number. The setter is called only after flag_number has accepted the value,
  // which is why the whole-number entries can cast to int without losing anything.
  struct Number {
    const char* name;
    double minimum, maximum;
    bool integer;
    std::function<void(double)> set;
  };
  // Note that a flag was given, whatever its value: "--zoom-x 1.0" counts as relative although it
  // equals the start value.
  bool relative = false, absolute = false;
  const std::vector<Number> numbers = {
      {"--page-start", 1, 9999, true, [&](double v) { p.start_number = static_cast<int>(v); }},
      {"--page-font-size", 1, 300, true, [&](double v) { p.font_size = static_cast<int>(v); }},
      {"--page-margin-right", 0, 1000, true,
       [&](double v) { p.margin_right = static_cast<int>(v); }},
      {"--page-margin-bottom", 0, 1000, true,
       [&](double v) { p.margin_bottom = static_cast<int>(v); }},
      {"--page-opacity", 0.05, 1.0, false, [&](double v) { p.fill_opacity = v; }},
      {"--zoom-x", 0.1, 2.0, false,
       [&](double v) {
         s.scale_x = v;
         relative = true;
       }},
      {"--zoom-y", 0.1, 2.0, false,
       [&](double v) {
         s.scale_y = v;
         relative = true;
       }},
      {"--base-width", 100, 1000, true,
       [&](double v) {
         s.base_view_width_mm = static_cast<int>(v);
         absolute = true;
       }},
      {"--base-height", 100, 1000, true,
       [&](double v) {
         s.base_view_height_mm = static_cast<int>(v);
         absolute = true;
       }},
      {"--open-level", 1, 10, true, [&](double v) { s.collapse_level = static_cast<int>(v); }},
  };
  // A flag with a fixed list of words. The setter gets a position, so the order of the words
  // carries meaning.
  struct Choice {
    const char* name;
    std::vector<std::string> values;
    std::function<void(std::size_t)> set;  // gets the index of the value
  };
  // Taken from the page size table, so a size added there is accepted here too. The setter for
  // --resize looks names up in this list by index.
  std::vector<std::string> sizes;
  for (const auto& [name, wh] : PAGE_SIZES) sizes.push_back(name);
  const std::vector<std::string> fonts = {"helv", "cour", "tiro"};
  // Rows follow the order Red, Blue, Black of --page-color below; the two must be changed
  // together.
  const double colours[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  // For --save the position gives the mode number, counted from 1, and only the last word sets the
  // second field: "cleanup" becomes {3, false} and "compress" {4, true}. Reordering the words
  // would change what they do.
  const std::vector<Choice> choices = {
      {"--resize", sizes,
       [&](std::size_t i) {
         s.resize_pdf = true;
         s.resize_size = sizes[i];
       }},
      {"--save",
       {"fast", "standard", "cleanup", "compress"},
       [&](std::size_t i) { s.save_options = SaveOptions{static_cast<int>(i) + 1, i == 3}; }},
      {"--page-font", fonts, [&](std::size_t i) { p.fontname = fonts[i]; }},
      {"--page-color",
       {"Red", "Blue", "Black"},
       [&](std::size_t i) { std::copy(colours[i], colours[i] + 3, p.fill); }},
  };

  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only a leading "--" marks a flag, so flags and paths may be mixed in any order, and a word
    // such as "-x" counts as a path.
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    // One test for both tables, since their entries both have a name member; the switches are
    // pairs and need the separate one below.
    auto is = [&a](const auto& option) { return a == option.name; };
    auto sw = std::find_if(switches.begin(), switches.end(),
                           [&a](const auto& option) { return a == option.first; });
    auto number = std::find_if(numbers.begin(), numbers.end(), is);
    auto choice = std::find_if(choices.begin(), choices.end(), is);
    // Switches take no value, so the next argument is read as a new flag or path.
    if (sw != switches.end()) {
      *sw->second = true;
      continue;
    }
    // Checked before a value is taken, so that a misspelt flag at the end is reported as unknown
    // and not as lacking a value.
    if (number == numbers.end() && choice == choices.end()) return "unknown flag " + a;
    // Steps onto the value, and the loop's own increment then passes it. The next argument is
    // taken whatever it looks like: in "--zoom-x --quiet" the second word is the value, and it is
    // refused as no number.
    if (++i == args.size()) return a + " needs a value";
    const std::string& value = args[i];
    if (number != numbers.end()) {
      std::optional<double> v = flag_number(value, number->minimum, number->maximum, number->integer);
      if (!v) {
        char range[96];
        // Gives for example: --page-start takes a whole number from 1 to 9999, not "0".
        std::snprintf(range, sizeof range, "%s from %g to %g",
                      number->integer ? "a whole number" : "a number", number->minimum,
                      number->maximum);
        return a + " takes " + range + ", not \"" + value + "\"";
      }
      // A flag given twice keeps the later value, because the setter simply overwrites.
      number->set(*v);
    } else {
      // The comparison is exact, so "red" is refused where "Red" is accepted.
      auto k = std::find(choice->values.begin(), choice->values.end(), value);
      if (k == choice->values.end()) {
        std::string list;
        for (const auto& v : choice->values) list += (list.empty() ? "" : ", ") + v;
        return a + " takes one of " + list + ", not \"" + value + "\"";
      }
      choice->set(static_cast<std::size_t>(k - choice->values.begin()));
    }
  }
  // Can only be judged once the loop has told values and paths apart.
  if (positional.size() != 2) return "run takes a folder and an output file";
  // Width and height, or both zooms, may be given together; only mixing the two kinds is refused.
  if (relative && absolute)
    return "--zoom-x/--zoom-y (relative) and --base-width/--base-height (absolute) exclude "
           "each other";
  s.folder_path = positional[0];
  s.output_file_path = positional[1];
  return "";
}

// The answer to questions is installed before the selection runs, since the pipeline may ask at
// any point and there is nobody to reply.
int run(const RunRequest& request) {
  // No window here: every continue/quit question is answered with Continue,
  // which prints the line the window's Continue button prints.
  set_confirmation_dialog(
      [](const std::string&) { print_line(m06finish_message::kContinueLine); });
  // Only the variable's presence counts, so an empty value or "0" also turns the trace on.
  const bool trace = std::getenv("BREVANT_BENCH_TRACE") != nullptr;
  if (trace) trace_steps();
  auto start = std::chrono::steady_clock::now();
  // Held by pointer so that capturing can end before the function does. Resetting it when --quiet
  // was not given does nothing.
  std::unique_ptr<CapturedOutput> quiet;
  if (request.quiet) quiet = std::make_unique<CapturedOutput>();
  try {
    run_selection(request.selection);
  } catch (const std::exception& e) {
    // Capturing ends first, then the error text goes to standard error, so --quiet does not hide
    // why a run failed.
    quiet.reset();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (...) {
    quiet.reset();
    std::fprintf(stderr, "unknown error\n");
    return 1;
  }
  quiet.reset();
  if (trace) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "create_pdf %.3f s, end: %s\n", s, memory_now().c_str());
  }
  return 0;
}

// An empty complaint prints the usage text alone. The exit code is 2 in both cases, apart from the
// 1 of a run that started and failed.
int usage(const std::string& complaint) {
  if (!complaint.empty()) std::fprintf(stderr, "brevant_pipeline_bench: %s\n", complaint.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "make-tree") {
    // A wrong argument count and a bad number both end as an empty value, so one test below covers
    // them. Zero files is accepted and writes nothing.
    std::optional<double> files =
        args.size() == 3 ? flag_number(args[2], 0, 1e7, true) : std::nullopt;
    if (!files) return usage("make-tree takes a folder and a number of files");
    try {
      return make_tree(args[1], static_cast<int>(*files));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  if (!args.empty() && args[0] == "run") {
    RunRequest request;
    // Skips the word "run" itself, so that it is not taken for the folder.
    std::string complaint = parse_run({args.begin() + 1, args.end()}, request);
    if (!complaint.empty()) return usage(complaint);
    return run(request);
  }
  // Without arguments there is nothing to complain about, so only the usage text appears.
  return usage(args.empty() ? "" : "unknown command " + args[0]);
}
