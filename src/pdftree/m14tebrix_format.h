// Tebrix export names tidied for bookmark display and sorting.
#pragma once
#include <optional>
#include <string>

#include "engine/document.h"
#include "engine/outline.h"
#include "pdftree/folder_tree_table.h"

namespace brevant {

// The rule for one cell of the table. A name that the rules would leave
// empty (a folder "01-") stays as it was.
std::string modify_name(const std::string& value);
// A cell without a value passes unchanged.
std::optional<std::string> modify_name(const std::optional<std::string>& value);
inline std::string modify_name(const char* value) { return modify_name(std::string(value)); }

// A copy of the table with every cell except "Full Path" rewritten by
// modify_name (page counts pass unchanged).
FolderTreeTable modify_pdf_names_in_all_columns(const FolderTreeTable& df);

// The final rewrite of one bookmark title: "ｶ鑑_" at the start becomes
// "打_"; "ﾃ", two digits and "_" at the start of a longer title go.
std::string last_bookmark_title(const std::string& title);
// The same over an outline (simple form): titles rewritten, nothing else.
Toc last_bookmarks_renamed(const Toc& toc);

// Reads the outline, rewrites every title, writes it back (open level 1).
engine::Document last_bookmarks_rename(engine::Document doc);

}  // namespace brevant
