// The options window's language table, key by key and byte for byte in
// both languages, and the texts the window shows from it.
#include <gtest/gtest.h>

#include "ui/m05select_folder.h"

using namespace brevant;

namespace {

struct Row {
  const char* key;
  const char* en;
  const char* ja;
};

// Every key in table order with its English and Japanese text.
const Row kTable[] = {
      {"window_title", "Brevant - Built with C++ by Halvornix",
       "Brevant - Built with C++ by Halvornix"},
      {"title", "Brevant v2.1.0", "Brevant v2.1.0"},
      {"subtitle", "Select a folder and output PDF file, then create a structured inspection PDF.", "フォルダとPDF保存先を選択し、工事検査用PDFファイルを作成します。"},
      {"notice",
       "- Merge PDFs and create bookmarks from file and folder names\n"
       "- Convert Office files, add transparent page numbers, and resize pages\n"
       "Uses: inspection records and paperless meeting materials.\n"
       "Note: This app uses C++ \n"
       "\n",
       "・選択フォルダ内のPDFを結合し、ファイル名をしおり、フォルダ名を親しおりとして追加した構造化PDFを作成\n"
       "・Microsoft OfficeファイルのPDF自動変換、透過文字によるページ番号付与、ページサイズ変更などに対応\n"
       "用途：工事検査資料の整理、情報共有システムの電子データ確認、ペーパーレス会議資料の作成\n"
       "注意：本アプリは、使用しているC++\n"
       "\n"},
      {"select_folder", "Select folder", "フォルダ選択"},
      {"output", "Output PDF", "出力PDF"},
      {"create", "Create PDF", "PDFを作成"},
      {"create_short", "Run", "作成"},
      {"not_selected", "Not selected", "未選択"},
      {"general_options", "Merge options", "結合設定"},
      {"page_number_options", "Page numbers", "ページ番号"},
      {"scale_options", "Bookmark view adjust", "しおり表示位置補正"},
      {"bookmark_options", "Bookmark display", "しおり表示"},
      {"asp_options", "Construction info-sharing (ASP)", "工事情報共有システム（ASP）"},
      {"progress_title", "Progress", "作成状況"},
      {"progress_started", "Starting PDF creation...\n", "PDF作成を開始します...\n"},
      {"progress_done", "Done.", "完了しました。"},
      {"progress_failed", "Stopped because an error occurred.", "エラーにより停止しました。"},
      {"retry_hint", "Close the file or fix the issue, then press Run again.", "ファイルを閉じるなど原因を解消してから、もう一度作成ボタンを押してください。"},
      {"progress_step_check", "Check", "確認"},
      {"progress_step_tree", "Analyze", "解析"},
      {"progress_step_merge", "Merge", "結合"},
      {"progress_step_pages", "Pages", "ページ加工"},
      {"progress_step_bookmarks", "Bookmarks", "しおり"},
      {"progress_step_save", "Save", "保存"},
      {"completion_title", "Done", "完了"},
      {"completion_exit_message", "PDF creation is complete.\nExit the program?", "PDFの作成が完了しました。\nプログラムを終了しますか。"},
      {"error_title", "Error", "エラー"},
      {"add_page", "Add included page count to bookmark names", "しおり名に含まれるページ数を追加"},
      {"keep_pdf_extension", "Keep .pdf in bookmark names", "しおり名に.pdfを残す"},
      {"convert_office", "Convert Office files to PDF before merging", "Word・Excel・PowerPointをPDFに変換してから結合"},
      {"ppt_slide_bookmarks", "Add PowerPoint slide bookmarks", "PowerPointのスライドしおりを付ける"},
      {"resize_pdf", "Resize all PDFs to selected page size", "すべてのPDFを指定サイズに変更"},
      {"save_mode", "Save mode", "保存方式"},
      {"save_modes", "", ""},  // the label map, checked below
      {"tebrix_format", "Apply Tebrix bookmark name rules", "Tebrix用のしおり名に整える"},
      {"add_pdf_page_numbers", "Add page numbers to merged PDF pages", "結合PDFの各ページにページ番号を追加"},
      {"page_start_number", "Start number", "開始番号"},
      {"page_font_size", "Font size", "文字サイズ"},
      {"page_margin_right", "Right margin", "右余白"},
      {"page_margin_bottom", "Bottom margin", "下余白"},
      {"page_font", "Font", "フォント"},
      {"page_color", "Color", "色"},
      {"page_opacity", "Opacity", "透明度"},
      {"relative_scale", "Relative", "相対補正"},
      {"absolute_scale", "Absolute", "絶対補正"},
      {"horizontal_scale", "Width corr.", "表示幅補正"},
      {"vertical_scale", "Height corr.", "表示高さ補正"},
      {"base_view_width", "Base width", "基準表示幅"},
      {"base_view_height", "Base height", "基準表示高さ"},
      {"expand_all", "Expand all", "すべてのしおりを展開"},
      {"bookmark_level", "Open level", "しおり展開階層"},
      {"folder_dialog", "Select folder", "フォルダを選択してください"},
      {"file_dialog", "Select output PDF", "出力PDFを指定してください"},
      {"default_output", "one_pdf_with_bookmarks.pdf", "one_pdf_with_bookmarks.pdf"},
      {"pdf_filetype", "PDF files", "PDFファイル"},
};

TEST(LanguageTableTexts, EveryKeyInOrderWithItsExactTexts) {
  const auto& t = translations();
  const size_t n = sizeof kTable / sizeof kTable[0];
  for (const char* lang : {"en", "ja"}) {
    const TextMap& m = t.at(lang);
    ASSERT_EQ(m.size(), n) << lang;
    for (size_t i = 0; i < n; ++i) {
      const Row& r = kTable[i];
      ASSERT_EQ(m[i].first, r.key) << lang << " #" << i + 1;
      if (m[i].first == "save_modes") continue;
      const auto* text = std::get_if<std::string>(&m[i].second);
      ASSERT_NE(text, nullptr) << r.key;
      EXPECT_EQ(*text, std::string(lang) == "en" ? r.en : r.ja) << lang << " " << r.key;
    }
  }
}

TEST(LanguageTableTexts, SaveModeLabelsInModeOrder) {
  struct Case {
    const char* lang;
    SaveModeLabels labels;
  };
  const Case cases[] = {
      {"en", {{"fast", "Fast"}, {"standard", "Standard"}, {"cleanup", "Cleanup"},
              {"compress", "Compress"}}},
      {"ja", {{"fast", "高速"}, {"standard", "標準"}, {"cleanup", "整理"}, {"compress", "圧縮"}}},
  };
  for (const auto& c : cases) {
    const TextMap& m = translations().at(c.lang);
    ASSERT_GE(m.size(), 35u);
    ASSERT_EQ(m[34].first, "save_modes");
    EXPECT_EQ(std::get<SaveModeLabels>(m[34].second), c.labels) << c.lang;
  }
}

}  // namespace
