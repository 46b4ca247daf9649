#include "pdftree/m01make_treedata.h"

#include <algorithm>

#include "engine/document.h"
#include "engine/errors.h"
#include "platform/console.h"
#include "platform/folder_walk.h"
#include "platform/paths.h"
#include "pdftree/unicode_text.h"

namespace brevant {

std::vector<std::string> collect_pdf_paths(const std::string& folder_path) {
  std::vector<std::string> paths;
  walk_folder_tree(folder_path, WalkOrder::Sorted, [&](const WalkedFolder& f) {
    bool any_pdf = false;
    for (const std::string& name : f.files) {
      if (has_pdf_extension(name)) {
        paths.push_back(join_path(f.path, name));
        any_pdf = true;
      }
    }
    if (!any_pdf && f.folders.empty()) paths.push_back(f.path);
  });
  return paths;
}

std::int64_t get_pdf_page_count(const std::string& pdf_path) {
  try {
    engine::Document doc = engine::Document::open(pdf_path);
    return doc.page_count();  // the document closes when it goes out of scope
  } catch (const std::exception& e) {
    // The engine's text may name the path as well.
    print_line("Error opening " + unicode_text::path_text(pdf_path) + ": " +
               unicode_text::path_text(e.what()));
    return 0;
  }
}

namespace {

// The path below the folder of the run. Only a leading occurrence of the
// folder's text is removed, so a folder name that repeats deeper down keeps
// its level. For a folder text that already ends in a separator the text
// itself is the prefix (the paths were joined without a second separator).
std::string relative_path(const std::string& path, const std::string& input_folder) {
  std::string prefix = input_folder;
  if (prefix.empty() || prefix.back() != kPathSeparator) prefix.push_back(kPathSeparator);
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
    return path.substr(prefix.size());
  return path;
}

}  // namespace

std::pair<FolderTreeTable, int> build_tree_data(const std::string& input_folder) {
  std::vector<std::string> paths = collect_pdf_paths(input_folder);
  if (paths.empty())
    throw ValueError("no PDF file or folder found under " + input_folder);

  FolderTreeTable table;
  std::vector<std::vector<std::string>> parts;
  parts.reserve(paths.size());
  table.rows.reserve(paths.size());
  std::size_t max_levels = 0;
  for (const std::string& p : paths) {
    FolderTreeRow row;
    row.page_count = has_pdf_extension(p) ? get_pdf_page_count(p) : 0;
    // Names become text here, once, so that every later step (titles,
    // Tebrix rules, the lookup of a file's own bookmarks, printed lines)
    // sees the same text; the file is still opened by its own bytes.
    row.full_path = p;
    row.sortpath = unicode_text::path_text(p);
    parts.push_back(split_path(relative_path(p, input_folder)));
    for (std::string& part : parts.back()) part = unicode_text::name_text(part);
    max_levels = std::max(max_levels, parts.back().size());
    table.rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    auto& levels = table.rows[i].levels;
    levels.assign(max_levels, std::nullopt);
    for (std::size_t j = 0; j < parts[i].size(); ++j) levels[j] = std::move(parts[i][j]);
  }
  return {std::move(table), static_cast<int>(max_levels)};
}

}  // namespace brevant
