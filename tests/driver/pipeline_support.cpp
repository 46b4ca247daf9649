/*
 * Runs the pipeline for the tests, builds their input tree, reads a result back through qpdf, and
 * swaps the shared pipeline steps and confirmation dialog for a sandbox's lifetime.
 */
#include "pipeline_support.h"

#include "engine/document.h"
#include "engine/outline.h"
#include "support/mini_json.h"

namespace brevant::test {

void run_create_pdf(const std::string& folder, const std::string& output, const RunOptions& o) {
  create_pdf(folder, output, o.add_page, o.exist_w_e_file, o.ppt_slide_bookmarks, o.resize_pdf,
             o.resize_size, o.save_options, o.add_pdf_page_numbers, o.page_number_options,
             o.xratio, o.yratio, o.base_view_width_mm, o.base_view_height_mm, o.expand_all,
             o.collapse_level, o.tebrix_format, o.keep_pdf_extension);
}

void make_sample_tree(const std::string& root) {
  make_pdf(root + "/01_計画/a.pdf", 2);
  {
    // The outline is saved to a second file, and this block ends the document's life before the
    // rename puts that file in a.pdf's place.
    engine::Document a = engine::Document::open(root + "/01_計画/a.pdf");
    Toc toc = {{1, "Intro", 1, {}}, {1, "Detail", 2, {}}, {2, "Sub", 2, {}}};
    write_outline(a, toc);
    a.save(root + "/01_計画/a2.pdf", SaveOptions{});
  }
  fs::rename(root + "/01_計画/a2.pdf", root + "/01_計画/a.pdf");
  make_pdf(root + "/01_計画/b.pdf", 1);
  make_pdf(root + "/02_notes.pdf", 3, 842, 595);
  fs::create_directories(root + "/03_empty");
}

std::string page_mode(const std::string& pdf) {
  int status = 0;
  Json json = parse_json(run_program({"qpdf", "--json", "--json-key=qpdf", pdf}, &status));
  const Json& objects = json["qpdf"][1];
  // The trailer holds a reference such as "5 0 R", which becomes the object key "obj:5 0 R".
  const Json& root = objects["trailer"]["value"]["/Root"];
  return objects["obj:" + root.string]["value"]["/PageMode"].string;
}

PipelineSandbox::PipelineSandbox() : saved_(components()) {
  saved_dialog_ = set_confirmation_dialog([this](const std::string& message) {
    // Recorded first, so the question stays in the list even if the callback throws.
    asked.push_back(message);
    if (answer) answer(message);
  });
}

PipelineSandbox::~PipelineSandbox() {
  components() = saved_;
  // The installed lambda captures this object, so it must not outlive it.
  set_confirmation_dialog(saved_dialog_);
}

}  // namespace brevant::test
