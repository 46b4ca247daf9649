#include "pdftree/m02merge_from_treedata.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/outline.h"
#include "engine/pages.h"
#include "engine/scratch_file.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "pdftree/merge_memory.h"
#include "pdftree/source_outlines.h"
#include "pdftree/unicode_text.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;

// The file's own outline, read as the outline step reads it (which then
// need not open the file again). Nothing is kept when even that fails; the
// outline step then reads the file itself.
void keep_outline(const std::string& path, const source_outlines::Stamp& stamp,
                  const engine::Document& src) noexcept {
  try {
    source_outlines::Outcome outcome;
    try {
      if (src.needs_password())
        throw engine::EngineError(
            "document is encrypted with a user password; its outline cannot be read");
      outcome.toc = read_outline(src);
    } catch (const std::exception& e) {
      outcome.failed = true;
      outcome.error = e.what();
    }
    source_outlines::keep(path, stamp, std::move(outcome));
  } catch (...) {
  }
}

// The reason given for a file some of whose pages could not be read.
std::string unread_pages(std::int64_t lost, std::int64_t counted) {
  return std::to_string(lost) + " of " + std::to_string(counted) +
         (counted == 1 ? " page" : " pages") +
         " could not be read (missing or broken in the file's page tree)";
}

// An existing regular file (links followed) whose name ends in ".pdf" in
// any case and whose size is not 0, tested in that order.
bool usable(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!has_pdf_extension(p)) return false;
  return st.st_size > 0;
}

}  // namespace

engine::Document merge_pdfs_from_df(const FolderTreeTable& df, FolderTreeTable& merged,
                                    const ScratchPlan& plan) {
  engine::Document out = engine::Document::new_pdf();
  FolderTreeTable table = df;
  source_outlines::clear();
  print_line("\u3000" + std::to_string(table.rows.size()) + " のPDFファイルを結合しています。");
  std::int64_t total = 0;
  // The growing document goes into a scratch file each time `every` bytes
  // of source files were added to it.
  engine::ScratchKeeper keeper(plan.folder, plan.every > 0 ? plan.every : kMergeScratchEvery,
                               engine::ScratchKeeper::Measure::source_bytes);
  // The form field names taken so far, across every file.
  engine::AppendState appended;
  for (FolderTreeRow& row : table.rows) {
    const std::string& p = row.full_path;
    std::int64_t added = 0;
    // Lines name the file as text, like the table's own; it is opened by
    // its own bytes.
    const std::string shown = unicode_text::path_text(p);
    if (usable(p)) {
      try {
        std::optional<source_outlines::Stamp> stamp = source_outlines::stamp_of(p);
        engine::Document src = engine::Document::open(p);
        const std::int64_t counted = src.page_count();
        // Each file's layers are listed under its name.
        engine::append_all_pages(out, src, appended,
                                 unicode_text::name_text(fs::path(p).filename().string()));
        added = out.page_count() - total;
        // Pages the file counts but whose objects are missing or broken
        // add nothing: a file that adds none of them failed, one that adds
        // some is merged with what it has and says what it lost.
        if (added == 0 && counted > 0) throw RuntimeError(unread_pages(counted, counted));
        if (stamp) keep_outline(p, *stamp, src);
        if (stamp) keeper.add_source_bytes(stamp->size);
        if (added < counted)
          print_line("\u26A0\uFE0F エラー: " + shown + " の一部のページを読み込めませんでした → " +
                     unread_pages(counted - added, counted));
      } catch (const std::exception& e) {
        print_line("\u26A0\uFE0F エラー: " + shown + " の読み込みに失敗しました → " +
                   unicode_text::path_text(e.what()));
      }
    } else {
      print_line("\u26A0\uFE0F スキップ: " + shown + "（存在しない・PDFでない・空ファイル）");
    }
    keeper.keep_if_due(out);
    row.page_count = added;
    if (table.has_page_all) row.page_all = total;
    total += added;
  }
  keeper.finish(out);
  merged = std::move(table);
  return out;
}

engine::Document merge_pdfs_from_df(const FolderTreeTable& df) {
  FolderTreeTable ignored;
  return merge_pdfs_from_df(df, ignored);
}

}  // namespace brevant
