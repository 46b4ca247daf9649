// Option toggles, the folder and save dialogs, the option read-outs and the
// hand-over of the selection.
#include "ui/m05select_folder.h"

namespace brevant {
namespace {

// Tk's folder and file dialogs give their file list a fixed size in pixels,
// 400 by 120, made for 96 DPI: on a denser screen the list and the file name
// beside it would stay that small. The list is grown by the display's scale
// while the dialog is placed (it lets the toolkit finish its idle work just
// before it shows). Nothing happens when the dialog is built differently.
void scale_file_list(tk::Interp& ip, const std::string& parent, const char* dialog) {
  // The root window's path is a lone ".", which must not be doubled: "." gives
  // ".__tk_choosedir.contents..." and ".a" gives ".a.__tk_choosedir.contents...".
  std::string canvas = (parent == "." ? "" : parent) + "." + dialog + ".contents.icons.cHull.canvas";
  double scale = ip.call_double({"tk", "scaling", "-displayof", parent}) / TK_SCALING_BASELINE;
  // Queued before the dialog command runs, because that command returns only after the dialog has
  // closed. The path and the scale are captured by value, since this function has returned by the
  // time the callback runs. A scale of 1.5 makes the list 600 by 180.
  ip.after_idle([&ip, canvas, scale] {
    if (ip.widget_exists(canvas))
      ip.call({canvas, "configure", "-width", _scaled_pixel(400, scale), "-height",
               _scaled_pixel(120, scale)});
  });
}

std::string tk_choose_directory(tk::Interp& ip, const FolderDialogRequest& r) {
  scale_file_list(ip, r.parent, "__tk_choosedir");
  return ip.call({"tk_chooseDirectory", "-parent", r.parent, "-title", r.title, "-initialdir",
                  r.initialdir});
}

std::string tk_get_save_file(tk::Interp& ip, const SaveDialogRequest& r) {
  std::vector<std::string> type{r.filetype_name, r.filetype_pattern};
  // One file type: a list holding one {name pattern} pair.
  Tcl_Obj* outer = Tcl_NewListObj(0, nullptr);
  // A new Tcl object starts without an owner; appending the pair to the outer list gives that list
  // the reference that keeps it alive.
  Tcl_Obj* pair = Tcl_NewListObj(0, nullptr);
  for (const auto& t : type)
    Tcl_ListObjAppendElement(nullptr, pair, Tcl_NewStringObj(t.data(), static_cast<int>(t.size())));
  Tcl_ListObjAppendElement(nullptr, outer, pair);
  tk::Word types(outer);
  scale_file_list(ip, r.parent, "__tk_filedialog");
  return ip.call({"tk_getSaveFile", "-parent", r.parent, "-title", r.title, "-initialdir",
                  r.initialdir, "-initialfile", r.initialfile, "-defaultextension",
                  r.defaultextension, "-filetypes", types});
}

// Holds the folder dialog in use. The static starts with the Tk dialog on first use, and the
// returned reference lets set_ask_directory replace it in place.
AskDirectory& ask_directory_fn() {
  static AskDirectory fn = tk_choose_directory;
  return fn;
}

AskSaveFile& ask_save_file_fn() {
  static AskSaveFile fn = tk_get_save_file;
  return fn;
}

}  // namespace

// Swaps the folder dialog and returns the one used before, so that a caller can put it back later.
// An empty function selects the Tk dialog again, so select_folder can call the slot without
// testing it.
AskDirectory set_ask_directory(AskDirectory fn) {
  AskDirectory previous = ask_directory_fn();
  ask_directory_fn() = fn ? std::move(fn) : AskDirectory(tk_choose_directory);
  return previous;
}

AskSaveFile set_ask_save_file(AskSaveFile fn) {
  // Copied before the slot is overwritten; as with the folder dialog, an empty function brings
  // back the Tk one.
  AskSaveFile previous = ask_save_file_fn();
  ask_save_file_fn() = fn ? std::move(fn) : AskSaveFile(tk_get_save_file);
  return previous;
}

// ---- toggles ----------------------------------------------------------------------------

void FileSelectorApp::toggle_office_options() {
  // Only the widget's state changes here; the tick itself is kept while the box is disabled.
  interp->call({ppt_slide_bookmarks_checkbox, "configure", "-state",
                convert_office_var.get_bool() ? "normal" : "disabled"});
}

void FileSelectorApp::toggle_collapse_spinbox() {
  // The test is reversed compared with the other toggles: expanding everything leaves no level to
  // choose.
  interp->call({collapse_spinbox.widget, "configure", "-state",
                expand_all_var.get_bool() ? "disabled" : "normal"});
}

void FileSelectorApp::toggle_page_number_options() {
  bool on = add_pdf_page_numbers_var.get_bool();
  const std::string state = on ? "normal" : "disabled";
  // A combo box is enabled as "readonly", not "normal", so the user can pick from the list but not
  // type. A typed colour name could miss the lookup in page_number_options, which then throws.
  const std::string combo_state = on ? "readonly" : "disabled";
  // The flag marks the combo boxes, which take combo_state instead of state.
  const std::pair<const std::string*, bool> widgets[] = {
      {&page_start_number_spinbox.widget, false}, {&page_font_size_spinbox.widget, false},
      {&page_margin_right_spinbox.widget, false}, {&page_margin_bottom_spinbox.widget, false},
      {&page_font_combo, true},                   {&page_color_combo, true},
      {&page_opacity_spinbox.widget, false}};
  for (const auto& [w, combo] : widgets)
    interp->call({*w, "configure", "-state", combo ? combo_state : state});
}

void FileSelectorApp::toggle_scale_mode() {
  // The two groups of fields exclude each other: "relative" shows the scale fields and hides the
  // base view fields, and any other mode does the reverse.
  bool relative = scale_mode_var.get() == "relative";
  // `grid remove` keeps the cell and settings; `grid` puts the widget back.
  auto grid_show = [this](const std::string& w, bool show) {
    if (show)
      interp->call({"grid", w});
    else
      interp->call({"grid", "remove", w});
  };
  for (const std::string* w : {&horizontal_scale_label, &scale_x_spinbox.widget,
                               &vertical_scale_label, &scale_y_spinbox.widget})
    grid_show(*w, relative);
  for (const std::string* w : {&base_view_width_label, &base_view_width_spinbox.widget,
                               &base_view_height_label, &base_view_height_spinbox.widget})
    grid_show(*w, !relative);
}

// ---- dialogs -----------------------------------------------------------------------------

void FileSelectorApp::select_folder() {
  std::string answer =
      ask_directory_fn()(*interp, {window, _text("folder_dialog"), default_folder});
  // An empty answer means that the dialog was cancelled; the earlier choice then stays as it was.
  if (answer.empty()) return;
  // Both copies must change together: select_folder_and_file hands over selected_folder, while
  // folder_text carries the same path for the interface.
  selected_folder = answer;
  folder_text.set(answer);
}

void FileSelectorApp::select_save_file() {
  // The request is filled by position, so the order of these values has to follow
  // SaveDialogRequest.
  std::string answer = ask_save_file_fn()(
      *interp, {window, _text("file_dialog"), default_folder, _text("default_output"), ".pdf",
                _text("pdf_filetype"), "*.pdf"});
  if (answer.empty()) return;
  selected_file = answer;
  file_text.set(answer);
}

// ---- read-outs --------------------------------------------------------------------------------

SaveOptions FileSelectorApp::save_options() {
  // The variable holds the label shown to the user, so it is turned into its key before the
  // comparisons. The key is also stored in the member, which means that this read-out changes the
  // object. A key not tested below ends in {1, false}.
  save_mode_key = _save_mode_key_for_label(save_mode_var.get());
  if (save_mode_key == "standard") return {2, false};
  if (save_mode_key == "cleanup") return {3, false};
  if (save_mode_key == "compress") return {4, true};
  return {1, false};
}

PageNumberOptions FileSelectorApp::page_number_options() {
  PageNumberOptions o;
  // The casts drop any fraction, so 12.9 becomes 12. Only the opacity further down stays a double.
  o.start_number = static_cast<int>(_spinbox_value(page_start_number_spinbox));
  o.font_size = static_cast<int>(_spinbox_value(page_font_size_spinbox));
  o.margin_right = static_cast<int>(_spinbox_value(page_margin_right_spinbox));
  o.margin_bottom = static_cast<int>(_spinbox_value(page_margin_bottom_spinbox));
  o.fontname = page_font_var.get();
  std::string colour = page_color_var.get();
  bool found = false;
  for (const auto& [name, rgb] : color_choices)
    if (name == colour) {
      for (int i = 0; i < 3; ++i) o.fill[i] = rgb[i];
      found = true;
    }
  // An unknown colour name stops the read-out instead of falling back to some default fill.
  if (!found) throw KeyError(colour);
  o.fill_opacity = _spinbox_value(page_opacity_spinbox);
  return o;
}

double FileSelectorApp::scale_x() {
  // Absolute mode does not read the spinbox at all, so a value left in the hidden field has no
  // effect.
  return scale_mode_var.get() == "absolute" ? 1.0 : _spinbox_value(scale_x_spinbox);
}

double FileSelectorApp::scale_y() {
  return scale_mode_var.get() == "absolute" ? 1.0 : _spinbox_value(scale_y_spinbox);
}

int FileSelectorApp::base_view_width_mm() {
  // Relative mode hides the base view fields and uses a fixed 330 by 210 in their place.
  return scale_mode_var.get() == "relative"
             ? 330
             : static_cast<int>(_spinbox_value(base_view_width_spinbox));
}

int FileSelectorApp::base_view_height_mm() {
  return scale_mode_var.get() == "relative"
             ? 210
             : static_cast<int>(_spinbox_value(base_view_height_spinbox));
}

int FileSelectorApp::collapse_level() { return static_cast<int>(_spinbox_value(collapse_spinbox)); }

// ---- hand-over ------------------------------------------------------------------------------------

SelectionResult select_folder_and_file(
    const std::function<void(FileSelectorApp&)>& before_show) {
  debug_log("select_folder_and_file started");
  // Shared ownership lets the window object outlive this function, as the result keeps a reference
  // in progress_ui.
  auto app = std::make_shared<FileSelectorApp>();
  // The hook is optional and gets the app before its event loop starts.
  if (before_show) before_show(*app);
  app->show();
  debug_log(std::string(TOOLKIT_NAME) + " event loop ended");
  SelectionResult r;
  // Everything from here on is read after show() has returned, so the values are the final ones,
  // and the variables and spinboxes must still be readable then. An exception from a read-out,
  // such as KeyError for the colour, leaves the caller without a result.
  r.folder_path = app->selected_folder;
  r.output_file_path = app->selected_file;
  r.add_page = app->add_page();
  r.convert_office = app->convert_office();
  r.ppt_slide_bookmarks = app->ppt_slide_bookmarks();
  r.resize_pdf = app->resize_pdf();
  r.resize_size = app->resize_size();
  r.save_options = app->save_options();
  r.tebrix_format = app->tebrix_format();
  r.keep_pdf_extension = app->keep_pdf_extension();
  r.add_pdf_page_numbers = app->add_pdf_page_numbers();
  // Read even when page numbers are switched off, so the colour must be a known one in that case
  // too.
  r.page_number_options = app->page_number_options();
  r.scale_x = app->scale_x();
  r.scale_y = app->scale_y();
  r.scale_enabled = app->scale_enabled();
  r.base_view_width_mm = app->base_view_width_mm();
  r.base_view_height_mm = app->base_view_height_mm();
  r.expand_all = app->expand_all();
  r.collapse_level = app->collapse_level();
  r.progress_ui = app;
  return r;
}

}  // namespace brevant
