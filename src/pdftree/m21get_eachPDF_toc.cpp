/*
 * Collects the source PDFs' outlines under the first page and title that each file's bookmark has
 * in the merged document, where add_children_to_existing_toc looks them up. A row takes the
 * outcome held by source_outlines if there is a current one, and otherwise the file is opened.
 * Failures are printed and the loop goes on; empty outlines are not stored. TocDict pairs a
 * vector, which holds the order, with a hash index of positions in it.
 */
#include "pdftree/m21get_eachPDF_toc.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "engine/document.h"
#include "platform/console.h"
#include "pdftree/source_outlines.h"
#include "pdftree/unicode_text.h"

namespace brevant {

std::size_t TocDict::KeyHash::operator()(const TocKey& k) const noexcept {
  return std::hash<std::string>()(k.title) * 31u + std::hash<int>()(k.page);
}

void TocDict::set(int page, const std::string& title, Toc toc) {
  TocKey key{page, title};
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second].second = std::move(toc);
    return;
  }
  // Must come before the move of key below; items_.size() is the position the new pair will take,
  // and as pairs are not removed, positions stay valid.
  index_.emplace(key, items_.size());
  items_.emplace_back(std::move(key), std::move(toc));
}

// The pointer leads into items_, so a later set may invalidate it.
const Toc* TocDict::find(int page, const std::string& title) const {
  auto it = index_.find(TocKey{page, title});
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

namespace {

bool ends_with_pdf(const std::string& s) {
  // Keeps the unsigned s.size() - 4 from wrapping.
  if (s.size() < 4) return false;
  static const char kExt[] = ".pdf";
  for (size_t i = 0; i < 4; ++i) {
    char ch = s[s.size() - 4 + i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kExt[i]) return false;
  }
  return true;
}

// The deepest level cell that names a PDF file.
const std::string* pdf_title_of(const FolderTreeRow& row) {
  // Searched from the deepest cell, so a folder called "x.pdf" does not hide the file below it.
  for (size_t k = row.levels.size(); k-- > 0;)
    if (row.levels[k] && ends_with_pdf(*row.levels[k])) return &*row.levels[k];
  return nullptr;
}

}  // namespace

TocDict get_each_pdf_toc(const FolderTreeTable& df) {
  TocDict result;
  for (const FolderTreeRow& row : df.rows) {
    if (!row.page_all) continue;
    // add_bookmarks_to_pdf also points at page_all + 1; the later lookup needs both equal.
    const int page = static_cast<int>(*row.page_all + 1);
    const std::string& path = row.full_path;
    // The file is opened by its own bytes; its line names it (and the
    // engine's text names it again) as text, as the table's other columns do.
    auto report = [&path](const std::string& error) {
      print_line("[エラー] PDFを処理中に問題が発生しました: " + unicode_text::path_text(path) +
                 " - " + unicode_text::path_text(error));
    };
    const std::string* title = pdf_title_of(row);
    if (path.empty()) continue;
    std::error_code ec;
    // With ec, a path whose status cannot be read counts as absent instead of throwing, and is
    // passed over without a line.
    if (!std::filesystem::exists(std::filesystem::path(path), ec)) continue;
    if (!title) continue;
    if (std::optional<source_outlines::Outcome> kept = source_outlines::find(path)) {
      if (kept->failed)
        report(kept->error);
      else if (!kept->toc.empty())
        result.set(page, *title, std::move(kept->toc));
      continue;
    }
    try {
      engine::Document doc = engine::Document::open(path);
      // Without the password the titles would read as undecrypted bytes.
      if (doc.needs_password())
        throw engine::EngineError(
            "document is encrypted with a user password; its outline cannot be read");
      Toc toc = read_outline(doc);
      doc.close();
      if (!toc.empty()) result.set(page, *title, std::move(toc));
    } catch (const std::exception& e) {
      report(e.what());
    }
  }
  source_outlines::clear();
  return result;
}

}  // namespace brevant
