// The options window under Xvfb: construction and its log lines, the ways
// out of the event loop, flag buttons, toggles, the language switch and the
// hand-over of the selection.
#include <algorithm>

#include "m05_support.h"
#include "tk_wait.h"

using namespace brevant;
using m05test::cget;
using m05test::WindowTest;

namespace {

// The event is handled before event generate returns, so the bindings have already run when
// click() comes back and the caller can check the result at once. Other pointer events such as
// <Enter> and <Leave> go through the same path by way of the event argument.
void click(FileSelectorApp& app, const std::string& w, const char* event = "<Button-1>") {
  app.interp->call({"event", "generate", w, event, "-x", 5, "-y", 5});
}

// Asks Tk for the script registered for WM_DELETE_WINDOW and runs it directly, since no window
// manager is there to send that message. The handler is passed as a single word, so it has to be a
// bare command name without arguments.
void play_close_box(FileSelectorApp& app) {
  std::string handler = app.interp->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
  app.interp->call({handler});
}

// Runs show() and, once its loop runs, `action` on the window: a timer
// runs only from the event loop, which show() starts last.
void show_and(FileSelectorApp& app, std::function<void()> action) {
  app.interp->after(0, std::move(action));
  app.show();
}

std::string state_of(FileSelectorApp& app, const std::string& w) { return cget(app, w, "-state"); }

class OptionsWindow : public WindowTest {};

TEST_F(OptionsWindow, ConstructionOrderLogLinesAndStartState) {
  FileSelectorApp app;
  // The log is read straight after construction, before show(), so it holds just what the
  // constructor wrote.
  auto lines = log_messages();
  std::vector<std::string> core;
  // Lines about the intro icon depend on whether the icon file is found in the place the test runs
  // from, so they are left out of the order check.
  for (const auto& l : lines)
    if (l.rfind("Intro icon", 0) != 0) core.push_back(l);
  // Has to stop the test on failure, because core[0] and core[1] are read next.
  ASSERT_EQ(core.size(), 2u) << log_text();
  EXPECT_EQ(core[1], "Tk UI loaded successfully");
  char expected[200];
  // The expected line is built from the window's own values and the real screen size, so the check
  // holds at any resolution or DPI and tests only the format and the figures logged.
  std::snprintf(expected, sizeof expected,
                "Tk DPI scaling initialized: tk_scaling=%.4f, ui_scale=%.4f, dpi=%d, screen=%sx%s",
                app.tk_scaling, app.ui_scale, app.current_dpi,
                app.interp->call({"winfo", "screenwidth", "."}).c_str(),
                app.interp->call({"winfo", "screenheight", "."}).c_str());
  EXPECT_EQ(core[0], expected);
  EXPECT_NEAR(app.ui_scale, app.tk_scaling / TK_SCALING_BASELINE, 1e-12);

  // HOME has to be set in the environment of the test run, as the expected folder is built from
  // it.
  EXPECT_EQ(app.default_folder, std::string(std::getenv("HOME")) + "/Documents");
  EXPECT_FALSE(app.selected_folder);
  EXPECT_FALSE(app.selected_file);
  EXPECT_FALSE(app.accepted);
  EXPECT_FALSE(app.retry_requested);
  EXPECT_EQ(app.language, "ja");
  EXPECT_EQ(app.interp->call({"wm", "title", "."}), "Brevant - Built with C++ by Halvornix");
  EXPECT_EQ(app.interp->call({"ttk::style", "theme", "use"}), "flatly");
  EXPECT_EQ(app.interp->call({"winfo", "class", "."}), "Brevant");
  // The designed families show through the CJK face.
  for (const char* family : {"Yu Gothic UI", "Segoe UI Variable Display"})
    EXPECT_EQ(app.interp->call({"font", "actual",
                                tk::Word(std::vector<std::string>{family, "9"}), "-family"}),
              "Noto Sans CJK JP");

  // Texts in Japanese, the save mode list and its label.
  EXPECT_EQ(app.folder_text.get(), "未選択");
  EXPECT_EQ(app.file_text.get(), "未選択");
  EXPECT_EQ(cget(app, app.folder_button, "-text"), "フォルダ選択");
  EXPECT_EQ(app.interp->call_list({app.save_mode_combo, "cget", "-values"}),
            (std::vector<std::string>{"高速", "標準", "整理", "圧縮"}));
  EXPECT_EQ(app.save_mode_var.get(), "高速");
  // This check box has no text of its own in Japanese, and the language test expects the same in
  // English.
  EXPECT_EQ(cget(app, app.add_pdf_page_numbers_checkbox, "-text"), "");
  EXPECT_TRUE(app.japanese_button->checked);
  EXPECT_FALSE(app.english_button->checked);
  EXPECT_FALSE(app.run_image.empty());
  EXPECT_EQ(cget(app, app.run_button, "-image"), app.run_image);

  // Toggles at start: only the relative set shows, dependent inputs disabled.
  EXPECT_EQ(state_of(app, app.ppt_slide_bookmarks_checkbox), "disabled");
  EXPECT_EQ(state_of(app, app.collapse_spinbox.widget), "normal");
  for (const std::string* w :
       {&app.page_start_number_spinbox.widget, &app.page_font_size_spinbox.widget,
        &app.page_margin_right_spinbox.widget, &app.page_margin_bottom_spinbox.widget,
        &app.page_font_combo, &app.page_color_combo, &app.page_opacity_spinbox.widget})
    EXPECT_EQ(state_of(app, *w), "disabled") << *w;
  // "grid info" answers with an empty string for a widget that grid does not manage at the moment.
  // That is how these tests tell a shown input from a hidden one, here and in the toggle test.
  EXPECT_NE(app.interp->call({"grid", "info", app.scale_x_spinbox.widget}), "");
  EXPECT_EQ(app.interp->call({"grid", "info", app.base_view_width_spinbox.widget}), "");
  // Start texts of the spin boxes and combo boxes.
  EXPECT_EQ(app.page_start_number_spinbox._qorv_var.get(), "1");
  EXPECT_EQ(app.page_font_size_spinbox._qorv_var.get(), "100");
  EXPECT_EQ(app.page_margin_right_spinbox._qorv_var.get(), "30");
  EXPECT_EQ(app.page_margin_bottom_spinbox._qorv_var.get(), "25");
  EXPECT_EQ(app.page_opacity_spinbox._qorv_var.get(), "0.20");
  EXPECT_EQ(app.scale_x_spinbox._qorv_var.get(), "1.00");
  EXPECT_EQ(app.base_view_width_spinbox._qorv_var.get(), "330");
  EXPECT_EQ(app.base_view_height_spinbox._qorv_var.get(), "210");
  EXPECT_EQ(app.page_font_var.get(), "helv");
  EXPECT_EQ(app.page_color_var.get(), "Red");
  EXPECT_EQ(app.resize_size_var.get(), "A4");
  // DPI status from the start.
  EXPECT_EQ(app.dpi_status_text.get(), format_dpi_status(app.current_dpi).second);
}

TEST_F(OptionsWindow, ScalingHelpersUseTheWindowScale) {
  FileSelectorApp app;
  // The table pins two steps of _px. The fraction of the value is cut first: 12.7 becomes 12, and
  // 12 x 1.5 = 18, where 12.7 x 1.5 would give 19. The product is then rounded with halves going
  // to the even number: 11 x 1.5 = 16.5 gives 16, while 9 x 1.5 = 13.5 gives 14.
  struct Case {
    double scale, value;
    int px;
  } cases[] = {{1.5, 11, 16}, {1.5, 9, 14}, {1.25, 10, 12}, {1.25, 6, 8}, {1.0, 0.9, 0},
               {1.0, 1.9, 1}, {1.5, 12.7, 18}, {1.5, 0, 0}};
  for (const auto& c : cases) {
    // ui_scale is overwritten on a live window, which works because the helpers read it at each
    // call and keep no copy from construction.
    app.ui_scale = c.scale;
    EXPECT_EQ(app._px(c.value), c.px) << c.scale << " " << c.value;
  }
  app.ui_scale = 1.5;
  EXPECT_EQ(app._scale_padding({8, 4}), (std::vector<int>{12, 6}));
  EXPECT_EQ(app._scale_padding({10}), (std::vector<int>{15}));
  // An empty padding list stays empty; it is not filled up with zeros.
  EXPECT_TRUE(app._pad({}).empty());
}

TEST_F(OptionsWindow, RunEndsTheLoopWithTheWindowOpen) {
  FileSelectorApp app;
  show_and(app, [&] { click(app, app.run_button); });
  auto lines = log_messages();
  // show() logs nothing once its loop has ended. The line "Tk event loop ended" is seen only in
  // the tests that go through select_folder_and_file.
  EXPECT_EQ(lines.back(), "Window shown");
  EXPECT_TRUE(app.accepted);
  EXPECT_FALSE(app.retry_requested);
  // The checks below send commands to widgets, which needs a living window, so the test stops here
  // if it is gone.
  ASSERT_TRUE(app.window_exists());
  // Options gave way to the progress panel; inputs locked.
  EXPECT_FALSE(app.interp->widget_exists(app.convert_office_checkbox));
  EXPECT_TRUE(app.interp->widget_exists(app.progress_text));
  EXPECT_EQ(app.interp->call({app.folder_button, "instate", "disabled"}), "1");
  EXPECT_EQ(app.interp->call({app.file_button, "instate", "disabled"}), "1");
  EXPECT_EQ(cget(app, app.run_button, "-cursor"), "");
  // The run button reacts through a binding, and an empty answer means that the binding was
  // removed. A second click during the progress phase therefore starts nothing.
  EXPECT_EQ(app.interp->call({"bind", app.run_button, "<Button-1>"}), "");
  EXPECT_EQ(cget(app, app.options_group, "-cursor"), "watch");
  // Values still readable.
  EXPECT_EQ(app.collapse_level(), 1);
  // The option widgets were destroyed above, so these read-outs must come from the variables
  // behind them. {1, false} is what the start mode "fast" gives.
  EXPECT_EQ(app.save_options(), (SaveOptions{1, false}));
}

TEST_F(OptionsWindow, CloseBoxDestroysTheWindowAndKeepsTheValues) {
  FileSelectorApp app;
  // Both paths are set beforehand so that the checks after the loop can show that closing clears
  // them; left empty, they would prove nothing.
  app.selected_folder = "/data/in";
  app.selected_file = "/data/out.pdf";
  show_and(app, [&] {
    // "invoke" acts like a press by the user: it flips the tick and runs the widget's command,
    // where setting the variable would do only the first.
    app.interp->call({app.add_page_checkbox, "invoke"});
    app.interp->call({app.collapse_spinbox.widget, "set", "4"});
    play_close_box(app);
  });
  EXPECT_FALSE(app.window_exists());
  EXPECT_FALSE(app.selected_folder);
  EXPECT_FALSE(app.selected_file);
  EXPECT_FALSE(app.accepted);
  // The window is destroyed by now, yet the options changed just before closing are still
  // readable: the tick is on and the open level is 4. Only the paths and the acceptance are
  // dropped, not the option values.
  EXPECT_TRUE(app.add_page());
  EXPECT_EQ(app.collapse_level(), 4);
  EXPECT_EQ(app.page_number_options(), PageNumberOptions{});
  EXPECT_EQ(app.scale_x(), 1.0);
  app.mainloop();  // returns at once on a destroyed window
}

TEST_F(OptionsWindow, BringToFrontIsTopmostOnlyAtFirst) {
  FileSelectorApp app;
  tk::Interp& ip = *app.interp;
  // Without a window manager the attribute is not reflected back; watch the
  // requests instead: "-topmost" on, a timer for its end, "-topmost" off
  // once that timer has run. The window is closed as soon as the last
  // request has come.
  std::vector<std::string> requests;
  std::string topmost_timer;
  bool timer_ran_first = false;
  // Tcl hands an execution trace the full command text as its first argument, so a.at(0) is the
  // whole wm request as one string. Requests without "-topmost", such as the protocol query in
  // play_close_box, are passed over.
  std::string on_wm = ip.command([&](const tk::Args& a) {
    if (a.at(0).find("-topmost") == std::string::npos) return;
    requests.push_back(a.at(0));
    if (a.at(0) != "wm attributes . -topmost 0") return;
    // Tcl takes a timer off the "after info" list before it runs the timer's script. If the
    // recorded id is no longer pending when "-topmost 0" is asked for, the request came from that
    // timer or later, not ahead of it.
    auto pending = ip.call_list({"after", "info"});
    timer_ran_first = !topmost_timer.empty() &&
                      std::find(pending.begin(), pending.end(), topmost_timer) == pending.end();
    // An enter trace runs before the command it watches. Closing right here would destroy the
    // window under the wm call that is about to run, so the closing waits until the loop is idle.
    ip.after_idle([&] { play_close_box(app); });
  });
  // The timer asked for right after "-topmost" went on (its delay, its id).
  std::string on_after = ip.command([&](const tk::Args& a) {
    // The first two words of the command tell a timer from other uses: "after 200 ..." gives
    // "after" and "200", while "after idle ..." is refused by the test below.
    auto words = ip.call_list({"lrange", a.at(0), 0, 1});
    // Only the first timer started after "-topmost 1" counts. Before that request the list is
    // empty, and once an id is stored later timers are ignored, so unrelated timers do not get
    // into the expected sequence.
    if (requests.size() == 1 && topmost_timer.empty() && words.size() == 2 && words[1] != "idle") {
      requests.push_back("after " + words[1]);
      // A leave trace gets the command, its return code, its result and the operation. The result,
      // at index 2, is the id of the new timer.
      topmost_timer = a.at(2);
    }
  });
  // Both traces are set after construction, so the constructor's own requests are not recorded. wm
  // is watched on entry because its text is enough; after is watched on leaving because the timer
  // id exists only once the command has returned.
  ip.call({"trace", "add", "execution", "wm", "enter", on_wm});
  ip.call({"trace", "add", "execution", "after", "leave", on_after});
  // show() comes back only when its loop ends, and here only the close box ends it. The deadline
  // is therefore given a way to close the window as well.
  tktest::Deadline deadline(ip, "the end of -topmost", [&] { play_close_box(app); });
  app.show();
  // The order matters as much as the contents: on, a 200 ms timer, off. Any further "-topmost"
  // request before the window closes would lengthen the list and fail the test.
  EXPECT_EQ(requests, (std::vector<std::string>{"wm attributes . -topmost 1", "after 200",
                                                "wm attributes . -topmost 0"}));
  EXPECT_TRUE(timer_ran_first);
  EXPECT_FALSE(app.window_exists());
}

TEST_F(OptionsWindow, FlagButtonsFollowPointerAndLanguage) {
  FileSelectorApp app;
  // show() is not called in this test, so the window is fitted and the pending work done by hand
  // before pointer events are sent to its widgets.
  app._fit_window_to_screen();
  app.interp->update();
  FlagButton& jp = *app.japanese_button;
  FlagButton& gb = *app.english_button;
  auto shown = [&](FlagButton& b) { return cget(app, b.widget, "-image"); };
  EXPECT_EQ(cget(app, gb.widget, "-cursor"), "hand2");
  EXPECT_EQ(cget(app, gb.widget, "-bg"), PANEL_BG);
  // The steps run in sequence on the English flag alone, and each starts from the state the last
  // one left. The click checks it and so unchecks the Japanese flag. A checked flag stays
  // "checked" on leaving, while an unchecked one changes between "hover" and "normal".
  struct Step {
    const char* event;
    std::string gb_state, jp_state, language;
  } steps[] = {
      {"<Enter>", "hover", "checked", "ja"},
      {"<Leave>", "normal", "checked", "ja"},
      {"<Enter>", "hover", "checked", "ja"},
      {"<Button-1>", "checked", "normal", "en"},
      {"<Leave>", "checked", "normal", "en"},
  };
  for (const auto& s : steps) {
    click(app, gb.widget, s.event);
    app.interp->update();
    EXPECT_EQ(gb.state(), s.gb_state) << s.event;
    EXPECT_EQ(jp.state(), s.jp_state) << s.event;
    EXPECT_EQ(app.language, s.language);
    // The picture on the widget has to be the one stored for the current state, so a state change
    // that forgets to update the label is caught here.
    EXPECT_EQ(shown(gb), gb.images.at(gb.state()));
    EXPECT_EQ(shown(jp), jp.images.at(jp.state()));
  }
  // Each state's picture is made once and reused.
  std::string hover_picture = gb.images.at("hover");
  click(app, gb.widget, "<Enter>");
  // Entering a checked flag does not change its state, but the entry is remembered: when the check
  // is taken away with the pointer still inside, the flag goes to "hover" and not to "normal".
  gb.set_checked(false);
  EXPECT_EQ(gb.state(), "hover");
  EXPECT_EQ(shown(gb), hover_picture);
  // A flag button made without a background is white.
  FlagButton plain(*app.interp, ".plainflag", "xx", nullptr);
  EXPECT_EQ(plain.bg_color, "#ffffff");
  EXPECT_EQ(plain.state(), "normal");
  // Built without a scale argument, the flag is expected at the size for scale 1.0, whatever
  // ui_scale the window has.
  EXPECT_EQ(app.interp->call_int({"image", "width", plain.image}), _scaled_pixel(44, 1.0));
}

TEST_F(OptionsWindow, TogglesChangeStatesNeverValues) {
  FileSelectorApp app;
  auto& ip = *app.interp;
  // Office conversion enables the slide bookmarks; off again keeps the tick.
  ip.call({app.convert_office_checkbox, "invoke"});
  EXPECT_EQ(state_of(app, app.ppt_slide_bookmarks_checkbox), "normal");
  ip.call({app.ppt_slide_bookmarks_checkbox, "invoke"});
  ip.call({app.convert_office_checkbox, "invoke"});
  EXPECT_EQ(state_of(app, app.ppt_slide_bookmarks_checkbox), "disabled");
  // The tick outlives the disabled state. Code that uses the slide bookmark option therefore can't
  // take a true value to mean that Office conversion is on.
  EXPECT_TRUE(app.ppt_slide_bookmarks());
  EXPECT_FALSE(app.convert_office());

  // Page numbers: spin boxes editable, combo boxes pick-only.
  ip.call({app.add_pdf_page_numbers_checkbox, "invoke"});
  for (const std::string* w :
       {&app.page_start_number_spinbox.widget, &app.page_font_size_spinbox.widget,
        &app.page_margin_right_spinbox.widget, &app.page_margin_bottom_spinbox.widget,
        &app.page_opacity_spinbox.widget})
    EXPECT_EQ(state_of(app, *w), "normal");
  // Combo boxes go to "readonly" and not to "normal", which would let the user type a value that
  // is not in the list.
  EXPECT_EQ(state_of(app, app.page_font_combo), "readonly");
  EXPECT_EQ(state_of(app, app.page_color_combo), "readonly");
  ip.call({app.page_font_size_spinbox.widget, "set", "55"});
  ip.call({app.add_pdf_page_numbers_checkbox, "invoke"});
  EXPECT_EQ(state_of(app, app.page_color_combo), "disabled");
  // The size set while page numbers were on is still read as 55 after they are switched off, so
  // disabling an input neither resets nor hides its value.
  EXPECT_EQ(app.page_number_options().font_size, 55);

  // Expand all disables the open level, whose value still reads out.
  ip.call({app.collapse_spinbox.widget, "set", "3"});
  ip.call({app.expand_all_checkbox, "invoke"});
  EXPECT_EQ(state_of(app, app.collapse_spinbox.widget), "disabled");
  EXPECT_TRUE(app.expand_all());
  EXPECT_EQ(app.collapse_level(), 3);
  ip.call({app.expand_all_checkbox, "invoke"});
  EXPECT_EQ(state_of(app, app.collapse_spinbox.widget), "normal");

  // Absolute mode shows the base view set in the same cells.
  auto cell = [&](const std::string& w) {
    auto info = ip.call_list({"grid", "info", w});
    std::string row, col;
    // "grid info" gives a flat list of names and values, so it is walked in steps of two. The
    // bound i + 1 < size keeps the value in range and skips the loop for a hidden widget, whose
    // cell then reads as ",".
    for (size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i] == "-row") row = info[i + 1];
      if (info[i] == "-column") col = info[i + 1];
    }
    return row + "," + col;
  };
  // Taken before the switch, because the position is gone once the widget is removed from the
  // grid.
  std::string ratio_cell = cell(app.scale_x_spinbox.widget);
  ip.call({app.scale_x_spinbox.widget, "set", "1.25"});
  ip.call({app.absolute_scale_radio, "invoke"});
  EXPECT_EQ(ip.call({"grid", "info", app.scale_x_spinbox.widget}), "");
  EXPECT_EQ(ip.call({"grid", "info", app.horizontal_scale_label}), "");
  // Both sets share cells, so one has to be taken out before the other goes in, or they would lie
  // on top of each other.
  EXPECT_EQ(cell(app.base_view_width_spinbox.widget), ratio_cell);
  EXPECT_EQ(cell(app.base_view_height_label), "1,2");
  ip.call({app.relative_scale_radio, "invoke"});
  EXPECT_EQ(cell(app.scale_x_spinbox.widget), ratio_cell);
  EXPECT_EQ(ip.call({"grid", "info", app.base_view_width_spinbox.widget}), "");
  // The ratio went through hidden and shown again with its text unchanged.
  EXPECT_EQ(app.scale_x_spinbox._qorv_var.get(), "1.25");
  // Size choice stays usable with resizing off.
  EXPECT_EQ(state_of(app, app.resize_size_combo), "readonly");
}

TEST_F(OptionsWindow, SpinboxRepairsItsTextOnFocusOut) {
  FileSelectorApp app;
  auto& ip = *app.interp;
  // The digits are full-width characters, as a Japanese input method types them. The repair has to
  // read them as numbers, and then turns 2.5 into the whole number 2 in plain digits.
  ip.call({app.collapse_spinbox.widget, "set", "２.５"});
  // What the toolkit sends when the focus leaves (moved by the keyboard in
  // the keyboard tests).
  ip.call({"event", "generate", app.collapse_spinbox.widget, "<FocusOut>"});
  EXPECT_EQ(app.collapse_spinbox._qorv_var.get(), "2");
  // Read-out normalises text that never lost the focus.
  ip.call({app.page_opacity_spinbox.widget, "set", "0.333"});
  // Reading the options also writes the repaired text back, as the next check shows: 0.333 becomes
  // 0.33 in the box itself. A read-out is thus not free of side effects.
  EXPECT_DOUBLE_EQ(app.page_number_options().fill_opacity, 0.33);
  EXPECT_EQ(app.page_opacity_spinbox._qorv_var.get(), "0.33");
}

// Every text the window shows, for comparing across language switches.
std::vector<std::string> all_texts(FileSelectorApp& app) {
  std::vector<std::string> out{app.interp->call({"wm", "title", "."})};
  // This list is kept by hand, so a new label or check box is covered by the language test only
  // once it is added here. Section titles are picked up from section_labels below without that.
  std::vector<std::string> widgets{app.title_label, app.notice_label, app.license_notice_label,
                                   app.folder_button, app.file_button,
                                   app.add_page_checkbox, app.keep_pdf_extension_checkbox,
                                   app.convert_office_checkbox, app.ppt_slide_bookmarks_checkbox,
                                   app.resize_pdf_checkbox, app.save_mode_label,
                                   app.tebrix_format_checkbox, app.add_pdf_page_numbers_checkbox,
                                   app.page_start_number_label, app.page_font_size_label,
                                   app.page_margin_right_label, app.page_margin_bottom_label,
                                   app.page_font_label, app.page_color_label,
                                   app.page_opacity_label, app.relative_scale_radio,
                                   app.absolute_scale_radio, app.horizontal_scale_label,
                                   app.vertical_scale_label, app.base_view_width_label,
                                   app.base_view_height_label, app.expand_all_checkbox,
                                   app.bookmark_open_level_label};
  for (const auto& [attr, w] : app.section_labels) widgets.push_back(w);
  for (const auto& w : widgets) out.push_back(cget(app, w, "-text"));
  out.push_back(app.folder_text.get());
  out.push_back(app.file_text.get());
  out.push_back(app.save_mode_var.get());
  for (const auto& v : app.interp->call_list({app.save_mode_combo, "cget", "-values"}))
    out.push_back(v);
  // The order of the entries is fixed, so two results can be compared as whole lists, and a text
  // that moved to another widget counts as a difference.
  return out;
}

TEST_F(OptionsWindow, LanguageSwitchAndBackRestoresEveryText) {
  FileSelectorApp app;
  app.selected_file = "/out/一つ.pdf";
  // The path was set directly and not by a dialog, so the shown text is brought up to date by hand
  // before the first snapshot is taken.
  app._apply_language();
  // Setting a combo box by command does not send <<ComboboxSelected>>; Tk sends it only for a pick
  // from the list. The event is generated next so that the window's handler runs as it would for a
  // user.
  app.interp->call({app.save_mode_combo, "set", "圧縮"});
  app.interp->call({"event", "generate", app.save_mode_combo, "<<ComboboxSelected>>"});
  app.interp->call({app.resize_size_combo, "set", "B5"});
  auto japanese = all_texts(app);
  app._set_language("en");
  auto english = all_texts(app);
  EXPECT_NE(english, japanese);
  // The pick is carried across by its key and not by its label: "圧縮" stands for "compress", which
  // reads "Compress" in English.
  EXPECT_EQ(app.save_mode_var.get(), "Compress");
  EXPECT_EQ(app.folder_text.get(), "Not selected");
  // Only the "not selected" text is translated. A chosen path is shown as it is in both languages.
  EXPECT_EQ(app.file_text.get(), "/out/一つ.pdf");
  EXPECT_EQ(cget(app, app.section_labels.at("scale_section_label"), "-text"),
            "Bookmark view adjust");
  EXPECT_EQ(cget(app, app.add_pdf_page_numbers_checkbox, "-text"), "");
  auto [summary, licence] = app._notice_parts();
  EXPECT_EQ(licence.rfind("Note: This app uses", 0), 0u);
  EXPECT_EQ(summary.find("\nNote"), std::string::npos);
  // Two line breaks and none at the end make exactly three lines. A break at the end would show as
  // an empty line under the summary.
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 2);
  EXPECT_NE(summary.back(), '\n');
  app._set_language("en");  // the same flag again changes nothing
  EXPECT_EQ(all_texts(app), english);
  app._set_language("ja");
  EXPECT_EQ(all_texts(app), japanese);
  EXPECT_EQ(app.resize_size(), "B5");
  EXPECT_EQ(app.save_options(), (SaveOptions{4, true}));
  EXPECT_EQ(app.save_mode_key, "compress");
  // An unknown text key throws and does not give an empty string, so a misspelt key is noticed at
  // once.
  EXPECT_THROW(app._text("no_such_key"), KeyError);
}

TEST_F(OptionsWindow, SaveModeByLabelOfTheCurrentLanguage) {
  FileSelectorApp app;
  struct Case {
    const char* language;
    const char* label;
    SaveOptions options;
    const char* key;
  } cases[] = {{"en", "Compress", {4, true}, "compress"},
               {"ja", "整理", {3, false}, "cleanup"},
               {"ja", "標準", {2, false}, "standard"},
               {"ja", "", {1, false}, "fast"},
               {"en", "圧縮", {1, false}, "fast"}};  // a label of the other language
  for (const auto& c : cases) {
    // The language is set directly, without _set_language, so the combo box is not relabelled.
    // That makes it possible to pair a language with a label it does not know, which falls back to
    // "fast" and {1, false}.
    app.language = c.language;
    app.save_mode_var.set(c.label);
    EXPECT_EQ(app.save_options(), c.options) << c.label;
    // Checked after save_options(), as the key has to agree with the options just read, including
    // in the fallback cases.
    EXPECT_EQ(app.save_mode_key, c.key);
  }
  // Without a pick a switch shows the other language's "fast".
  FileSelectorApp fresh;
  fresh._set_language("en");
  EXPECT_EQ(fresh.save_mode_var.get(), "Fast");
}

TEST_F(OptionsWindow, WrapLengthsFollowTheContentWidth) {
  FileSelectorApp app;
  auto wrap = [&](const std::string& w) { return app.interp->call_int({w, "cget", "-wraplength"}); };
  // Fixes the scale so that the pixel figures below do not depend on the DPI of the test display.
  app.ui_scale = 1.0;
  // At a width of 880 the notice wraps at 880 - 122 = 758, the licence text at 880 - 208 = 672,
  // and the folder and file labels at 880 - 278 = 602.
  app._sync_dynamic_wraplengths(880);
  EXPECT_EQ(wrap(app.notice_label), 758);
  EXPECT_EQ(wrap(app.license_notice_label), 672);
  EXPECT_EQ(wrap(app.folder_label), 602);
  EXPECT_EQ(wrap(app.file_label), 602);
  // At 200 the same subtraction would leave 78 for the notice and less than nothing for the folder
  // label, so both stop at the lower limit of 300.
  app._sync_dynamic_wraplengths(200);
  EXPECT_EQ(wrap(app.notice_label), 300);
  EXPECT_EQ(wrap(app.folder_label), 300);
  app._sync_notice_wraplength(300);
  EXPECT_EQ(wrap(app.notice_label), 300);
  // Called on its own, this takes the width of the notice area and not of the whole content: 700 -
  // 78 = 622. The call with 300 before it would give 222 and is held at 300.
  app._sync_notice_wraplength(700);
  EXPECT_EQ(wrap(app.notice_label), 622);
  // Not laid out yet: the content width is taken as 880.
  app._sync_dynamic_wraplengths();
  // The last width given was 200, which had put the labels at 300. Getting 602 shows that the
  // default of 880 is used and not the earlier width.
  EXPECT_EQ(wrap(app.file_label), 602);
}

TEST_F(OptionsWindow, DialogsThroughReplaceableFunctions) {
  FileSelectorApp app;
  std::vector<FolderDialogRequest> folder_asks;
  std::vector<SaveDialogRequest> save_asks;
  std::string folder_answer = "/data/検査", save_answer = "/data/out.pdf";
  // The setter returns the function it replaces, which is kept to be put back at the end. The new
  // one refers to local variables of this test, so it must not stay installed after the test
  // returns.
  auto old_dir = set_ask_directory([&](tk::Interp&, const FolderDialogRequest& r) {
    folder_asks.push_back(r);
    return folder_answer;
  });
  auto old_save = set_ask_save_file([&](tk::Interp&, const SaveDialogRequest& r) {
    save_asks.push_back(r);
    return save_answer;
  });
  app.interp->call({app.folder_button, "invoke"});
  app.interp->call({app.file_button, "invoke"});
  EXPECT_EQ(app.selected_folder, folder_answer);
  EXPECT_EQ(app.folder_text.get(), folder_answer);
  EXPECT_EQ(app.selected_file, save_answer);
  EXPECT_EQ(app.file_text.get(), save_answer);
  // Cancelled dialogs keep the earlier choice.
  folder_answer = save_answer = "";
  app._set_language("en");
  // Called directly this time. An empty answer stands for a cancelled dialog, and the switch to
  // English beforehand lets the second request show the other title.
  app.select_folder();
  app.select_save_file();
  EXPECT_EQ(app.selected_folder, "/data/検査");
  EXPECT_EQ(app.file_text.get(), "/data/out.pdf");
  ASSERT_EQ(folder_asks.size(), 2u);
  EXPECT_EQ(folder_asks[0].title, "フォルダを選択してください");
  EXPECT_EQ(folder_asks[1].title, "Select folder");
  for (const auto& r : folder_asks) {
    EXPECT_EQ(r.initialdir, app.default_folder);
    EXPECT_EQ(r.parent, ".");
  }
  ASSERT_EQ(save_asks.size(), 2u);
  EXPECT_EQ(save_asks[0].title, "出力PDFを指定してください");
  EXPECT_EQ(save_asks[1].filetype_name, "PDF files");
  for (const auto& r : save_asks) {
    EXPECT_EQ(r.initialdir, app.default_folder);
    EXPECT_EQ(r.initialfile, "one_pdf_with_bookmarks.pdf");
    EXPECT_EQ(r.defaultextension, ".pdf");
    EXPECT_EQ(r.filetype_pattern, "*.pdf");
  }
  // The replaceable functions are shared by the whole program, so without this step later tests
  // would call lambdas whose captured variables no longer exist.
  set_ask_directory(old_dir);
  set_ask_save_file(old_save);
}

TEST_F(OptionsWindow, TkSaveDialogAppendsTheExtension) {
  test::TempDir docs;
  FileSelectorApp app;
  auto& ip = *app.interp;
  app.default_folder = docs.str();
  // The dialog is modal: once it is up, a name is typed and Save pressed.
  const std::string ent = ".__tk_filedialog.contents.f2.ent";
  // Has to be set up before select_save_file(), which does not return while the dialog is open.
  // The last function destroys the dialog, so that the blocked call can end if the wait is given
  // up.
  tktest::when(
      ip, "the save dialog", [&] { return ip.widget_exists(ent); },
      [&] {
        // The entry already holds the suggested file name, so it is emptied first; otherwise the
        // typed name would be joined to it.
        ip.call({ent, "delete", 0, "end"});
        ip.call({ent, "insert", 0, "result"});
        ip.call({".__tk_filedialog.contents.f2.ok", "invoke"});
      },
      [&] { ip.call({"destroy", ".__tk_filedialog"}); });
  app.select_save_file();
  // "result" was typed without an ending, and the default extension ".pdf" is added by the dialog.
  EXPECT_EQ(app.selected_file, docs.str() + "/result.pdf");
}

TEST_F(OptionsWindow, TkFolderDialogGivesTheFolder) {
  test::TempDir docs;
  // The name has both Japanese characters and a space, so a path that was split as a Tcl list on
  // its way back would not match.
  std::filesystem::create_directories(docs.path() / "検査 2024");
  FileSelectorApp app;
  auto& ip = *app.interp;
  app.default_folder = docs.str();
  const std::string dialog = ".__tk_choosedir";
  const std::string ent = dialog + ".contents.f2.ent";
  std::string title;
  tktest::when(
      ip, "the folder dialog", [&] { return ip.widget_exists(ent); },
      [&] {
        // Read while the dialog is up, as its title can't be asked for after the second press has
        // closed it.
        title = ip.call({"wm", "title", dialog});
        ip.call({ent, "delete", 0, "end"});
        ip.call({ent, "insert", 0, docs.str() + "/検査 2024"});
        // The first press enters the folder, the second one chooses it.
        ip.call({dialog + ".contents.f2.ok", "invoke"});
        ip.call({dialog + ".contents.f2.ok", "invoke"});
      },
      [&] { ip.call({"destroy", dialog}); });
  app.select_folder();
  EXPECT_EQ(title, "フォルダを選択してください");
  EXPECT_EQ(app.selected_folder, docs.str() + "/検査 2024");
  EXPECT_EQ(app.folder_text.get(), docs.str() + "/検査 2024");
}

TEST_F(OptionsWindow, HandOverOfDefaults) {
  // The given function gets the window before the event loop starts. It can set fields at once,
  // but a click has to wait in a timer until the loop runs.
  SelectionResult r = select_folder_and_file([](FileSelectorApp& app) {
    app.selected_folder = "/in";
    app.selected_file = "/out.pdf";
    app.interp->after(0, [&app] { click(app, app.run_button); });
  });
  EXPECT_EQ(r.folder_path, "/in");
  EXPECT_EQ(r.output_file_path, "/out.pdf");
  EXPECT_FALSE(r.add_page);
  EXPECT_FALSE(r.convert_office);
  EXPECT_FALSE(r.ppt_slide_bookmarks);
  EXPECT_FALSE(r.resize_pdf);
  // The size is handed over even with resizing off, so resize_pdf is what decides whether it
  // applies.
  EXPECT_EQ(r.resize_size, "A4");
  EXPECT_EQ(r.save_options, (SaveOptions{1, false}));
  EXPECT_FALSE(r.tebrix_format);
  EXPECT_FALSE(r.keep_pdf_extension);
  EXPECT_FALSE(r.add_pdf_page_numbers);
  PageNumberOptions pn = r.page_number_options;
  EXPECT_EQ(pn, PageNumberOptions{});
  EXPECT_EQ(pn.fill[0], 1);
  EXPECT_DOUBLE_EQ(pn.fill_opacity, 0.2);
  EXPECT_EQ(r.scale_x, 1.0);
  EXPECT_EQ(r.scale_y, 1.0);
  EXPECT_TRUE(r.scale_enabled);
  EXPECT_EQ(r.base_view_width_mm, 330);
  EXPECT_EQ(r.base_view_height_mm, 210);
  EXPECT_FALSE(r.expand_all);
  EXPECT_EQ(r.collapse_level, 1);
  ASSERT_TRUE(r.progress_ui);
  // After Run the result carries the window itself, still open, so that the caller can go on to
  // show progress in it.
  EXPECT_TRUE(r.progress_ui->window_exists());
  auto lines = log_messages();
  // At least five lines are due: the start, the DPI line, the line for the loaded UI, "Window
  // shown" and the end of the loop. An intro icon line may come on top, so the last two are
  // counted from the end.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "select_folder_and_file started");
  EXPECT_EQ(lines[lines.size() - 2], "Window shown");
  EXPECT_EQ(lines.back(), "Tk event loop ended");
}

TEST_F(OptionsWindow, HandOverAfterEveryOptionChangedThroughItsWidget) {
  SelectionResult r = select_folder_and_file([](FileSelectorApp& app) {
    app.interp->after(0, [&app] {
      auto& ip = *app.interp;
      // The order matters for the first two: the slide bookmark box is disabled until Office
      // conversion is on, and "invoke" does nothing on a disabled widget.
      for (const std::string* w :
           {&app.convert_office_checkbox, &app.ppt_slide_bookmarks_checkbox,
            &app.resize_pdf_checkbox, &app.add_page_checkbox, &app.keep_pdf_extension_checkbox,
            &app.expand_all_checkbox, &app.tebrix_format_checkbox,
            &app.add_pdf_page_numbers_checkbox, &app.absolute_scale_radio})
        ip.call({*w, "invoke"});
      auto pick = [&](const std::string& combo, const char* value) {
        ip.call({combo, "set", value});
        ip.call({"event", "generate", combo, "<<ComboboxSelected>>"});
      };
      pick(app.resize_size_combo, "B4");
      pick(app.save_mode_combo, "整理");
      pick(app.page_font_combo, "tiro");
      pick(app.page_color_combo, "Blue");
      auto type = [&](Spinbox& s, const char* text) { ip.call({s.widget, "set", text}); };
      // Several of these texts are out of range or not in final form on purpose. The focus never
      // leaves the boxes, so any repair has to happen when the values are read for the hand-over.
      type(app.page_start_number_spinbox, "12000");
      type(app.page_font_size_spinbox, "3.5");
      type(app.page_margin_right_spinbox, "-5");
      type(app.page_margin_bottom_spinbox, "40");
      type(app.page_opacity_spinbox, "0.333");
      type(app.scale_x_spinbox, "1.5");
      type(app.base_view_width_spinbox, "500");
      type(app.base_view_height_spinbox, "300");
      type(app.collapse_spinbox, "0");
      app.selected_folder = "/in";  // as the dialogs would set them
      app.selected_file = "/out.pdf";
      click(app, app.run_button);
    });
  });
  EXPECT_TRUE(r.add_page);
  EXPECT_TRUE(r.convert_office);
  EXPECT_TRUE(r.ppt_slide_bookmarks);
  EXPECT_TRUE(r.resize_pdf);
  EXPECT_EQ(r.resize_size, "B4");
  EXPECT_EQ(r.save_options, (SaveOptions{3, false}));
  EXPECT_TRUE(r.tebrix_format);
  EXPECT_TRUE(r.keep_pdf_extension);
  EXPECT_TRUE(r.add_pdf_page_numbers);
  const PageNumberOptions& pn = r.page_number_options;
  // The typed values come out repaired: 12000 is lowered to the limit of 9999, 3.5 becomes the
  // whole number 4, and -5 is raised to 0. The 40 is within range and passes unchanged.
  EXPECT_EQ(pn.start_number, 9999);
  EXPECT_EQ(pn.font_size, 4);
  EXPECT_EQ(pn.margin_right, 0);
  EXPECT_EQ(pn.margin_bottom, 40);
  EXPECT_EQ(pn.fontname, "tiro");
  // The colour name arrives as red, green and blue parts from 0 to 1, so "Blue" has 0 first and 1
  // last.
  EXPECT_EQ(pn.fill[0], 0);
  EXPECT_EQ(pn.fill[2], 1);
  EXPECT_DOUBLE_EQ(pn.fill_opacity, 0.33);
  EXPECT_EQ(r.scale_x, 1.0);  // absolute mode: the ratios are not read
  EXPECT_EQ(r.scale_y, 1.0);
  // In absolute mode the base view is taken from its boxes; in relative mode the hand-over has the
  // fixed 330 whatever was typed, as the close box test shows.
  EXPECT_EQ(r.base_view_width_mm, 500);
  EXPECT_EQ(r.base_view_height_mm, 300);
  EXPECT_TRUE(r.expand_all);
  EXPECT_EQ(r.collapse_level, 1);
  EXPECT_EQ(r.progress_ui->scale_x_spinbox._qorv_var.get(), "1.5");  // hidden set untouched
}

TEST_F(OptionsWindow, CloseBoxHandsOverNoPaths) {
  SelectionResult r = select_folder_and_file([](FileSelectorApp& app) {
    app.selected_folder = "/in";
    app.selected_file = "/out.pdf";
    app.interp->after(0, [&app] {
      app.interp->call({app.relative_scale_radio, "invoke"});
      app.interp->call({app.scale_y_spinbox.widget, "set", "0.9"});
      // This input is hidden in relative mode. The value is set so that the check on the fixed 330
      // below can tell whether it was read by mistake.
      app.interp->call({app.base_view_width_spinbox.widget, "set", "500"});
      play_close_box(app);
    });
  });
  EXPECT_FALSE(r.folder_path);
  EXPECT_FALSE(r.output_file_path);
  EXPECT_EQ(r.scale_y, 0.9);
  EXPECT_EQ(r.base_view_width_mm, 330);  // relative mode: fixed base view
  // The window object is still handed over after closing, so a caller must ask window_exists() and
  // can't go by the pointer alone.
  EXPECT_FALSE(r.progress_ui->window_exists());
  EXPECT_EQ(log_messages().back(), "Tk event loop ended");
}

TEST_F(OptionsWindow, RunWithoutOutputFile) {
  SelectionResult r = select_folder_and_file([](FileSelectorApp& app) {
    app.selected_folder = "/in";
    app.interp->after(0, [&app] { click(app, app.run_button); });
  });
  EXPECT_EQ(r.folder_path, "/in");
  // Run is accepted without an output file and nothing is filled in for it, so the caller has to
  // deal with an empty path.
  EXPECT_FALSE(r.output_file_path);
  EXPECT_TRUE(r.progress_ui->window_exists());
}

}  // namespace

namespace {

// Points the resource search at two folders in the test's own temporary directory. Neither exists
// at first, so a test sees only the icons it puts there itself.
class IntroIcon : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The order of the pair is the order of the search: a file under "prog" wins over one under
    // "mod", which the stretched icon test relies on.
    set_resource_roots_for_tests(std::make_pair(tmp_ / "prog", tmp_ / "mod"));
  }
  void TearDown() override {
    // The roots are global to the program. They are reset before the base class cleans up, so that
    // later tests search the normal places again.
    set_resource_roots_for_tests(std::nullopt);
    WindowTest::TearDown();
  }
  // Matches only the start of a message, because the rest may hold a path or an error text from Tk
  // that differs between systems.
  bool logged(const std::string& prefix) {
    for (const auto& l : log_messages())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(IntroIcon, MissingIconGivesTheTextBadge) {
  FileSelectorApp app;
  EXPECT_FALSE(app.intro_icon_image);
  EXPECT_TRUE(logged("Intro icon not found: smallicon_v2.png"));
  EXPECT_EQ(cget(app, app.intro_icon_label, "-text"), "PDF");
  EXPECT_EQ(cget(app, app.intro_icon_label, "-bg"), RUN_BUTTON_FILL);
  EXPECT_EQ(cget(app, app.intro_icon_label, "-width"), "4");
  EXPECT_EQ(cget(app, app.intro_icon_label, "-height"), "2");
  auto info = app.interp->call_list({"grid", "info", app.notice_label});
  // The value follows its name in the flat list, hence the + 1. The notice text stays in column 1,
  // so the badge takes the icon's place without moving the rest.
  EXPECT_EQ(info[std::find(info.begin(), info.end(), "-column") - info.begin() + 1], "1");
}

TEST_F(IntroIcon, UnreadableIconIsLoggedAndAWideOneIsStretchedSquare) {
  std::filesystem::create_directories(tmp_ / "mod/assets/icons");
  // The file is found by its name but can't be decoded, which leads to a different log line than a
  // missing file and to the same fallback without a picture.
  test::write_file(tmp_ / "mod/assets/icons/smallicon_v2.png", "not a picture");
  {
    FileSelectorApp app;
    EXPECT_FALSE(app.intro_icon_image);
    EXPECT_TRUE(logged("Intro icon load failed: " + (tmp_ / "mod/assets/icons/smallicon_v2.png") + ": "));
    EXPECT_FALSE(logged("Intro icon not found"));
  }
  // A 30 x 10 picture, directly in the program folder, wins and becomes 62 x 62.
  std::filesystem::create_directories(tmp_ / "prog");
  {
    // A separate interpreter draws and writes the test picture, so it is on disk before the window
    // under test looks for its icon in its constructor.
    auto ip = tk::Interp::create_with_tk();
    ip->call({"image", "create", "photo", "wide", "-width", 30, "-height", 10});
    ip->call({"wide", "put", "#ff0000", "-to", 0, 0, 30, 10});
    ip->call({"wide", "write", tmp_ / "prog/smallicon_v2.png", "-format", "png"});
  }
  FileSelectorApp app;
  ASSERT_TRUE(app.intro_icon_image);
  // Both sides come out at 62 although the source is 30 wide and 10 high: the picture is stretched
  // to a square and its proportions are not kept.
  EXPECT_EQ(app.interp->call_int({"image", "width", *app.intro_icon_image}), 62);
  EXPECT_EQ(app.interp->call_int({"image", "height", *app.intro_icon_image}), 62);
  EXPECT_EQ(cget(app, app.intro_icon_label, "-image"), *app.intro_icon_image);
}

}  // namespace

namespace {

TEST_F(OptionsWindow, RunPictureRedrawnOnEveryEntryAndLanguage) {
  FileSelectorApp app;
  app._fit_window_to_screen();
  app.interp->update();
  auto shown = [&] { return cget(app, app.run_button, "-image"); };
  // Image names are compared here, not pixels. A redraw makes an image with a new name, so a
  // changed name proves that the picture was drawn again.
  std::string first = app.run_image;
  click(app, app.run_button, "<Enter>");
  app.interp->update();
  std::string hover = app.run_hover_image;
  EXPECT_EQ(shown(), hover);
  click(app, app.run_button, "<Leave>");
  app.interp->update();
  EXPECT_EQ(shown(), app.run_image);
  EXPECT_NE(app.run_image, first);  // a new picture each time
  click(app, app.run_button, "<Enter>");
  app.interp->update();
  EXPECT_NE(app.run_hover_image, hover);
  EXPECT_EQ(app.interp->call_int({"image", "width", shown()}), _scaled_pixel(74, app.ui_scale));
  // Replaced pictures are released; only the shown ones remain.
  auto images = app.interp->call_list({"image", "names"});
  // Tk keeps a named image until it is deleted. Without the release, each pass of the pointer over
  // the button would leave another picture in memory.
  EXPECT_EQ(std::count(images.begin(), images.end(), first), 0);
  EXPECT_EQ(std::count(images.begin(), images.end(), hover), 0);
  // A language switch draws the normal picture anew.
  std::string before = app.run_image;
  app._set_language("en");
  EXPECT_NE(app.run_image, before);
  EXPECT_EQ(shown(), app.run_image);
}

}  // namespace

namespace {

TEST_F(OptionsWindow, EveryBandGetsTheWidthItAsksForInBothLanguages) {
  FileSelectorApp app;
  for (const char* language : {"ja", "en"}) {
    app._set_language(language);
    // Fitted again after each switch, because the texts differ in length between the languages and
    // so do the widths asked for.
    app._fit_window_to_screen();
    app.interp->update();
    for (const auto& [attr, title] : app.section_labels) {
      // The band is the frame around a section title, so it is found as the title's parent and
      // needs no list of its own.
      std::string band = app.interp->call({"winfo", "parent", title});
      // "reqwidth" is what the band's contents need and "width" is what it got after layout. If it
      // got less, its contents would be cut off.
      EXPECT_GE(app.interp->call_int({"winfo", "width", band}),
                app.interp->call_int({"winfo", "reqwidth", band}))
          << language << " " << attr;
    }
  }
}

}  // namespace
