// The check of every PDF under a folder before the merge.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace brevant {

// (file path, message) pairs in walk order.
using InvalidPdfList = std::vector<std::pair<std::string, std::string>>;

// Every file whose lower-cased name ends in ".pdf" that cannot be used:
// "Not a file", "File size is 0", "EmptyFileError: ...", "FileDataError: ...",
// "Other error: ..." or, for a file that needs a user password to show its
// pages, "Password required". Prints nothing.
InvalidPdfList find_invalid_pdfs_with_errors(const std::string& folder_path);

}  // namespace brevant
