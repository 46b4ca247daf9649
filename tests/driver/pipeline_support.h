// Shared pieces of the pipeline tests: the sample folder trees, the
// options of one run, and a reader of the finished file through qpdf.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "driver/vovaduzi2.h"
#include "platform/confirm.h"
#include "support/fixtures.h"
#include "support/qpdf_bookmarks.h"

namespace brevant::test {

// Every value of one create_pdf call, defaults as the options window hands
// them over untouched.
struct RunOptions {
  bool add_page = false;
  bool exist_w_e_file = false;
  bool ppt_slide_bookmarks = false;
  bool resize_pdf = false;
  std::string resize_size = "A4";
  SaveOptions save_options;
  bool add_pdf_page_numbers = false;
  PageNumberOptions page_number_options;
  double xratio = 1.0;
  double yratio = 1.0;
  int base_view_width_mm = 330;
  int base_view_height_mm = 210;
  bool expand_all = false;
  int collapse_level = 1;
  bool tebrix_format = false;
  bool keep_pdf_extension = false;
};

void run_create_pdf(const std::string& folder, const std::string& output, const RunOptions& o);

// The standard sample tree under `root`:
//   01_計画/a.pdf   2 pages, own outline Intro (p1), Detail (p2), Sub (p2, level 2)
//   01_計画/b.pdf   1 page
//   02_notes.pdf    3 landscape pages
//   03_empty/       no files
void make_sample_tree(const std::string& root);

// The catalog's /PageMode as qpdf reads it ("" when missing).
std::string page_mode(const std::string& pdf);

// Restores the pipeline's steps and the installed continue/quit question
// when it goes out of scope; `asked` collects the questions of the
// recording question that it installs.
class PipelineSandbox {
 public:
  PipelineSandbox();
  ~PipelineSandbox();
  PipelineSandbox(const PipelineSandbox&) = delete;
  PipelineSandbox& operator=(const PipelineSandbox&) = delete;

  // What the question does after recording the message (default: return,
  // as after Continue).
  std::function<void(const std::string&)> answer;
  std::vector<std::string> asked;

 private:
  PipelineComponents saved_;
  ConfirmationDialog saved_dialog_;
};

}  // namespace brevant::test
