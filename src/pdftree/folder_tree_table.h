// The table of everything a run merges, in merge order.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

struct FolderTreeRow {
  // "Page All": 0-based index of the row's first page in the merged
  // document; absent until the table is prepared for the merge.
  std::optional<std::int64_t> page_all;
  std::int64_t page_count = 0;  // "Page Count"
  std::string full_path;        // "Full Path": used to open the file, never rewritten
  std::string sortpath;         // "sortpath": the sort key
  // "Level 1" .. "Level N": the path parts below the folder of the run;
  // std::nullopt (no value, not empty text) after a row's last part.
  // Always max_levels cells long.
  std::vector<std::optional<std::string>> levels;

  bool operator==(const FolderTreeRow&) const = default;
};

struct FolderTreeTable {
  bool has_page_all = false;  // whether the "Page All" column exists
  std::vector<FolderTreeRow> rows;
  bool operator==(const FolderTreeTable&) const = default;
};

}  // namespace brevant
