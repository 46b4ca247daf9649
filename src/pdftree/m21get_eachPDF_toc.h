// The source files' own outlines, filed under the key by which the child
// bookmark step finds each file's bookmark in the merged document.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/outline.h"
#include "pdftree/folder_tree_table.h"

namespace brevant {

// Key of one source outline: the file's first page in the merged document
// (1-based) and the file's title as the table holds it.
struct TocKey {
  int page = 0;
  std::string title;
  bool operator==(const TocKey&) const = default;
};

// Map from TocKey to a file's outline (simple form, pages 1-based within
// the source file). Keeps insertion order; storing under an existing key
// replaces the value and keeps the key's place.
class TocDict {
 public:
  void set(int page, const std::string& title, Toc toc);
  // nullptr when the key is missing.
  const Toc* find(int page, const std::string& title) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<TocKey, Toc>>& items() const { return items_; }

 private:
  struct KeyHash {
    std::size_t operator()(const TocKey& k) const noexcept;
  };
  std::vector<std::pair<TocKey, Toc>> items_;
  std::unordered_map<TocKey, std::size_t, KeyHash> index_;
};

// Reads the outline of every file row of the prepared table. A file that
// cannot be read prints one error line and is passed over.
TocDict get_each_pdf_toc(const FolderTreeTable& df);

}  // namespace brevant
