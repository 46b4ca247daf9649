#include "prep/m45invalid_pdflist.h"

#include <filesystem>
#include <system_error>

#include "engine/document.h"
#include "engine/errors.h"
#include "platform/folder_walk.h"
#include "platform/paths.h"

namespace brevant {
namespace {

// Shown for a file whose pages cannot be read without its user password
// (a file with only an owner password opens without one and passes).
constexpr const char* kPasswordRequired = "Password required";

// Empty when the file opens, reports its page count and shows its pages
// without a password, else the message.
std::string open_problem(const std::string& path) {
  try {
    engine::Document doc = engine::Document::open(path);
    (void)doc.page_count();
    if (doc.needs_password()) return kPasswordRequired;
    return {};
  } catch (const engine::EmptyFileError& e) {
    return std::string("EmptyFileError: ") + e.what();
  } catch (const engine::FileDataError& e) {
    return std::string("FileDataError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("Other error: ") + e.what();
  }
}

}  // namespace

InvalidPdfList find_invalid_pdfs_with_errors(const std::string& folder_path) {
  namespace fs = std::filesystem;
  InvalidPdfList invalid;
  walk_folder_tree(folder_path, WalkOrder::Listing, [&](const WalkedFolder& f) {
    for (const std::string& name : f.files) {
      if (!has_pdf_extension(name)) continue;
      std::string path = join_path(f.path, name);
      std::error_code ec;
      if (!fs::is_regular_file(fs::path(path), ec)) {
        invalid.emplace_back(path, "Not a file");
        continue;
      }
      // An error reading the size (the file went away meanwhile) is not one
      // file's problem: it ends the check.
      if (fs::file_size(fs::path(path)) == 0) {
        invalid.emplace_back(path, "File size is 0");
        continue;
      }
      std::string problem = open_problem(path);
      if (!problem.empty()) invalid.emplace_back(path, std::move(problem));
    }
  });
  return invalid;
}

}  // namespace brevant
