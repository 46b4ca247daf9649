// The options window's language table, key by key and byte for byte in
// both languages, and the places, gaps and styles of the window's widgets
// as the toolkit reports them at 96 DPI.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <map>

#include "m05_support.h"
#include "ui/m05select_folder.h"

using namespace brevant;

namespace {

// One expected entry of the language table. A row's position counts as much as its texts: the row
// at index i is compared with entry i of both languages, so a key added to the program's table
// needs a row at the same place here.
struct Row {
  // The expected key, compared at the same index in English and in Japanese.
  const char* key;
  // The exact English text, with line breaks and trailing blanks included in the comparison.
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

// Walks kTable and each language's entries side by side by index, so a missing, extra or moved key
// fails as well as a changed text. Both languages must hold the same keys in the same order.
TEST(LanguageTableTexts, EveryKeyInOrderWithItsExactTexts) {
  const auto& t = translations();
  // Taken from the array itself, so the expected count follows when a row is added or removed.
  const size_t n = sizeof kTable / sizeof kTable[0];
  for (const char* lang : {"en", "ja"}) {
    const TextMap& m = t.at(lang);
    // Has to stop the test on a mismatch: the loop below indexes m up to n - 1, which would run
    // past the end of a shorter table.
    ASSERT_EQ(m.size(), n) << lang;
    for (size_t i = 0; i < n; ++i) {
      const Row& r = kTable[i];
      // Stops at the first key out of place, because from there on each row would be compared with
      // a neighbour's text. The message counts from one, so index 34 is reported as #35.
      ASSERT_EQ(m[i].first, r.key) << lang << " #" << i + 1;
      // This entry holds a SaveModeLabels value and not a string, so the string lookup below would
      // give null for it. Its key and position have already been checked at this point.
      if (m[i].first == "save_modes") continue;
      // get_if returns null when the entry holds another type, which turns a wrongly typed entry
      // into a readable test failure instead of an exception.
      const auto* text = std::get_if<std::string>(&m[i].second);
      ASSERT_NE(text, nullptr) << r.key;
      EXPECT_EQ(*text, std::string(lang) == "en" ? r.en : r.ja) << lang << " " << r.key;
    }
  }
}

// Covers the one entry that the text comparison passes over. Each label is paired with its mode
// key, such as "cleanup" with "整理", so a label attached to the wrong mode fails too.
TEST(LanguageTableTexts, SaveModeLabelsInModeOrder) {
  struct Case {
    const char* lang;
    // The expected pairs of mode key and label for the language.
    SaveModeLabels labels;
  };
  const Case cases[] = {
      {"en", {{"fast", "Fast"}, {"standard", "Standard"}, {"cleanup", "Cleanup"},
              {"compress", "Compress"}}},
      {"ja", {{"fast", "高速"}, {"standard", "標準"}, {"cleanup", "整理"}, {"compress", "圧縮"}}},
  };
  for (const auto& c : cases) {
    const TextMap& m = translations().at(c.lang);
    // Index 34 is the 35th entry, so at least 35 entries must exist before it is read.
    ASSERT_GE(m.size(), 35u);
    // Confirms that the fixed index still points at the save modes. A key inserted earlier in the
    // table moves them, and the 34 in this test then has to move along with the row in kTable. It
    // also comes before std::get, which throws if the entry holds another type.
    ASSERT_EQ(m[34].first, "save_modes");
    EXPECT_EQ(std::get<SaveModeLabels>(m[34].second), c.labels) << c.lang;
  }
}

// "-key value" pairs of a toolkit report such as `grid info`.
std::map<std::string, std::string> options_of(FileSelectorApp& app,
                                              std::initializer_list<tk::Word> words) {
  // The toolkit answers with one flat list that alternates names and values: "-row 1 -column 0"
  // becomes m["-row"] = "1" and m["-column"] = "0".
  std::vector<std::string> list = app.interp->call_list(words);
  std::map<std::string, std::string> m;
  // Comparing i + 1 with the size keeps the read of the value in range, leaves out a last name
  // without a value, and gives an empty map for an empty list. Writing it as size() - 1 would wrap
  // round to a huge number when the list is empty.
  for (size_t i = 0; i + 1 < list.size(); i += 2) m[list[i]] = list[i + 1];
  return m;
}

// Adds nothing to the shared window fixture; it gives the layout tests a group name of their own.
class WindowLayout : public m05test::WindowTest {};

// Asks the grid manager where each control really stands and compares its answer with a table of
// strings. The relative view set is checked first, as it shows at start; then the test switches to
// the absolute set and checks that one.
TEST_F(WindowLayout, GridPlacesAndGapsOfEveryControl) {
  FileSelectorApp app;
  // The gaps below are pixel counts for a scale of exactly 1.0. At another scale the table does
  // not apply, so the test ends here instead of reporting a long list of wrong gaps.
  ASSERT_DOUBLE_EQ(app.ui_scale, 1.0);
  const auto& s = app.section_labels;
  // A band is reached as the parent of its section title, which the toolkit is asked for. An
  // unknown title name makes at() throw, so a misspelt name cannot pass unnoticed.
  auto band = [&](const char* attr) { return app.interp->call({"winfo", "parent", s.at(attr)}); };
  struct Case {
    std::string widget;
    // Written the way the toolkit reports them. Rows and columns count from zero, sticky sides
    // come in the order n, e, s, w, and a gap is one number when both sides are equal or two when
    // they differ: padx "0 8" is nothing on the left and 8 on the right, pady "0 4" is 4 below.
    std::string row, column, columnspan, rowspan, sticky, padx, pady;
  };
  // Cells are relative to each widget's own container, which is why the same row and column recur.
  // For example, the run button's "0", "2", "1", "2" means row 0, column 2, one column wide and
  // two rows high, beside both the folder row and the output row. The page size toggle sits inside
  // a frame of its own, so that frame is looked up and checked in its place.
  const Case cases[] = {
      // header, notice row, folder/output/run row
      {app.title_label, "0", "1", "1", "1", "nesw", "0", "0"},
      {app.intro_icon_label, "0", "0", "1", "1", "w", "0 8", "0"},
      {app.notice_label, "0", "1", "1", "1", "ew", "0", "0"},
      {app.folder_button, "0", "0", "1", "1", "ew", "0 10", "2"},
      {app.folder_label, "0", "1", "1", "1", "ew", "0", "2"},
      {app.file_button, "1", "0", "1", "1", "ew", "0 10", "2"},
      {app.file_label, "1", "1", "1", "1", "ew", "0", "2"},
      {app.run_button, "0", "2", "1", "2", "ns", "12 0", "0"},
      {app.license_notice_label, "0", "0", "1", "1", "ew", "0", "0"},
      {app.dpi_status_label, "0", "1", "1", "1", "es", "0", "0"},
      // the five bands and their titles
      {band("general_section_label"), "0", "0", "1", "1", "nesw", "0 4", "0 4"},
      {band("bookmark_section_label"), "0", "1", "1", "1", "nesw", "4 0", "0 4"},
      {band("page_number_section_label"), "1", "0", "2", "1", "nesw", "0", "0 4"},
      {band("scale_section_label"), "2", "0", "1", "1", "nesw", "0 4", "0 4"},
      {band("asp_section_label"), "2", "1", "1", "1", "nesw", "4 0", "0 4"},
      {s.at("general_section_label"), "0", "0", "8", "1", "w", "0", "0 4"},
      {s.at("bookmark_section_label"), "0", "0", "8", "1", "w", "0", "0 4"},
      {s.at("asp_section_label"), "0", "0", "8", "1", "w", "0", "0 4"},
      {s.at("page_number_section_label"), "0", "0", "1", "1", "w", "0", "0 4"},
      {s.at("scale_section_label"), "0", "0", "1", "1", "w", "0", "0 4"},
      // merge options
      {app.convert_office_checkbox, "1", "0", "1", "1", "w", "0", "3"},
      {app.ppt_slide_bookmarks_checkbox, "2", "0", "1", "1", "w", "66 0", "3"},
      {app.interp->call({"winfo", "parent", app.resize_pdf_checkbox}), "3", "0", "1", "1", "w",
       "0", "3"},
      {app.save_mode_label, "1", "1", "1", "1", "e", "12 8", "3"},
      {app.save_mode_combo, "2", "1", "1", "1", "e", "0", "3"},
      // bookmark display
      {app.add_page_checkbox, "1", "0", "3", "1", "w", "0", "3"},
      {app.expand_all_checkbox, "2", "0", "1", "1", "w", "0", "3"},
      {app.bookmark_open_level_label, "2", "1", "1", "1", "e", "16 8", "3"},
      {app.collapse_spinbox.widget, "2", "2", "1", "1", "w", "0", "3"},
      {app.keep_pdf_extension_checkbox, "3", "0", "3", "1", "w", "0", "3"},
      // service band
      {app.tebrix_format_checkbox, "1", "0", "1", "1", "w", "0", "3"},
      // page numbers
      {app.add_pdf_page_numbers_checkbox, "0", "1", "1", "1", "w", "12 0", "0 8"},
      {app.page_start_number_label, "1", "0", "1", "1", "e", "0 6", "3"},
      {app.page_start_number_spinbox.widget, "1", "1", "1", "1", "w", "0", "3"},
      {app.page_font_size_label, "1", "2", "1", "1", "e", "0 6", "3"},
      {app.page_font_size_spinbox.widget, "1", "3", "1", "1", "w", "0", "3"},
      {app.page_margin_right_label, "1", "4", "1", "1", "e", "0 6", "3"},
      {app.page_margin_right_spinbox.widget, "1", "5", "1", "1", "w", "0", "3"},
      {app.page_margin_bottom_label, "1", "6", "1", "1", "e", "0 6", "3"},
      {app.page_margin_bottom_spinbox.widget, "1", "7", "1", "1", "w", "0", "3"},
      {app.page_font_label, "2", "0", "1", "1", "e", "0 6", "3"},
      {app.page_font_combo, "2", "1", "1", "1", "w", "0", "3"},
      {app.page_color_label, "2", "2", "1", "1", "e", "0 6", "3"},
      {app.page_color_combo, "2", "3", "1", "1", "w", "0", "3"},
      {app.page_opacity_label, "2", "4", "1", "1", "e", "0 6", "3"},
      {app.page_opacity_spinbox.widget, "2", "5", "1", "1", "w", "0", "3"},
      // view adjustment: the relative set shows at start
      {app.relative_scale_radio, "0", "1", "1", "1", "w", "18 0", "0 8"},
      {app.absolute_scale_radio, "0", "2", "1", "1", "w", "12 0", "0 8"},
      {app.horizontal_scale_label, "1", "0", "1", "1", "e", "0 8", "2"},
      {app.scale_x_spinbox.widget, "1", "1", "1", "1", "w", "0", "2"},
      {app.vertical_scale_label, "1", "2", "1", "1", "e", "12 8", "2"},
      {app.scale_y_spinbox.widget, "1", "3", "1", "1", "w", "0", "2"},
  };
  for (const auto& c : cases) {
    // A widget that the grid does not manage gives an empty report. The lookups below then yield
    // empty strings, so it shows up as failed comparisons and not as a crash.
    auto g = options_of(app, {"grid", "info", c.widget});
    EXPECT_EQ(g["-row"], c.row) << c.widget;
    EXPECT_EQ(g["-column"], c.column) << c.widget;
    EXPECT_EQ(g["-columnspan"], c.columnspan) << c.widget;
    EXPECT_EQ(g["-rowspan"], c.rowspan) << c.widget;
    EXPECT_EQ(g["-sticky"], c.sticky) << c.widget;
    EXPECT_EQ(g["-padx"], c.padx) << c.widget;
    EXPECT_EQ(g["-pady"], c.pady) << c.widget;
  }
  // The absolute set stands in the same cells once it is chosen.
  app.scale_mode_var.set("absolute");
  // In Tk, writing a radio button's variable from code does not run the button's command, so the
  // switch is called directly once the variable holds the new mode.
  app.toggle_scale_mode();
  // Each row repeats the place of a relative control: the base width label has row 1, column 0,
  // sticky "e" and gaps "0 8" and "2", just like the width correction label in the table above.
  const Case absolute[] = {
      {app.base_view_width_label, "1", "0", "1", "1", "e", "0 8", "2"},
      {app.base_view_width_spinbox.widget, "1", "1", "1", "1", "w", "0", "2"},
      {app.base_view_height_label, "1", "2", "1", "1", "e", "12 8", "2"},
      {app.base_view_height_spinbox.widget, "1", "3", "1", "1", "w", "0", "2"},
  };
  for (const auto& c : absolute) {
    auto g = options_of(app, {"grid", "info", c.widget});
    // The five values are joined so that a failure shows the whole place at once, such as "1,0,e,0
    // 8,2" for the base width label.
    EXPECT_EQ(g["-row"] + "," + g["-column"] + "," + g["-sticky"] + "," + g["-padx"] + "," +
                  g["-pady"],
              c.row + "," + c.column + "," + c.sticky + "," + c.padx + "," + c.pady)
        << c.widget;
  }
}

// Looks are read from two sources: settings that belong to a named ttk style, and options set on a
// single widget. Further down, the same window is checked for packing order, grid weights and the
// limits of the spin boxes.
TEST_F(WindowLayout, StylesAndFixedLooks) {
  FileSelectorApp app;
  auto& ip = *app.interp;
  struct StyleCase {
    const char* style;
    const char* option;
    std::string value;
  };
  // Values are the toolkit's own text, so a font name with spaces stands in braces. The empty font
  // of License.TLabel means that the style sets none; the label carries its font as a widget
  // option, which the next table checks.
  const StyleCase styles[] = {
      {"Qorv.TFrame", "-background", "#e2e8f0"},
      {"Panel.TFrame", "-background", "#ffffff"},
      {"Band.TFrame", "-background", "#fbfdff"},
      {"Notice.TLabel", "-background", "#ffffff"},
      {"Notice.TLabel", "-foreground", "#073f66"},
      {"Notice.TLabel", "-font", "{Yu Gothic UI} 9 bold"},
      {"License.TLabel", "-background", "#ffffff"},
      {"License.TLabel", "-foreground", "#33485c"},
      {"License.TLabel", "-font", ""},
      {"LicensePanel.TFrame", "-background", "#edf3f8"},
      {"LicenseInner.TFrame", "-background", "#ffffff"},
      {"Path.TLabel", "-background", "#ffffff"},
      {"Path.TLabel", "-foreground", "#102033"},
      {"Path.TLabel", "-borderwidth", "1"},
      {"Path.TLabel", "-relief", "solid"},
      {"Path.TLabel", "-padding", "7"},
      {"Field.TLabel", "-background", "#fbfdff"},
      {"Field.TLabel", "-foreground", "#102033"},
      {"Field.TLabel", "-font", "{Yu Gothic UI} 10"},
      {"Section.TLabel", "-background", "#fbfdff"},
      {"Section.TLabel", "-foreground", "#073f66"},
      {"Section.TLabel", "-font", "{Yu Gothic UI} 11 bold"},
  };
  // With an option but no value, configure only reads. It returns what this very style sets,
  // without falling back to a parent style as a lookup would, so an inherited value appears here
  // as empty.
  for (const auto& c : styles)
    EXPECT_EQ(ip.call({"ttk::style", "configure", c.style, c.option}), c.value)
        << c.style << " " << c.option;

  struct OptionCase {
    std::string widget;
    const char* option;
    std::string value;
  };
  // The header frame is found through the title label it contains.
  const std::string header = ip.call({"winfo", "parent", app.title_label});
  auto band = [&](const char* attr) {
    return ip.call({"winfo", "parent", app.section_labels.at(attr)});
  };
  // Widgets with a "-style" row are ttk widgets, which take their colours from the styles above;
  // those with "-bg" are classic ones that carry the colour themselves. A padding of four numbers
  // reads left, top, right, bottom, and one of two numbers reads horizontal, vertical: "8 4" is 8
  // at the sides and 4 above and below.
  const OptionCase options[] = {
      {app.root_frame, "-style", "Qorv.TFrame"},
      {app.root_frame, "-padding", "10 8 10 8"},
      {header, "-bg", "#ffffff"},
      {header, "-height", "38"},
      {app.title_label, "-font", "{Segoe UI Variable Display} 22 bold"},
      {app.title_label, "-anchor", "center"},
      {app.notice_panel, "-bg", "#ffffff"},
      {ip.call({"winfo", "parent", app.notice_panel}), "-padding", "8 4"},
      {app.notice_label, "-style", "Notice.TLabel"},
      {app.notice_label, "-justify", "left"},
      {app.top_panel, "-bg", "#ffffff"},
      {app.top_panel, "-padx", "10"},
      {app.top_panel, "-pady", "8"},
      {app.folder_label, "-style", "Path.TLabel"},
      {app.file_label, "-style", "Path.TLabel"},
      {app.run_button, "-bd", "0"},
      {app.run_button, "-bg", "#ffffff"},
      {app.run_button, "-cursor", "hand2"},
      {app.options_group, "-style", "Qorv.TFrame"},
      {app.license_notice_panel, "-style", "LicensePanel.TFrame"},
      {app.license_notice_panel, "-padding", "6 5 6 5"},
      {app.license_notice_label, "-style", "License.TLabel"},
      {app.license_notice_label, "-justify", "left"},
      {app.license_notice_label, "-font", "{Yu Gothic UI} 8"},
      {app.notice_label, "-font", "{Yu Gothic UI} 9 bold"},
      {app.dpi_status_label, "-bg", "#ffffff"},
      {app.dpi_status_label, "-fg", "#516475"},
      {app.dpi_status_label, "-font", "{Yu Gothic UI} 8"},
      {app.dpi_status_label, "-anchor", "se"},
      {app.dpi_status_label, "-padx", "8"},
      {app.dpi_status_label, "-pady", "2"},
      {app.japanese_button->widget, "-bg", "#ffffff"},
      {app.japanese_button->widget, "-bd", "0"},
      {app.japanese_button->widget, "-cursor", "hand2"},
      {app.title_label, "-bg", "#ffffff"},
      {app.title_label, "-fg", "#102033"},
      {app.resize_size_combo, "-values", "A3 A4 A5 B4 B5"},
      {app.resize_size_combo, "-width", "8"},
      {app.resize_size_combo, "-state", "readonly"},
      {app.save_mode_combo, "-state", "readonly"},
      {app.page_font_combo, "-values", "helv cour tiro"},
      {app.page_color_combo, "-values", "Red Blue Black"},
      {app.page_font_combo, "-width", "8"},
      {app.page_color_combo, "-width", "8"},
  };
  for (const auto& c : options)
    EXPECT_EQ(ip.call({c.widget, "cget", c.option}), c.value) << c.widget << " " << c.option;

  // Flags at the right end of the header, the Japanese one left of the English one.
  EXPECT_EQ(ip.call_list({"pack", "slaves", ip.call({"winfo", "parent",
                                                      app.japanese_button->widget})}),
            (std::vector<std::string>{app.english_button->widget, app.japanese_button->widget}));
  // With "-side right" the widget packed first takes the outer edge, so the English flag, first in
  // the list above, ends up at the far right. The gap "6 0" stands to the left of each flag.
  for (const FlagButton* b : {app.japanese_button.get(), app.english_button.get()}) {
    auto p = options_of(app, {"pack", "info", b->widget});
    EXPECT_EQ(p["-side"] + "/" + p["-padx"], "right/6 0") << b->widget;
  }
  // The content column: centred at the top, filled top to bottom.
  auto place = options_of(app, {"place", "info", app.root_frame});
  // Together with the anchor "n", this puts the middle of the column's top edge on the horizontal
  // centre of its container, whatever the column's width.
  EXPECT_EQ(place["-relx"], "0.5");
  EXPECT_EQ(place["-anchor"], "n");
  // The toolkit lists packed children in packing order, and the complete list is compared, so a
  // panel that is added, dropped or moved fails here.
  EXPECT_EQ(ip.call_list({"pack", "slaves", app.root_frame}),
            (std::vector<std::string>{header, ip.call({"winfo", "parent", app.notice_panel}),
                                      app.top_panel, app.options_group,
                                      app.license_notice_panel}));
  struct PackCase {
    std::string widget;
    const char* fill;
    const char* pady;
  };
  // The gaps are pixels above and below: "0 6" leaves 6 under the header, and a plain "0" leaves
  // none on either side.
  const PackCase packs[] = {
      {header, "x", "0 6"},
      {ip.call({"winfo", "parent", app.notice_panel}), "x", "0 4"},
      {app.top_panel, "x", "0 4"},
      {app.options_group, "x", "0"},
      {app.license_notice_panel, "x", "0"},
  };
  for (const auto& c : packs) {
    auto p = options_of(app, {"pack", "info", c.widget});
    // Joined into one string for a compact message, for example "x/0 6" for the header.
    EXPECT_EQ(p["-fill"] + "/" + p["-pady"], std::string(c.fill) + "/" + c.pady) << c.widget;
  }
  // Grid weights and least sizes of the containers.
  struct ColumnCase {
    std::string widget;
    int column;
    const char* weight;
    const char* minsize;
  };
  // Weight is a column's share of spare width and minsize its least width in pixels. The header's
  // outer columns both have weight 0 and 96 pixels, so the title between them stays centred while
  // neither side needs more than that. In the options group, column 0 takes the spare width and
  // column 1 keeps at least 430.
  const ColumnCase columns[] = {
      {header, 0, "0", "96"},
      {header, 1, "1", "0"},
      {header, 2, "0", "96"},
      {app.notice_panel, 0, "0", "70"},
      {app.notice_panel, 1, "1", "0"},
      {app.top_panel, 1, "1", "0"},
      {app.options_group, 0, "1", "0"},
      {app.options_group, 1, "0", "430"},
      {ip.call({"winfo", "parent", app.license_notice_label}), 0, "1", "0"},
      {ip.call({"winfo", "parent", app.license_notice_label}), 1, "0", "120"},
      {band("general_section_label"), 0, "1", "0"},
      {band("general_section_label"), 1, "0", "0"},
      {band("bookmark_section_label"), 0, "1", "0"},
      {band("asp_section_label"), 0, "1", "0"},
      {band("scale_section_label"), 0, "1", "0"},
      {band("scale_section_label"), 1, "1", "0"},
      {band("scale_section_label"), 2, "0", "0"},
      {band("scale_section_label"), 3, "1", "0"},
  };
  // The band's eight columns alternate between labels (0, 2, 4, 6) and inputs (1, 3, 5, 7). Only
  // the odd ones have a weight, so spare width goes to the input columns in equal shares and the
  // labels stay tight: column 3 expects "1", column 4 expects "0".
  for (int c = 0; c < 8; ++c) {
    auto g = options_of(app, {"grid", "columnconfigure", band("page_number_section_label"), c});
    EXPECT_EQ(g["-weight"], c % 2 == 1 ? "1" : "0") << "page-number band column " << c;
  }
  for (const auto& c : columns) {
    // Given a column and no option, columnconfigure reports all of that column's settings as name
    // and value pairs, the form that options_of reads.
    auto g = options_of(app, {"grid", "columnconfigure", c.widget, c.column});
    EXPECT_EQ(g["-weight"] + "/" + g["-minsize"], std::string(c.weight) + "/" + c.minsize)
        << c.widget << " column " << c.column;
  }
  // Spin boxes: eight characters, right-aligned, bounds and steps.
  struct SpinCase {
    // Points at the window's own spin box, so the window has to outlive this table.
    const Spinbox* spin;
    const char *from, *to, *increment;
  };
  // Lowest value, highest value and step of each box. Opacity, for example, runs from 0.05 to 1.0
  // in steps of 0.05, so its arrows cannot reach zero.
  const SpinCase spins[] = {
      {&app.page_start_number_spinbox, "1.0", "9999.0", "1.0"},
      {&app.page_font_size_spinbox, "1.0", "300.0", "1.0"},
      {&app.page_margin_right_spinbox, "0.0", "1000.0", "1.0"},
      {&app.page_margin_bottom_spinbox, "0.0", "1000.0", "1.0"},
      {&app.page_opacity_spinbox, "0.05", "1.0", "0.05"},
      {&app.scale_x_spinbox, "0.1", "2.0", "0.05"},
      {&app.scale_y_spinbox, "0.1", "2.0", "0.05"},
      {&app.base_view_width_spinbox, "100.0", "1000.0", "10.0"},
      {&app.base_view_height_spinbox, "100.0", "1000.0", "10.0"},
      {&app.collapse_spinbox, "1.0", "10.0", "1.0"},
  };
  for (const auto& c : spins) {
    const std::string& w = c.spin->widget;
    EXPECT_EQ(ip.call({w, "cget", "-width"}), "8") << w;
    EXPECT_EQ(ip.call({w, "cget", "-justify"}), "right") << w;
    // Bounds are compared as numbers, because the toolkit may write the same value in another
    // form, such as "1" for "1.0".
    EXPECT_DOUBLE_EQ(std::stod(ip.call({w, "cget", "-from"})), std::stod(c.from)) << w;
    EXPECT_DOUBLE_EQ(std::stod(ip.call({w, "cget", "-to"})), std::stod(c.to)) << w;
    EXPECT_DOUBLE_EQ(std::stod(ip.call({w, "cget", "-increment"})), std::stod(c.increment)) << w;
    // Ties each box to its own variable, so that the text in the box and the value the program
    // reads are the same. Two boxes sharing a variable by mistake would fail here.
    EXPECT_EQ(ip.call({w, "cget", "-textvariable"}), c.spin->_qorv_var.name()) << w;
  }
}

// Switches one open window through both languages and reads the texts back from its widgets. This
// covers the step from table to screen, which the table tests above do not touch.
TEST_F(WindowLayout, EveryWidgetShowsItsTextInBothLanguages) {
  FileSelectorApp app;
  auto& ip = *app.interp;
  const auto& s = app.section_labels;
  struct Case {
    std::string widget;
    const char* en;
    const char* ja;
  };
  // The table's single "notice" text is shown in two places. Its first three lines go to the
  // notice label, without the line break that follows them; the rest, from "Note:" or "注意：" on,
  // goes to the licence label and keeps its two closing line breaks. The page number toggle has no
  // text of its own in either language.
  const Case cases[] = {
      {app.title_label, "Brevant v2.1.0", "Brevant v2.1.0"},
      {app.notice_label,
       "- Merge PDFs and create bookmarks from file and folder names\n"
       "- Convert Office files, add transparent page numbers, and resize pages\n"
       "Uses: inspection records and paperless meeting materials.",
       "・選択フォルダ内のPDFを結合し、ファイル名をしおり、フォルダ名を親しおりとして追加した構造化PDFを作成\n"
       "・Microsoft OfficeファイルのPDF自動変換、透過文字によるページ番号付与、ページサイズ変更などに対応\n"
       "用途：工事検査資料の整理、情報共有システムの電子データ確認、ペーパーレス会議資料の作成"},
      {app.license_notice_label, "Note: This app uses C++ \n\n", "注意：本アプリは、使用しているC++\n\n"},
      {app.folder_button, "Select folder", "フォルダ選択"},
      {app.file_button, "Output PDF", "出力PDF"},
      {s.at("general_section_label"), "Merge options", "結合設定"},
      {s.at("page_number_section_label"), "Page numbers", "ページ番号"},
      {s.at("scale_section_label"), "Bookmark view adjust", "しおり表示位置補正"},
      {s.at("bookmark_section_label"), "Bookmark display", "しおり表示"},
      {s.at("asp_section_label"), "Construction info-sharing (ASP)", "工事情報共有システム（ASP）"},
      {app.add_page_checkbox, "Add included page count to bookmark names",
       "しおり名に含まれるページ数を追加"},
      {app.keep_pdf_extension_checkbox, "Keep .pdf in bookmark names", "しおり名に.pdfを残す"},
      {app.convert_office_checkbox, "Convert Office files to PDF before merging",
       "Word・Excel・PowerPointをPDFに変換してから結合"},
      {app.ppt_slide_bookmarks_checkbox, "Add PowerPoint slide bookmarks",
       "PowerPointのスライドしおりを付ける"},
      {app.resize_pdf_checkbox, "Resize all PDFs to selected page size",
       "すべてのPDFを指定サイズに変更"},
      {app.save_mode_label, "Save mode", "保存方式"},
      {app.tebrix_format_checkbox, "Apply Tebrix bookmark name rules", "Tebrix用のしおり名に整える"},
      {app.add_pdf_page_numbers_checkbox, "", ""},
      {app.page_start_number_label, "Start number", "開始番号"},
      {app.page_font_size_label, "Font size", "文字サイズ"},
      {app.page_margin_right_label, "Right margin", "右余白"},
      {app.page_margin_bottom_label, "Bottom margin", "下余白"},
      {app.page_font_label, "Font", "フォント"},
      {app.page_color_label, "Color", "色"},
      {app.page_opacity_label, "Opacity", "透明度"},
      {app.relative_scale_radio, "Relative", "相対補正"},
      {app.absolute_scale_radio, "Absolute", "絶対補正"},
      {app.horizontal_scale_label, "Width corr.", "表示幅補正"},
      {app.vertical_scale_label, "Height corr.", "表示高さ補正"},
      {app.base_view_width_label, "Base width", "基準表示幅"},
      {app.base_view_height_label, "Base height", "基準表示高さ"},
      {app.expand_all_checkbox, "Expand all", "すべてのしおりを展開"},
      {app.bookmark_open_level_label, "Open level", "しおり展開階層"},
  };
  for (const char* lang : {"en", "ja"}) {
    // The window is not built again between rounds, so the Japanese round also proves that no
    // English text is left behind in the widgets listed.
    app._set_language(lang);
    const bool en = std::string(lang) == "en";
    for (const auto& c : cases)
      EXPECT_EQ(ip.call({c.widget, "cget", "-text"}), en ? c.en : c.ja) << lang << " " << c.widget;
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Brevant - Built with C++ by Halvornix");
    // No folder has been chosen in this test, so the path field shows its placeholder, which has
    // to change with the language too.
    EXPECT_EQ(app.folder_text.get(), en ? "Not selected" : "未選択");
    const std::vector<std::string> labels =
        en ? std::vector<std::string>{"Fast", "Standard", "Cleanup", "Compress"}
           : std::vector<std::string>{"高速", "標準", "整理", "圧縮"};
    // Read as a list, so the order of the labels in the drop-down is checked along with their
    // texts.
    EXPECT_EQ(ip.call_list({app.save_mode_combo, "cget", "-values"}), labels);
  }
}

// The default folder is HOME plus "/Documents", or the home directory from the user database when
// HOME is unset.
TEST_F(WindowLayout, DocumentsFolderOfTheUserAlsoWithoutHome) {
  struct passwd* pw = getpwuid(getuid());
  // getpwuid returns null when the running user has no entry in the user database; the next line
  // would then read through a null pointer.
  ASSERT_NE(pw, nullptr);
  // Copied at once, because getpwuid hands out storage that a later call may overwrite.
  const std::string account_home = pw->pw_dir;
  struct Case {
    const char* home;  // nullptr: unset
    std::string folder;
  };
  // A slash at the end of HOME must not be doubled: "/home/someone/" gives the same folder as
  // "/home/someone".
  const Case cases[] = {
      {"/home/someone", "/home/someone/Documents"},
      {"/home/someone/", "/home/someone/Documents"},
      {nullptr, account_home + "/Documents"},
  };
  for (const auto& c : cases) {
    // Declared before the window so that HOME already has the case's value while the window is
    // built, and still has it when the window is destroyed.
    test::EnvVar home("HOME", c.home);
    FileSelectorApp app;
    EXPECT_EQ(app.default_folder, c.folder) << (c.home ? c.home : "<unset>");
  }
}

}  // namespace
