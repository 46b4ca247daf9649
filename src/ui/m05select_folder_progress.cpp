// The progress panel, the step row, the progress writer and the end-of-run
// dialogs of the options window.
#include "ui/m05select_folder.h"
#include "ui/m05select_folder_words.h"
#include "ui/tk/flatly_theme.h"

namespace brevant {

// ---- ProgressWriter ---------------------------------------------------------------------

void ProgressWriter::write(std::string_view message) {
  // Either target may be absent. The original stream gets the message before the panel does, since
  // append_progress runs the Tk event loop and can take a while to return.
  if (original) original->write(message);
  if (progress_ui) progress_ui->append_progress(std::string(message));
}

void ProgressWriter::flush() {
  // Only the original stream needs flushing; append_progress has already redrawn the panel by the
  // time it returns.
  if (original) original->flush();
}

// ---- steps ----------------------------------------------------------------------------------

std::vector<ProgressStep> FileSelectorApp::_progress_steps() const {
  // The order must match the rows of progress_step_patterns(), because label and fragments are
  // paired by index. A new step needs a key here, a row there, a text in both languages and a
  // higher loop bound.
  static const char* keys[] = {"progress_step_check", "progress_step_tree",
                               "progress_step_merge", "progress_step_pages",
                               "progress_step_bookmarks", "progress_step_save"};
  std::vector<ProgressStep> steps;
  const auto& patterns = progress_step_patterns();
  for (size_t i = 0; i < 6; ++i) steps.push_back({_text(keys[i]), patterns[i]});
  return steps;
}

// Moves the step row forward and never back within a run: at step 3, a message that belongs to
// step 1 leaves it at 3. An index beyond the row is pulled to its nearest end.
void FileSelectorApp::_set_progress_step(int index) {
  // With no labels `last` would be -1, and std::clamp needs a lower bound that does not exceed the
  // upper one.
  if (progress_step_labels.empty()) return;
  int last = static_cast<int>(progress_step_labels.size()) - 1;
  index = std::clamp(index, 0, last);
  progress_step_index = std::max(progress_step_index, index);
  // All labels are redrawn, so steps that were jumped over are ticked too: going from 1 to 4 marks
  // 2 and 3 as done.
  for (int i = 0; i <= last; ++i) {
    const std::string& name = progress_steps[i].label;
    std::string text, bg, fg;
    if (i < progress_step_index) {
      text = "✓ " + name;
      bg = "#dcefe3";
      fg = "#1e5f36";
    } else if (i == progress_step_index) {
      text = "▶ " + name;
      bg = "#fff3cd";
      fg = "#6b4b00";
    } else {
      text = std::to_string(i + 1) + ". " + name;
      bg = "#dbe5ef";
      fg = MUTED_TEXT_COLOR;
    }
    interp->call({progress_step_labels[i], "configure", "-text", text, "-bg", bg, "-fg", fg});
  }
}

void FileSelectorApp::_update_progress_from_message(const std::string& message) {
  if (message.empty() || progress_steps.empty()) return;
  std::string trimmed = trim_unicode_space(message);
  // A message of nothing but white space, such as a lone line break, leaves the current line as it
  // is.
  if (!trimmed.empty() && progress_current_text) {
    auto lines = split_unicode_lines(trimmed);
    // The label has room for one line, so a message of several lines shows its last: "a\nb\n"
    // gives "b". The step is still matched against the whole trimmed message.
    progress_current_text.set(lines.empty() ? trimmed : lines.back());
  }
  int step = match_progress_step(trimmed);
  if (step >= 0) _set_progress_step(step);
}

// Does nothing until show_progress has built the log. A Tk error, for instance because the window
// was closed during the run, is swallowed so that it does not stop the caller.
void FileSelectorApp::append_progress(const std::string& message) {
  if (message.empty() || progress_text.empty()) return;
  try {
    _update_progress_from_message(message);
    tk::Interp& ip = *interp;
    // A disabled text widget ignores inserts from the program as well as from the keyboard, so it
    // is opened for the insert and closed again to stay read-only.
    ip.call({progress_text, "configure", "-state", "normal"});
    ip.call({progress_text, "insert", "end", message});
    ip.call({progress_text, "see", "end"});
    ip.call({progress_text, "configure", "-state", "disabled"});
    ip.update_idletasks();
    // Handles pending events so that the window repaints while the run keeps this thread busy.
    // Event handlers can therefore run inside this call, and the window may be gone when it
    // returns.
    ip.update();
  } catch (const tk::TclError&) {
  }
}

// ---- the panel --------------------------------------------------------------------------------

void FileSelectorApp::show_progress() {
  // Replaces the option bands with the panel. Destroying the children also removes the panel of an
  // earlier run, so the same widget paths can be created again; the stored paths of the option
  // widgets no longer name anything after this.
  tk::Interp& ip = *interp;
  for (const auto& child : ip.call_list({"winfo", "children", options_group}))
    ip.call({"destroy", child});
  ip.call({folder_button, "state", "disabled"});
  ip.call({file_button, "state", "disabled"});
  ip.call({run_button, "configure", "-cursor", ""});
  // The run button is made inert by taking away its bindings; finish_progress binds it again after
  // a failure so that the run can be retried.
  ip.unbind(run_button, "<Button-1>");
  ip.unbind(run_button, "<Enter>");
  ip.unbind(run_button, "<Leave>");
  ip.call({options_group, "configure", "-cursor", "watch"});

  progress_panel = options_group + ".progress";
  ip.call({"ttk::frame", progress_panel, "-style", "Band.TFrame", "-padding", _px(12)});
  ip.call({"grid", progress_panel, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "nsew"});
  ip.call({"grid", "rowconfigure", options_group, 0, "-weight", 1});
  ip.call({"grid", "columnconfigure", options_group, 0, "-weight", 1});
  ip.call({"grid", "columnconfigure", options_group, 1, "-weight", 1});
  // Row 4 holds the log, which takes all the spare height while the rows above keep their natural
  // size.
  ip.call({"grid", "rowconfigure", progress_panel, 4, "-weight", 1});
  ip.call({"grid", "columnconfigure", progress_panel, 0, "-weight", 1});

  progress_title_label = progress_panel + ".title";
  ip.call({"ttk::label", progress_title_label, "-style", "Section.TLabel", "-text",
           _text("progress_title")});
  ip.call({"grid", progress_title_label, "-row", 0, "-column", 0, "-sticky", "w", "-pady",
           ints({0, _px(8)})});

  progress_bar = progress_panel + ".bar";
  ip.call({"ttk::progressbar", progress_bar, "-orient", "horizontal", "-mode", "indeterminate",
           "-style", tk::kStripedBarStyle});
  ip.call({"grid", progress_bar, "-row", 1, "-column", 0, "-sticky", "ew", "-pady",
           ints({0, _px(10)})});
  // The bar moves one step every 12 milliseconds until finish_progress stops it, but only while Tk
  // gets to handle its events.
  ip.call({progress_bar, "start", 12});

  // The table text ends in a line break, needed in the log but a second, blank line in this label.
  progress_current_text = tk::Var(ip, trim_unicode_space(_text("progress_started")));
  progress_current_label = progress_panel + ".current";
  ip.call({"label", progress_current_label, "-textvariable", progress_current_text.name(), "-bg",
           SUBTLE_BG, "-fg", SECTION_TEXT_COLOR, "-anchor", "w", "-font",
           font("Yu Gothic UI", 10, "bold"), "-padx", _px(8), "-pady", _px(5)});
  ip.call({"grid", progress_current_label, "-row", 2, "-column", 0, "-sticky", "ew", "-pady",
           ints({0, _px(10)})});

  progress_step_frame = progress_panel + ".steps";
  ip.call({"frame", progress_step_frame, "-bg", BAND_BG});
  ip.call({"grid", progress_step_frame, "-row", 3, "-column", 0, "-sticky", "ew", "-pady",
           ints({0, _px(10)})});
  progress_steps = _progress_steps();
  // The labels of an earlier run name destroyed widgets and would shift the indexes that
  // _set_progress_step shares between labels and steps.
  progress_step_labels.clear();
  for (size_t i = 0; i < progress_steps.size(); ++i) {
    ip.call({"grid", "columnconfigure", progress_step_frame, static_cast<int>(i), "-weight", 1,
             "-uniform", "steps"});
    std::string label = progress_step_frame + ".s" + std::to_string(i);
    ip.call({"label", label, "-text",
             std::to_string(i + 1) + ". " + progress_steps[i].label, "-bg", "#dbe5ef", "-fg",
             MUTED_TEXT_COLOR, "-anchor", "center", "-font", font("Yu Gothic UI", 9), "-padx",
             _px(5), "-pady", _px(5)});
    // A gap follows each label but the last, so the row ends flush with the panel.
    int right = i + 1 < progress_steps.size() ? _px(4) : 0;
    ip.call({"grid", label, "-row", 0, "-column", static_cast<int>(i), "-sticky", "ew", "-padx",
             ints({0, right})});
    progress_step_labels.push_back(label);
  }
  // Below the first index, so that the forward-only rule does not hold on to the step an earlier
  // run had reached.
  progress_step_index = -1;
  _set_progress_step(0);

  // The log: a text area with its scroll bar at the right.
  std::string log_frame = progress_panel + ".log";
  ip.call({"frame", log_frame, "-bg", PANEL_BG});
  ip.call({"grid", log_frame, "-row", 4, "-column", 0, "-sticky", "nsew", "-pady",
           ints({0, _px(6)})});
  progress_text = log_frame + ".text";
  std::string scroll = log_frame + ".scroll";
  // The scroll command is passed as one list word; Tk appends the view positions to it when it
  // calls it.
  ip.call({"text", progress_text, "-height", 10, "-wrap", "word", "-bg", PANEL_BG, "-fg",
           TEXT_COLOR, "-insertbackground", TEXT_COLOR, "-relief", "flat", "-borderwidth", 0,
           "-font", font("Yu Gothic UI", 10), "-yscrollcommand",
           tk::Word(std::vector<std::string>{scroll, "set"})});
  ip.call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command",
           tk::Word(std::vector<std::string>{progress_text, "yview"})});
  // The packer hands out space in packing order, so with the scroll bar first it is the text that
  // shrinks in a narrow window.
  ip.call({"pack", scroll, "-side", "right", "-fill", "y"});
  ip.call({"pack", progress_text, "-side", "left", "-fill", "both", "-expand", 1});
  ip.call({progress_text, "configure", "-state", "disabled"});

  append_progress(_text("progress_started"));
  // The new widgets must be measured before the window is fitted to the height they ask for.
  ip.update_idletasks();
  _fit_window_to_screen();
}

// Ends the run on the panel. The closing text goes through append_progress, so it also becomes the
// current line; after a failure the hint follows it and takes its place there.
void FileSelectorApp::finish_progress(bool success) {
  if (progress_text.empty()) return;
  try {
    tk::Interp& ip = *interp;
    ip.call({progress_bar, "stop"});
    ip.call({options_group, "configure", "-cursor", ""});
    if (success) _set_progress_step(static_cast<int>(progress_step_labels.size()) - 1);
    append_progress("\n" + _text(success ? "progress_done" : "progress_failed") + "\n");
    if (!success) {
      append_progress(_text("retry_hint") + "\n");
      bind_run_button(true);
    }
  } catch (const tk::TclError&) {
  }
}

// ---- dialogs ------------------------------------------------------------------------------------

namespace {

std::string tk_message_box(tk::Interp& ip, const MessageBoxRequest& r) {
  return ip.call({"tk_messageBox", "-parent", r.parent, "-title", r.title, "-message", r.message,
                  "-type", r.type, "-icon", r.icon});
}

// Holds the function that shows message boxes. Returning a reference lets set_message_box replace
// it for both dialogs.
MessageBox& message_box_fn() {
  static MessageBox fn = tk_message_box;
  return fn;
}

}  // namespace

// An empty `fn` brings back the Tk dialog. The previous function is returned so that the caller
// can put it back later.
MessageBox set_message_box(MessageBox fn) {
  MessageBox previous = message_box_fn();
  message_box_fn() = fn ? std::move(fn) : MessageBox(tk_message_box);
  return previous;
}

// True only when the user chose OK and the window has been destroyed. Cancel, a window that is
// already closed and a Tk error all give false.
bool FileSelectorApp::confirm_exit_after_completion() {
  try {
    if (!window_exists()) return false;
    std::string answer = message_box_fn()(
        *interp, {window, _text("completion_title"), _text("completion_exit_message"),
                  "okcancel", "question"});
    if (answer == "ok") {
      destroy_window();
      return true;
    }
    return false;
  } catch (const tk::TclError&) {
    return false;
  }
}

void FileSelectorApp::show_error_message(const std::string& message) {
  try {
    if (!window_exists()) return;
    message_box_fn()(*interp, {window, _text("error_title"), message, "ok", "error"});
  } catch (const tk::TclError&) {
  }
}

}  // namespace brevant
