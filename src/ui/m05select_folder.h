// The options window: folder, output file and options, then the progress
// panel of the runs.
//
// How the run loop uses it:
//   SelectionResult sel = select_folder_and_file();   // window until Run / close box
//   if (!sel.folder_path || !sel.output_file_path) -> cancel path (exit 1)
//   FileSelectorApp& ui = *sel.progress_ui;
//   loop:
//     ui.retry_requested = false;
//     ProgressWriter writer(&ui, &current_output());  // every write -> previous
//     OutputStream* prev = set_output(&writer);       //   stream and the panel
//     ... create_pdf(...); on error: print_line(error line),
//         ui.show_error_message(text) ...
//     set_output(prev);                               // always restore first
//     ui.finish_progress(success);
//     success: if (!ui.confirm_exit_after_completion()) ui.mainloop(); done.
//     failure: ui.mainloop();   // ends on the retry button (retry_requested
//              true, fresh panel already shown) or on the close box (false)
//              if (!ui.retry_requested) done; else loop again.
// mainloop() returns at once when the window is already gone; every
// end-of-run operation swallows toolkit errors, so a window closed during a
// run does not stop the run.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "ui/m05select_folder_images.h"
#include "ui/selection_result.h"
#include "ui/tk/tk.h"

namespace brevant {

// ---- module constants (sizes in pixels at 96 DPI) --------------------------
inline constexpr int WINDOW_WIDTH = 900;
inline constexpr int WINDOW_HEIGHT = 850;
inline constexpr int CONTENT_MAX_WIDTH = 880;
inline constexpr int MIN_WINDOW_WIDTH = 860;
inline constexpr int MIN_WINDOW_HEIGHT = 560;
inline constexpr int SCREEN_MARGIN_WIDTH = 40;
inline constexpr int SCREEN_MARGIN_HEIGHT = 70;
inline constexpr int WINDOW_HEIGHT_PADDING = 12;
inline constexpr double TK_SCALING_BASELINE = 96.0 / 72.0;
inline constexpr int WINDOWS_BASELINE_DPI = 96;
inline constexpr const char* APP_BG = "#e2e8f0";
inline constexpr const char* PANEL_BG = "#ffffff";
inline constexpr const char* BAND_BG = "#fbfdff";
inline constexpr const char* SUBTLE_BG = "#edf3f8";
inline constexpr const char* TEXT_COLOR = "#102033";
inline constexpr const char* MUTED_TEXT_COLOR = "#33485c";
inline constexpr const char* SECTION_TEXT_COLOR = "#073f66";
inline constexpr const char* STATUS_TEXT_COLOR = "#516475";
inline constexpr const char* RUN_BUTTON_FILL = "#8f1d2c";
inline constexpr const char* RUN_BUTTON_FILL_HOVER = "#a92536";

// Name of the toolkit layer in the start-up log lines.
inline constexpr const char* TOOLKIT_NAME = "Tk";

// ---- set-up, paths and resources -----------------------------------------

// Points TCL_LIBRARY / TK_LIBRARY at the "tcl" / "tk" folders of the first
// candidate root that holds "tcl/init.tcl" and "tk/tk.tcl" (each variable
// only when unset). Roots: program folder, module folder, module folder's
// "Vovaduzi2.dist", module folder's "Brevant.dist".
void configure_tcl_tk_paths();
void configure_tcl_tk_paths_in(const std::string& program_folder, const std::string& module_folder);

// First existing path of: program folder / filename, program folder /
// assets/icons/filename, the same two below the module folder.
std::optional<std::string> find_resource_path(const std::string& filename);
std::optional<std::string> find_resource_path_in(const std::string& filename,
                                                 const std::string& program_folder,
                                                 const std::string& module_folder);

// The running executable's folder, and the folder standing for the window
// module's own (the source tree in a development build, else the program
// folder).
std::string program_folder();
std::string module_folder();
// Tests only: makes program_folder() and module_folder() report these two
// folders (none: the real ones again).
void set_resource_roots_for_tests(std::optional<std::pair<std::string, std::string>> roots);

// One entry of the start-up log (file-system errors ignored).
void debug_log(const std::string& message);

// ---- scaling and DPI -------------------------------------------------------

// What the DPI measurement found: Xft.dpi when the desktop sets it, whether
// the window's id could be read, the screen's pixels and millimetres across,
// and the toolkit's scaling.
struct DpiSources {
  double xft_dpi = 0;  // 0: not set
  bool have_window = true;
  int screen_width_px = 0;
  int screen_width_mm = 0;
  double tk_scaling = TK_SCALING_BASELINE;
};
int dpi_from_sources(const DpiSources& s);
int get_window_dpi(tk::Interp& ip, const std::string& window = ".");
// Measures the DPI of `window` once (get_window_dpi, at least 1) and sets the
// toolkit's scaling of its display to that DPI / 72 pixels per point, so that
// fonts given in points grow with the same factor, DPI / 96, as the sizes
// the window scales itself. Call it before the window's widgets are made.
// Returns the DPI.
int use_window_dpi(tk::Interp& ip, const std::string& window = ".");
// "96 DPI / 100%" for the given DPI (at least 1).
std::pair<int, std::string> format_dpi_status(int dpi);

// Window size for a screen: width, content width, height, minimum size.
struct WindowFit {
  int width = 0;
  int content_width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};
WindowFit fit_window(int screen_width, int screen_height, double ui_scale, int requested_height);
std::pair<int, int> center_position(int screen_width, int screen_height, int width, int height);

// ---- spin box texts ----------------------------------------------------------

// Reads a number the way the spin boxes do (white space around, sign,
// digits of any script, one underscore between digits, exponent, inf/nan);
// none when the text is no number.
std::optional<double> parse_spinbox_number(const std::string& text);
// The canonical text within the bounds ("7", "0.20").
std::string normalize_spinbox_text(const std::string& text, double minimum, double maximum,
                                   bool integer);

// Unicode white space trimming and line splitting of progress texts.
std::string trim_unicode_space(const std::string& text);
std::vector<std::string> split_unicode_lines(const std::string& text);

// ---- language table ----------------------------------------------------------

using SaveModeLabels = std::vector<std::pair<std::string, std::string>>;  // key, label
using TranslationValue = std::variant<std::string, SaveModeLabels>;
using TextMap = std::vector<std::pair<std::string, TranslationValue>>;
// "en" and "ja", the same 56 keys in the same order.
const std::map<std::string, TextMap>& translations();

// A key (or language) that the table lacks.
class KeyError : public std::out_of_range {
 public:
  explicit KeyError(const std::string& key) : std::out_of_range("'" + key + "'") {}
};

// ---- dialogs behind replaceable functions -------------------------------------

struct FolderDialogRequest {
  std::string parent, title, initialdir;
};
struct SaveDialogRequest {
  std::string parent, title, initialdir, initialfile, defaultextension, filetype_name,
      filetype_pattern;
};
struct MessageBoxRequest {
  std::string parent, title, message, type, icon;  // type "okcancel" / "ok"
};
using AskDirectory = std::function<std::string(tk::Interp&, const FolderDialogRequest&)>;
using AskSaveFile = std::function<std::string(tk::Interp&, const SaveDialogRequest&)>;
using MessageBox = std::function<std::string(tk::Interp&, const MessageBoxRequest&)>;
// Each returns the previous function; an empty function restores Tk's dialog.
AskDirectory set_ask_directory(AskDirectory fn);
AskSaveFile set_ask_save_file(AskSaveFile fn);
MessageBox set_message_box(MessageBox fn);

// ---- the intro icon ------------------------------------------------------------

// "smallicon_v2.png" as a photo of _scaled_pixel(62, ui_scale) pixels, or
// none (with its log line) when missing or unreadable.
std::optional<std::string> make_intro_icon_image(tk::Interp& ip, double ui_scale = 1.0);

// ---- FlagButton ----------------------------------------------------------------

// The circular language button: a classic label showing a flag picture.
class FlagButton {
 public:
  FlagButton(tk::Interp& ip, const std::string& widget, std::string flag,
             std::function<void()> command, double ui_scale = 1.0,
             std::vector<std::pair<std::string, std::string>> options = {});
  void set_checked(bool checked);
  void draw();
  void _click();
  void _enter();
  void _leave();
  std::string state() const;

  tk::Interp& ip;
  std::string widget;
  std::string bg_color;
  std::string flag;
  std::function<void()> command;
  double ui_scale;
  bool checked = false;
  bool hover = false;
  std::map<std::string, std::string> images;  // state -> photo
  std::string image;                          // the photo shown
};

// ---- progress steps ---------------------------------------------------------------

struct ProgressStep {
  std::string label;
  std::vector<std::string> patterns;
};
// The six fragments lists in step order (Check, Analyze, Merge, Pages,
// Bookmarks, Save).
const std::vector<std::vector<std::string>>& progress_step_patterns();
// Index of the first step whose fragment occurs in `text`, or -1.
int match_progress_step(const std::string& text);

// ---- FileSelectorApp -----------------------------------------------------------------

// A numeric input: the widget plus its text variable, kind and bounds, which
// stay readable after the widget is destroyed.
struct Spinbox {
  std::string widget;
  tk::Var _qorv_var;
  bool _qorv_integer = false;
  double _qorv_min = 0;
  double _qorv_max = 0;
};

class FileSelectorApp {
 public:
  FileSelectorApp();
  ~FileSelectorApp();
  FileSelectorApp(const FileSelectorApp&) = delete;
  FileSelectorApp& operator=(const FileSelectorApp&) = delete;

  // -- scaling
  int _px(double value) const;
  std::vector<int> _pad(std::initializer_list<double> values) const;
  std::vector<int> _scale_padding(const std::vector<double>& value) const;  // one or more
  std::pair<int, std::string> _format_dpi_status();
  void _schedule_dpi_status_update();
  void _update_dpi_status();

  // -- building
  void _build_window();
  std::string _band(int row, const std::string& title_attr, const std::string& parent = "",
                    int column = 0, int columnspan = 1, std::vector<double> padx = {0, 0},
                    std::vector<double> pady = {0, 4});
  void _build_general_options();
  void _build_page_number_options();
  void _build_scale_options(const std::string& parent = "");
  void _build_bookmark_options(const std::string& parent = "");
  void _build_asp_options();
  Spinbox _make_spinbox(const std::string& master, double minimum, double maximum,
                        double increment, double value, bool integer);
  void _draw_run_button(bool hover = false);
  double _spinbox_value(Spinbox& spinbox);
  void _normalize_spinbox(Spinbox& spinbox);

  // -- language
  void _set_language(const std::string& language);
  // The entry of `key` in the current language; KeyError when missing (no
  // fallback). _text gives a text entry, _save_modes the "save_modes" map.
  const TranslationValue& _text_entry(const std::string& key) const;
  const std::string& _text(const std::string& key) const;
  const SaveModeLabels& _save_modes() const;
  std::pair<std::string, std::string> _notice_parts() const;
  void _sync_notice_wraplength(std::optional<int> event_width = std::nullopt);
  void _sync_dynamic_wraplengths(std::optional<int> content_width = std::nullopt);
  void _apply_language();
  void _apply_save_mode_labels();
  std::string _save_mode_key_for_label(const std::string& label) const;

  // -- life cycle
  void show();
  void _fit_window_to_screen();
  void _center_window();
  void _bring_to_front();
  void cancel();
  void finish();
  void retry();
  // Runs the window's event loop (returns at once when the window is gone).
  void mainloop();
  bool window_exists() const;

  // -- progress
  void show_progress();
  std::vector<ProgressStep> _progress_steps() const;
  void _set_progress_step(int index);
  void _update_progress_from_message(const std::string& message);
  void append_progress(const std::string& message);
  void finish_progress(bool success = true);
  bool confirm_exit_after_completion();
  void show_error_message(const std::string& message);

  // -- toggles and dialogs
  void toggle_scale_mode();
  void toggle_collapse_spinbox();
  void toggle_page_number_options();
  void toggle_office_options();
  void select_folder();
  void select_save_file();

  // -- read-outs
  bool add_page() const { return add_page_var.get_bool(); }
  bool convert_office() const { return convert_office_var.get_bool(); }
  bool ppt_slide_bookmarks() const { return ppt_slide_bookmarks_var.get_bool(); }
  bool resize_pdf() const { return resize_pdf_var.get_bool(); }
  std::string resize_size() const { return resize_size_var.get(); }
  SaveOptions save_options();
  bool tebrix_format() const { return tebrix_format_var.get_bool(); }
  bool keep_pdf_extension() const { return keep_pdf_extension_var.get_bool(); }
  bool add_pdf_page_numbers() const { return add_pdf_page_numbers_var.get_bool(); }
  PageNumberOptions page_number_options();
  double scale_x();
  double scale_y();
  bool scale_enabled() const { return true; }
  int base_view_width_mm();
  int base_view_height_mm();
  bool expand_all() const { return expand_all_var.get_bool(); }
  int collapse_level();

  // -- state
  std::string default_folder;
  std::optional<std::string> selected_folder;
  std::optional<std::string> selected_file;
  bool accepted = false;
  bool retry_requested = false;
  std::string language = "ja";
  std::vector<std::pair<std::string, std::array<int, 3>>> color_choices;
  std::unique_ptr<tk::Interp> interp;
  std::string window = ".";
  double tk_scaling = TK_SCALING_BASELINE;
  double ui_scale = 1.0;
  int current_dpi = 96;
  std::optional<std::string> _dpi_status_after_id;

  // -- widgets (Tk paths; empty until built)
  std::string root_frame, title_label, notice_panel, notice_label, top_panel, folder_button,
      file_button, folder_label, file_label, run_button, options_group, license_notice_panel,
      license_notice_label, dpi_status_label, intro_icon_label;
  std::optional<std::string> intro_icon_image;
  std::unique_ptr<FlagButton> japanese_button, english_button;
  tk::Var folder_text, file_text, dpi_status_text;
  std::string run_image, run_hover_image, run_button_image;
  // band titles, by attribute name ("general_section_label", ...)
  std::map<std::string, std::string> section_labels;

  // merge options
  tk::Var add_page_var, convert_office_var, ppt_slide_bookmarks_var, resize_pdf_var,
      tebrix_format_var, keep_pdf_extension_var, save_mode_var, resize_size_var;
  std::string save_mode_key = "fast";
  std::string convert_office_checkbox, ppt_slide_bookmarks_checkbox, resize_pdf_checkbox,
      resize_size_combo, save_mode_label, save_mode_combo;
  // bookmark display
  tk::Var expand_all_var;
  std::string add_page_checkbox, keep_pdf_extension_checkbox, expand_all_checkbox,
      bookmark_open_level_label;
  Spinbox collapse_spinbox;
  // service band
  std::string tebrix_format_checkbox;
  // page numbers
  tk::Var add_pdf_page_numbers_var, page_font_var, page_color_var;
  std::string add_pdf_page_numbers_checkbox, page_start_number_label, page_font_size_label,
      page_margin_right_label, page_margin_bottom_label, page_font_label, page_font_combo,
      page_color_label, page_color_combo, page_opacity_label;
  Spinbox page_start_number_spinbox, page_font_size_spinbox, page_margin_right_spinbox,
      page_margin_bottom_spinbox, page_opacity_spinbox;
  // view adjustment
  tk::Var scale_mode_var;
  std::string relative_scale_radio, absolute_scale_radio, horizontal_scale_label,
      vertical_scale_label, base_view_width_label, base_view_height_label;
  Spinbox scale_x_spinbox, scale_y_spinbox, base_view_width_spinbox, base_view_height_spinbox;

  // progress panel (empty until the first show_progress)
  std::string progress_panel, progress_title_label, progress_bar, progress_current_label,
      progress_step_frame, progress_text;
  tk::Var progress_current_text;
  std::vector<ProgressStep> progress_steps;
  std::vector<std::string> progress_step_labels;
  int progress_step_index = -1;

 private:
  int fitted_width_ = 0;
  int fitted_height_ = 0;
  std::string run_click_binding_;  // "finish" or "retry" while bound
  void bind_run_button(bool retry_mode);
  void destroy_window();  // stops the bar's timer first
};

// Builds the window, runs it until Run or the close box, and reads every
// option once. `before_show` (tests only) runs on the built window just
// before its event loop starts, e.g. to arm timers that drive it.
SelectionResult select_folder_and_file(
    const std::function<void(FileSelectorApp&)>& before_show = {});

// Standard-output substitute of a run: every write goes to the previous
// stream and then to the window's progress panel.
class ProgressWriter : public OutputStream {
 public:
  ProgressWriter(FileSelectorApp* progress_ui, OutputStream* original = nullptr)
      : progress_ui(progress_ui), original(original) {}
  void write(std::string_view message) override;
  void flush() override;

  FileSelectorApp* progress_ui;
  OutputStream* original;
};

}  // namespace brevant
