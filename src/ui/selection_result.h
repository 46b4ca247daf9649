// What the options window hands to the pipeline driver: twenty values in a
// fixed order, the last one the window object itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/save_options.h"
#include "prep/page_number_options.h"

namespace brevant {

class FileSelectorApp;

struct SelectionResult {
  std::optional<std::string> folder_path;       // 1: none when closed / not chosen
  std::optional<std::string> output_file_path;  // 2: likewise
  bool add_page = false;                        // 3
  bool convert_office = false;                  // 4 (the driver's exist_w_e_file)
  bool ppt_slide_bookmarks = false;             // 5
  bool resize_pdf = false;                      // 6
  std::string resize_size = "A4";               // 7
  SaveOptions save_options;                     // 8
  bool tebrix_format = false;                   // 9
  bool keep_pdf_extension = false;              // 10
  bool add_pdf_page_numbers = false;            // 11
  PageNumberOptions page_number_options;        // 12
  double scale_x = 1.0;                         // 13 (xratio)
  double scale_y = 1.0;                         // 14 (yratio)
  bool scale_enabled = true;                    // 15, always true
  int base_view_width_mm = 330;                 // 16
  int base_view_height_mm = 210;                // 17
  bool expand_all = false;                      // 18
  int collapse_level = 1;                       // 19
  std::shared_ptr<FileSelectorApp> progress_ui; // 20: the options window
};

}  // namespace brevant
