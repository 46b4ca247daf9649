#include "driver/vovaduzi2.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/errors.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "platform/folder_walk.h"
#include "platform/os_error_text.h"
#include "platform/paths.h"
#include "platform/run_outputs.h"
#include "pdftree/m01make_treedata.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/merge_memory.h"
#include "pdftree/m03make_bookmark.h"
#include "pdftree/m04file_name_replace.h"
#include "pdftree/m10set_newtoc.h"
#include "pdftree/m11add_number_bookmarks.h"
#include "pdftree/m14tebrix_format.h"
#include "pdftree/m15bookmark_title_cleanup.h"
#include "pdftree/m21get_eachPDF_toc.h"
#include "pdftree/m22add_child_toc.h"
#include "pdftree/unicode_text.h"
#include "prep/m44temp_convert.h"
#include "prep/m45invalid_pdflist.h"
#include "prep/m46pdf_resize.h"
#include "prep/m47add_pagenum.h"

namespace brevant {
namespace fs = std::filesystem;

namespace {

// Temporary PDFs this process wrote and has not deleted yet (left by a run
// that failed after saving one). Only these may be overwritten by a later
// run; a file of that name that someone else put there is left alone.
std::set<std::string>& temp_files_left() {
  static std::set<std::string> left;
  return left;
}

ReportLanguage& report_language() {
  static ReportLanguage language;
  return language;
}

// The reason after "詳細: " in the language of the window that shows it.
std::string reason_text(int err) {
  const ReportLanguage& language = report_language();
  return os_error_text(err, text_language(language ? language() : "ja"));
}

// True when `path` is one of the temporary PDFs this process left.
bool left_by_this_process(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  for (const std::string& left : temp_files_left()) {
    struct stat other;
    if (::stat(left.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return true;
  }
  return false;
}

bool path_taken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Called while a save's failure is being handled: raises the text the user
// sees, naming what failed, the output the user chose and the reason (the
// operating system's where it gave one), with the failure as its cause.
[[noreturn]] void throw_save_failure(const std::string& heading,
                                     const std::string& output_file_path) {
  try {
    throw;
  } catch (const std::system_error& e) {
    std::throw_with_nested(OsError(heading + "対象ファイル: " + output_file_path +
                                   "\n詳細: " + reason_text(e.code().value())));
  } catch (const std::exception& e) {
    std::throw_with_nested(
        RuntimeError(heading + "対象ファイル: " + output_file_path + "\n詳細: " + e.what()));
  }
}

const char kTemporarySaveFailed[] =
    "一時PDFファイルを保存できませんでした。\n"
    "出力先PDFファイルと同じフォルダの空き容量と書き込み権限を確認してください。\n";
const char kFinalSaveFailed[] =
    "出力先PDFファイルを保存できませんでした。\n"
    "保存先フォルダの空き容量と書き込み権限を確認してください。\n";

}  // namespace

PipelineComponents default_components() {
  PipelineComponents c;
  c.tree_data.build_tree_data = build_tree_data;
  c.pdf_merge.merge_pdfs_from_df = [](const FolderTreeTable& df, FolderTreeTable& merged,
                                       const ScratchPlan& plan) {
    return merge_pdfs_from_df(df, merged, plan);
  };
  c.bookmark_builder.add_bookmarks_to_pdf = add_bookmarks_to_pdf;
  c.tree_data_cleanup.prepare_treedata_for_merge = prepare_treedata_for_merge;
  c.bookmark_links.set_newtoc = [](engine::Document doc, double xratio, double yratio,
                                   int collapse, int base_w, int base_h, bool colors) {
    return set_newtoc(std::move(doc), xratio, yratio, collapse, base_w, base_h, colors);
  };
  c.bookmark_page_counts.add_page_number_to_bookmarks = add_page_number_to_bookmarks;
  c.tebrix_bookmarks.modify_pdf_names_in_all_columns = modify_pdf_names_in_all_columns;
  c.tebrix_bookmarks.last_bookmarks_rename = last_bookmarks_rename;
  c.bookmark_cleanup.remove_pdf_extension_from_bookmarks = [](engine::Document doc, int collapse) {
    return remove_pdf_extension_from_bookmarks(std::move(doc), collapse);
  };
  c.source_bookmarks.get_each_pdf_toc = get_each_pdf_toc;
  c.child_bookmarks.add_children_to_existing_toc = add_children_to_existing_toc;
  c.office_temp_convert.copy_all_folders_to_temp = [](const std::string& folder,
                                                      const std::string& file, bool ppt) {
    return copy_all_folders_to_temp(folder, file, ppt);
  };
  c.pdf_validation.find_invalid_pdfs_with_errors = find_invalid_pdfs_with_errors;
  c.pdf_resize.resize_doc_auto_orientation = [](engine::Document doc, const std::string& size,
                                                const ScratchPlan& plan) {
    return resize_doc_auto_orientation(std::move(doc), PaperSize(size), plan);
  };
  c.pdf_page_numbers.add_page_numbers_to_doc = add_page_numbers_to_doc;
  c.confirmation_dialog.main = [](const std::string& message) { confirmation_dialog(message); };
  return c;
}

ReportLanguage set_report_language(ReportLanguage language) {
  return std::exchange(report_language(), std::move(language));
}

PipelineComponents& components() {
  static PipelineComponents c = default_components();
  return c;
}

void ensure_output_file_writable(const std::string& output_file_path) {
  std::error_code ec;
  if (!fs::exists(fs::path(output_file_path), ec)) return;
  // Opened for reading and writing, never created or truncated, closed at
  // once: only whether the open is allowed matters.
  int fd = ::open(output_file_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  int err = errno;
  try {
    throw std::system_error(err, std::generic_category(), output_file_path);
  } catch (const std::system_error&) {
    if (err == EACCES || err == EPERM || err == EROFS) {
      std::throw_with_nested(PermissionError(
          "出力先PDFファイルが使用中のため上書きできません。\n"
          "PDFビューアなどで開いている場合は閉じてから、もう一度実行してください。\n"
          "対象ファイル: " +
          output_file_path));
    }
    std::throw_with_nested(OsError(
        "出力先PDFファイルを上書きできるか確認できませんでした。\n"
        "PDFビューアなどで開いていないか確認してください。\n"
        "対象ファイル: " +
        output_file_path + "\n詳細: " + reason_text(err)));
  }
}

std::string temp_output_path_for(const std::string& output_file_path) {
  for (int n = 0;; ++n) {
    std::string path = temporary_pdf_path(output_file_path, n);
    if (!path_taken(path) || temp_files_left().count(path)) return path;
  }
}

std::string invalid_pdf_text(const InvalidPdfList& invalids) {
  std::string text = "問題のあるPDFファイル一覧:\n";
  // Names that are not valid UTF-8 are shown as the table shows them.
  for (const auto& [path, message] : invalids)
    text += " - " + unicode_text::path_text(path) + " -> " + unicode_text::path_text(message) + "\n";
  text += "問題のあるファイルを削除してから、やり直してください。";
  return text;
}

void create_pdf(std::string folder_path, const std::string& output_file_path, bool add_page,
                bool exist_w_e_file, bool ppt_slide_bookmarks, bool resize_pdf,
                const std::string& resize_size, const SaveOptions& save_options,
                bool add_pdf_page_numbers, const PageNumberOptions& page_number_options,
                double xratio, double yratio, int base_view_width_mm, int base_view_height_mm,
                bool expand_all, int collapse_level, bool tebrix_format, bool keep_pdf_extension) {
  const PipelineComponents& c = components();

  print_line("選択されたフォルダ: " + folder_path);
  ensure_output_file_writable(output_file_path);

  // The output and the temporary PDFs beside it are this run's own files:
  // when they lie in the chosen folder, no step takes them for inputs.
  const RunOutputs own_files(output_file_path);
  std::set<std::string> named;  // the files left out with a line so far
  const HiddenWalkFiles hidden([&](const std::string& folder, const std::string& name) {
    const RunOutputs::Kind kind = own_files.kind_of(folder, name);
    if (kind == RunOutputs::Kind::temporary) {
      // A file of the temporary PDFs' names that this process did not
      // leave there is the user's (or another run's): it stays as it is and
      // out of the bundle, and the user learns so once.
      const std::string path = join_path(folder, name);
      if (!left_by_this_process(path) && named.insert(path).second)
        print_line("一時ファイルと同じ名前のため結合しません: " + path);
    }
    return kind != RunOutputs::Kind::none;
  });

  if (exist_w_e_file) {
    print_line("OfficeファイルをPDFに変換するため、一時フォルダへコピーしています。");
    folder_path = c.office_temp_convert.copy_all_folders_to_temp(folder_path, output_file_path,
                                                                 ppt_slide_bookmarks);
  }

  InvalidPdfList invalids = c.pdf_validation.find_invalid_pdfs_with_errors(folder_path);
  if (!invalids.empty()) {
    std::string text = invalid_pdf_text(invalids);
    print_line(text);
    c.confirmation_dialog.main(text);
  } else {
    print_line("すべてのPDFファイルは正常に読み込めます。");
  }

  print_line("フォルダー構造を解析しています。");
  auto [tree_df, max_levels] = c.tree_data.build_tree_data(folder_path);

  if (tebrix_format) {
    print_line("Tebrix向けにしおり名を調整しています。");
    tree_df = c.tebrix_bookmarks.modify_pdf_names_in_all_columns(tree_df);
  }

  print_line("しおり順とページ位置を計算しています。");
  tree_df = c.tree_data_cleanup.prepare_treedata_for_merge(tree_df);

  print_line("PDFファイルを結合しています。");
  // The merge puts back into the table the page counts the files really
  // added, so every later step points at each file's own pages.
  // While it grows, the merged document may be kept in a nameless scratch
  // file in the output's folder rather than in memory (so may the documents
  // the resize builds).
  fs::path output_folder = fs::path(output_file_path).parent_path();
  const ScratchPlan scratch{output_folder.empty() ? std::string(".") : output_folder.string()};
  engine::Document output_pdf = c.pdf_merge.merge_pdfs_from_df(tree_df, tree_df, scratch);

  if (resize_pdf) {
    print_line("PDFページを" + resize_size + "サイズに変更しています。");
    try {
      output_pdf =
          c.pdf_resize.resize_doc_auto_orientation(std::move(output_pdf), resize_size, scratch);
    } catch (const ResizePageError& e) {
      // The resize knows a page by its place in the merged document; the
      // user finds it by its file and its page there.
      std::throw_with_nested(RuntimeError(resize_error_text(e, tree_df)));
    }
  }
  if (add_pdf_page_numbers) {
    print_line("結合PDFの各ページにページ番号を追加しています。");
    output_pdf =
        c.pdf_page_numbers.add_page_numbers_to_doc(std::move(output_pdf), page_number_options);
  }

  print_line("親しおりを追加しています。");
  output_pdf = c.bookmark_builder.add_bookmarks_to_pdf(tree_df, max_levels, std::move(output_pdf));

  print_line("結合前PDFが持つしおりを取得しています。");
  TocDict toc_dict = c.source_bookmarks.get_each_pdf_toc(tree_df);

  print_line("結合前PDFのしおりを子しおりとして追加しています。");
  output_pdf = c.child_bookmarks.add_children_to_existing_toc(std::move(output_pdf), toc_dict);

  if (tebrix_format) {
    print_line("Tebrix向けにしおり名を最終調整しています。");
    output_pdf = c.tebrix_bookmarks.last_bookmarks_rename(std::move(output_pdf));
  }
  if (add_page) {
    print_line("しおり名に含まれるページ数を追記しています。");
    output_pdf = c.bookmark_page_counts.add_page_number_to_bookmarks(std::move(output_pdf));
  }

  std::string temp_output_path = temp_output_path_for(output_file_path);
  print_line("一時PDFを保存しています。");
  // A plain complete write: no garbage collection, no compression. It is
  // read back at once, so it need not wait for the disk.
  try {
    output_pdf.save(temp_output_path, SaveOptions{0, false},
                    engine::Document::Sync::left_to_system);
  } catch (const ValueError&) {
    throw;
  } catch (const std::exception&) {
    throw_save_failure(kTemporarySaveFailed, output_file_path);
  }
  temp_files_left().insert(temp_output_path);
  output_pdf.close();
  // The merged document's stream copies went back to malloc; hand the freed
  // pages to the system before the reopened file is read.
  malloc_trim(0);

  print_line("一時PDFを開き直しています。");
  output_pdf = engine::Document::open(temp_output_path);

  print_line("しおりのクリック位置、ズーム倍率、展開階層を設定しています。");
  int toc_collapse_level = expand_all ? 99 : collapse_level;
  output_pdf = c.bookmark_links.set_newtoc(std::move(output_pdf), xratio, yratio,
                                           toc_collapse_level, base_view_width_mm,
                                           base_view_height_mm, tebrix_format);

  if (!keep_pdf_extension) {
    print_line("しおり名の末尾にある.pdfを削除しています。");
    output_pdf = c.bookmark_cleanup.remove_pdf_extension_from_bookmarks(std::move(output_pdf),
                                                                        toc_collapse_level);
  }

  print_line("最終PDFを保存しています。");
  ensure_output_file_writable(output_file_path);
  output_pdf.set_catalog_name("PageMode", "UseOutlines");
  try {
    output_pdf.save(output_file_path, save_options);
  } catch (const ValueError&) {
    throw;
  } catch (const std::exception&) {
    throw_save_failure(kFinalSaveFailed, output_file_path);
  }
  output_pdf.close();

  print_line("一時PDFを削除しています。");
  fs::remove(fs::path(temp_output_path));
  temp_files_left().erase(temp_output_path);

  if (exist_w_e_file) {
    c.confirmation_dialog.main(folder_path + "を削除します。\nよろしいですか。");
    fs::remove_all(fs::path(folder_path));
  }

  print_line("PDF作成が完了しました: " + output_file_path);
}

}  // namespace brevant
