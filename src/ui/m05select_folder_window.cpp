// The options window: construction, layout, bands, spin boxes, pictures and
// the life cycle of one selection.
#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ui/m05select_folder.h"
#include "ui/m05select_folder_words.h"
#include "ui/tk/flatly_theme.h"

namespace brevant {
namespace {

// Turns a number into the text a spin box shows. The integer form drops the fraction towards zero,
// so 2.9 gives "2"; the other form rounds to two decimals, so 0.05 gives "0.05" and 1.0 gives
// "1.00". snprintf is held to the buffer's size, so a huge value is cut short rather than written
// past the end.
std::string number_text(double v, bool integer) {
  char buf[64];
  if (integer)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::trunc(v)));
  else
    std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// "~" expanded: $HOME, else the account's home folder; without its
// trailing slashes, so that "/Documents" joins cleanly.
std::string home_folder() {
  // The account record is consulted only when HOME is not set at all; a HOME that is set but empty
  // is taken as it stands.
  const char* home = std::getenv("HOME");
  std::string h;
  if (home) {
    h = home;
  } else if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    h = pw->pw_dir;
  }
  while (!h.empty() && h.back() == '/') h.pop_back();
  // "/home/u//" comes back as "/home/u", and "/" as an empty string, so joining "/Documents" gives
  // "/Documents" and not "//Documents". With neither source available the result is empty too.
  return h;
}

}  // namespace

// ---- intro icon ------------------------------------------------------------------

std::optional<std::string> make_intro_icon_image(tk::Interp& ip, double ui_scale) {
  // Each failure here is logged and answered with nullopt instead of an exception, so a missing or
  // damaged picture does not stop the window: _build_window() then puts a text label in its place.
  auto path = find_resource_path("smallicon_v2.png");
  if (!path) {
    debug_log("Intro icon not found: smallicon_v2.png");
    return std::nullopt;
  }
  try {
    RgbaImage img = read_png_image(*path);
    // 62 is a little less than the 64 given to the label that holds the picture, which leaves a
    // thin margin around it.
    int size = _scaled_pixel(62, ui_scale);
    RgbaImage small = resize_lanczos(img, size, size);
    return photo_from_image(ip.raw(), small);
  } catch (const ImageFileError& e) {
    debug_log("Intro icon load failed: " + *path + ": " + e.what());
  } catch (const tk::TclError& e) {
    debug_log("Intro icon load failed: " + *path + ": " + e.what());
  }
  return std::nullopt;
}

// ---- FlagButton ---------------------------------------------------------------------

FlagButton::FlagButton(tk::Interp& ip_, const std::string& widget_, std::string flag_,
                       std::function<void()> command_, double ui_scale_,
                       std::vector<std::pair<std::string, std::string>> options)
    : ip(ip_), widget(widget_), bg_color("#ffffff"), flag(std::move(flag_)),
      command(std::move(command_)), ui_scale(ui_scale_) {
  // The whole Tk command is collected as a word list first, because the number of options depends
  // on the caller.
  std::vector<tk::Word> words{"label", widget, "-bd", 0, "-cursor", "hand2"};
  for (const auto& [k, v] : options) {
    // The background is held back under all three spellings and added once after the loop. draw()
    // sets it again with every picture, so it has to live in bg_color; if it is given twice, the
    // last one wins.
    if (k == "bg" || k == "-bg" || k == "-background") {
      bg_color = v;
      continue;
    }
    // Option names work with or without the leading dash: "padx" and "-padx" both reach Tk as
    // "-padx".
    words.emplace_back(k[0] == '-' ? k : "-" + k);
    words.emplace_back(v);
  }
  words.emplace_back("-bg");
  words.emplace_back(bg_color);
  ip.call(words);
  // The three handlers capture this object's address, so a FlagButton must not be moved or copied
  // while its widget lives. The window holds both of its flags through unique_ptr for that reason.
  ip.bind(widget, "<Button-1>", [this](const tk::Event&) { _click(); });
  ip.bind(widget, "<Enter>", [this](const tk::Event&) { _enter(); });
  ip.bind(widget, "<Leave>", [this](const tk::Event&) { _leave(); });
  // The label has no picture until this first draw.
  draw();
}

// Changes the mark and redraws, but does not run the command, so code can set a flag's state
// without setting off what a click would do.
void FlagButton::set_checked(bool c) {
  checked = c;
  draw();
}

// Picks the picture's key. Checked is tested before hover, so a chosen flag looks the same with
// the pointer on it; hover is still recorded, and shows at once if the flag is unchecked while the
// pointer is there.
std::string FlagButton::state() const {
  if (checked) return "checked";
  if (hover) return "hover";
  return "normal";
}

// Shows the picture for the current state. Each state's picture is made the first time it is
// needed and then kept in the map, so moving the pointer in and out does not build new Tk images;
// there are at most three per button.
void FlagButton::draw() {
  std::string s = state();
  auto it = images.find(s);
  if (it == images.end()) it = images.emplace(s, make_flag_image(ip.raw(), flag, s, ui_scale)).first;
  ip.call({widget, "configure", "-bg", bg_color, "-image", it->second});
  image = it->second;
}

void FlagButton::_click() {
  if (command) command();
}
void FlagButton::_enter() {
  hover = true;
  draw();
}
void FlagButton::_leave() {
  hover = false;
  draw();
}

// ---- construction ------------------------------------------------------------------

FileSelectorApp::FileSelectorApp() {
  // The library paths are set up once per process, before the first interpreter is created below.
  // If the setup throws, call_once leaves the flag unset and the next window tries again.
  static std::once_flag module_setup;
  std::call_once(module_setup, [] { configure_tcl_tk_paths(); });

  default_folder = home_folder() + "/Documents";
  selected_folder.reset();
  selected_file.reset();
  retry_requested = false;
  language = "ja";
  // Each colour is red, green and blue from 0 to 1. The names fill the page number colour list,
  // whose start value "Red" has to be one of them.
  color_choices = {{"Red", {1, 0, 0}}, {"Blue", {0, 0, 1}}, {"Black", {0, 0, 0}}};

  interp = tk::Interp::create_with_tk("brevant");
  tk::Interp& ip = *interp;
  // One measurement gives the status, the toolkit's scaling (and with it the
  // fonts) and every size of the window: 96, 120, 144 and 192 DPI give
  // exactly 1.0, 1.25, 1.5 and 2.0.
  current_dpi = use_window_dpi(ip, window);
  // Tk's scaling is pixels per point with 72 points to the inch, so 96 DPI gives 1.3333 and 144
  // DPI gives 2.0.
  tk_scaling = current_dpi / 72.0;
  // The cast comes before the division so that the fraction survives: 120 DPI must give 1.25, not
  // 1.
  ui_scale = static_cast<double>(current_dpi) / WINDOWS_BASELINE_DPI;
  // The theme goes in before _build_window(), which lays its own style settings on top of it.
  tk::use_flatly_theme(ip, ui_scale);
  _dpi_status_after_id.reset();

  char line[256];
  std::snprintf(line, sizeof line,
                "Tk DPI scaling initialized: tk_scaling=%.4f, ui_scale=%.4f, dpi=%d, screen=%sx%s",
                tk_scaling, ui_scale, current_dpi,
                ip.call({"winfo", "screenwidth", window}).c_str(),
                ip.call({"winfo", "screenheight", window}).c_str());
  debug_log(line);

  ip.call({"wm", "title", window, _text("window_title")});
  // A provisional size: show() fits the window to the screen and to its content before the event
  // loop starts.
  ip.call({"wm", "geometry", window,
           std::to_string(_px(WINDOW_WIDTH)) + "x" + std::to_string(_px(WINDOW_HEIGHT))});
  ip.call({"wm", "minsize", window, _px(MIN_WINDOW_WIDTH), _px(MIN_WINDOW_HEIGHT)});
  ip.call({window, "configure", "-background", APP_BG});
  // Without this handler Tk would simply destroy the window on its close button, and the folder
  // and file chosen so far would stay set. Going through cancel() clears them first.
  ip.call({"wm", "protocol", window, "WM_DELETE_WINDOW", ip.command([this] { cancel(); })});

  // The order matters. The labels and toggles are created without text, so they must exist before
  // _apply_language() runs. Tk runs a widget's -command when the user operates it, not when its
  // variable gets a start value, so the four toggle methods are called once by hand.
  _build_window();
  _apply_language();
  toggle_scale_mode();
  toggle_collapse_spinbox();
  toggle_page_number_options();
  toggle_office_options();
  // Fills in the status straight away instead of waiting for the first resize event.
  _update_dpi_status();
  // Bound with add so that handlers already on the window stay in place. A binding on a toplevel
  // also receives its children's events, so one resize can call this many times; the scheduling
  // below folds such a burst into one update.
  ip.bind(window, "<Configure>", [this](const tk::Event&) { _schedule_dpi_status_update(); },
          /*add=*/true);
  debug_log(std::string(TOOLKIT_NAME) + " UI loaded successfully");
}

FileSelectorApp::~FileSelectorApp() = default;

// ---- scaling and DPI status ----------------------------------------------------------

int FileSelectorApp::_px(double value) const {
  // The fraction is dropped before scaling, so a design size of 7.9 counts as 7 at every scale.
  return _scaled_pixel(static_cast<int>(std::trunc(value)), ui_scale);
}

// Scales a list of design sizes and keeps its order, as Tk needs: four values are left, top,
// right, bottom for a ttk padding, and two values for -padx or -pady are the space before and
// after.
std::vector<int> FileSelectorApp::_pad(std::initializer_list<double> values) const {
  std::vector<int> out;
  for (double v : values) out.push_back(_px(v));
  return out;
}

// Does the same for a list held in a vector, which is how _band() receives its outer margins.
std::vector<int> FileSelectorApp::_scale_padding(const std::vector<double>& value) const {
  std::vector<int> out;
  for (double v : value) out.push_back(_px(v));
  return out;
}

std::pair<int, std::string> FileSelectorApp::_format_dpi_status() {
  // A measurement of zero or less is raised to 1 before it is formatted.
  return format_dpi_status(std::max(1, get_window_dpi(*interp, window)));
}

void FileSelectorApp::_schedule_dpi_status_update() {
  // A pending update covers this event too. The timer is not restarted, so the update comes 120 ms
  // after the first event of a burst, and an event after that starts a new wait.
  if (_dpi_status_after_id) return;
  try {
    _dpi_status_after_id = interp->after(120, [this] { _update_dpi_status(); });
  } catch (const tk::TclError&) {
    // If the timer could not be set, the id is left empty so that the next event can try again; a
    // stale id would block all later updates.
    _dpi_status_after_id.reset();
  }
}

void FileSelectorApp::_update_dpi_status() {
  // Cleared before anything that can return or fail, so a new update can be scheduled whatever
  // happens below.
  _dpi_status_after_id.reset();
  // Until _build_window() has made the variable there is nothing to write to.
  if (!dpi_status_text) return;
  try {
    auto [dpi, text] = _format_dpi_status();
    // The status follows the window to a screen with another DPI, but ui_scale and tk_scaling are
    // not touched here, so the widgets keep the sizes they were built with.
    current_dpi = dpi;
    dpi_status_text.set(text);
  } catch (const tk::TclError&) {
  }
}

// ---- layout --------------------------------------------------------------------------

void FileSelectorApp::_build_window() {
  tk::Interp& ip = *interp;
  // Puts "ttk::style configure" in front of the given words, so each call below is a style name
  // followed by its options.
  auto style = [&](std::initializer_list<tk::Word> w) {
    std::vector<tk::Word> words{"ttk::style", "configure"};
    words.insert(words.end(), w);
    ip.call(words);
  };
  // A dotted ttk style takes what it does not set itself from the part after the dot:
  // "Panel.TFrame" changes the background and gets the rest from "TFrame".
  style({"Qorv.TFrame", "-background", APP_BG});
  style({"Panel.TFrame", "-background", PANEL_BG});
  style({"Band.TFrame", "-background", BAND_BG});
  style({"Notice.TLabel", "-background", PANEL_BG, "-foreground", SECTION_TEXT_COLOR, "-font",
         font("Yu Gothic UI", 9, "bold")});
  style({"License.TLabel", "-background", PANEL_BG, "-foreground", MUTED_TEXT_COLOR});
  style({"LicensePanel.TFrame", "-background", SUBTLE_BG});
  style({"LicenseInner.TFrame", "-background", PANEL_BG});
  style({"Path.TLabel", "-background", PANEL_BG, "-foreground", TEXT_COLOR, "-borderwidth", 1,
         "-relief", "solid", "-padding", _px(7)});
  style({"Field.TLabel", "-background", BAND_BG, "-foreground", TEXT_COLOR, "-font",
         font("Yu Gothic UI", 10)});
  style({"Section.TLabel", "-background", BAND_BG, "-foreground", SECTION_TEXT_COLOR, "-font",
         font("Yu Gothic UI", 11, "bold")});
  // The toggles and radio buttons sit on the bands.
  style({"primary.Roundtoggle.TCheckbutton", "-background", BAND_BG});
  style({"primary.TRadiobutton", "-background", BAND_BG});

  // Tk widget paths are nested by name, so every path below is built by adding to its parent's
  // path, and the parent has to be created first.
  root_frame = ".root";
  ip.call({"ttk::frame", root_frame, "-style", "Qorv.TFrame", "-padding", ints(_pad({10, 8, 10, 8}))});
  // Hangs the content from the top centre at a fixed width. place does not pass the content's size
  // up to the window, so the window will not grow by itself; _fit_window_to_screen() measures this
  // frame and sets the height.
  ip.call({"place", root_frame, "-relx", 0.5, "-y", 0, "-anchor", "n", "-width",
           _px(CONTENT_MAX_WIDTH)});

  // Header: title centred between a balance frame and the flags.
  std::string header = root_frame + ".header";
  ip.call({"frame", header, "-bg", PANEL_BG, "-height", _px(38)});
  ip.call({"pack", "propagate", header, 0});
  ip.call({"pack", header, "-fill", "x", "-pady", ints(_pad({0, 6}))});
  // The two outer columns have the same minimum width and the middle one takes the rest. With a
  // column for the flags alone, the title would sit left of the window's centre.
  ip.call({"grid", "columnconfigure", header, 0, "-minsize", _px(96)});
  ip.call({"grid", "columnconfigure", header, 1, "-weight", 1});
  ip.call({"grid", "columnconfigure", header, 2, "-minsize", _px(96)});
  std::string balance = header + ".balance";
  ip.call({"frame", balance, "-bg", PANEL_BG, "-width", _px(96)});
  ip.call({"grid", balance, "-row", 0, "-column", 0, "-sticky", "nsew"});
  title_label = header + ".title";
  ip.call({"label", title_label, "-bg", PANEL_BG, "-fg", TEXT_COLOR, "-font",
           font("Segoe UI Variable Display", 22, "bold"), "-anchor", "center"});
  ip.call({"grid", title_label, "-row", 0, "-column", 1, "-sticky", "nsew"});
  std::string flag_holder = header + ".flags";
  ip.call({"frame", flag_holder, "-bg", PANEL_BG, "-width", _px(96)});
  ip.call({"grid", flag_holder, "-row", 0, "-column", 2, "-sticky", "nsew"});
  japanese_button = std::make_unique<FlagButton>(
      ip, flag_holder + ".jp", "jp", [this] { _set_language("ja"); }, ui_scale,
      std::vector<std::pair<std::string, std::string>>{{"bg", PANEL_BG}});
  english_button = std::make_unique<FlagButton>(
      ip, flag_holder + ".gb", "gb", [this] { _set_language("en"); }, ui_scale,
      std::vector<std::pair<std::string, std::string>>{{"bg", PANEL_BG}});
  // Packing to the right fills from the edge inwards: the English flag is packed first and takes
  // the edge, and the Japanese flag ends up on its left.
  ip.call({"pack", english_button->widget, "-side", "right", "-padx", ints(_pad({6, 0}))});
  ip.call({"pack", japanese_button->widget, "-side", "right", "-padx", ints(_pad({6, 0}))});

  // Notice row.
  std::string intro_panel = root_frame + ".intro";
  ip.call({"ttk::frame", intro_panel, "-style", "Panel.TFrame", "-padding", ints(_pad({8, 4}))});
  ip.call({"pack", intro_panel, "-fill", "x", "-pady", ints(_pad({0, 4}))});
  notice_panel = intro_panel + ".notice";
  ip.call({"frame", notice_panel, "-bg", PANEL_BG});
  ip.call({"pack", notice_panel, "-fill", "x", "-expand", 1});
  ip.call({"grid", "columnconfigure", notice_panel, 0, "-minsize", _px(70)});
  ip.call({"grid", "columnconfigure", notice_panel, 1, "-weight", 1});
  ip.call({"grid", "rowconfigure", notice_panel, 0, "-weight", 1});
  intro_icon_image = make_intro_icon_image(ip, ui_scale);
  intro_icon_label = notice_panel + ".icon";
  // Both branches create the same widget path, so the grid call after them serves either. The
  // sizes differ because Tk counts a label's width and height in pixels when it shows an image,
  // but in characters and lines when it shows text: 64 by 64 pixels against 4 characters by 2
  // lines.
  if (intro_icon_image) {
    ip.call({"label", intro_icon_label, "-image", *intro_icon_image, "-bg", PANEL_BG, "-bd", 0,
             "-width", _px(64), "-height", _px(64)});
  } else {
    ip.call({"label", intro_icon_label, "-text", "PDF", "-bg", RUN_BUTTON_FILL, "-fg", PANEL_BG,
             "-bd", 0, "-font", font("Segoe UI Variable Display", 16, "bold"), "-width", 4,
             "-height", 2});
  }
  ip.call({"grid", intro_icon_label, "-row", 0, "-column", 0, "-sticky", "w", "-padx",
           ints(_pad({0, 8}))});
  notice_label = notice_panel + ".text";
  // This wrap length is a starting value; the <Configure> handler below passes on the panel's real
  // width whenever it changes.
  ip.call({"ttk::label", notice_label, "-style", "Notice.TLabel", "-wraplength", _px(630),
           "-justify", "left"});
  ip.call({"grid", notice_label, "-row", 0, "-column", 1, "-sticky", "ew"});
  ip.bind(notice_panel, "<Configure>",
          [this](const tk::Event& e) { _sync_notice_wraplength(e.width); });

  // Folder, output and run row.
  top_panel = root_frame + ".top";
  ip.call({"frame", top_panel, "-bg", PANEL_BG, "-padx", _px(10), "-pady", _px(8)});
  ip.call({"pack", top_panel, "-fill", "x", "-pady", ints(_pad({0, 4}))});
  // The path column takes all spare width, so the buttons on either side keep their natural size.
  ip.call({"grid", "columnconfigure", top_panel, 1, "-weight", 1});
  folder_button = top_panel + ".folder";
  ip.call({"ttk::button", folder_button, "-style", tk::kOutlineButtonStyle, "-command",
           ip.command([this] { select_folder(); })});
  ip.call({"grid", folder_button, "-row", 0, "-column", 0, "-sticky", "ew", "-padx",
           ints(_pad({0, 10})), "-pady", _px(2)});
  // The variable is made before the label because the label is given its name. From then on,
  // writing to folder_text changes what the label shows; file_text works the same way.
  folder_text = tk::Var(ip, "");
  folder_label = top_panel + ".folderpath";
  ip.call({"ttk::label", folder_label, "-style", "Path.TLabel", "-textvariable",
           folder_text.name(), "-wraplength", _px(560)});
  ip.call({"grid", folder_label, "-row", 0, "-column", 1, "-sticky", "ew", "-pady", _px(2)});
  file_button = top_panel + ".file";
  ip.call({"ttk::button", file_button, "-style", tk::kOutlineButtonStyle, "-command",
           ip.command([this] { select_save_file(); })});
  ip.call({"grid", file_button, "-row", 1, "-column", 0, "-sticky", "ew", "-padx",
           ints(_pad({0, 10})), "-pady", _px(2)});
  file_text = tk::Var(ip, "");
  file_label = top_panel + ".filepath";
  ip.call({"ttk::label", file_label, "-style", "Path.TLabel", "-textvariable", file_text.name(),
           "-wraplength", _px(560)});
  ip.call({"grid", file_label, "-row", 1, "-column", 1, "-sticky", "ew", "-pady", _px(2)});
  run_button = top_panel + ".run";
  // The run button is a plain label showing a picture, so it has no -command: its click and hover
  // come from bind_run_button(), and its first picture from _draw_run_button() at the end of this
  // method.
  ip.call({"label", run_button, "-bd", 0, "-bg", PANEL_BG, "-cursor", "hand2"});
  ip.call({"grid", run_button, "-row", 0, "-column", 2, "-rowspan", 2, "-sticky", "ns", "-padx",
           ints(_pad({12, 0}))});
  bind_run_button(false);

  // Options group with its five bands.
  options_group = root_frame + ".options";
  ip.call({"ttk::frame", options_group, "-style", "Qorv.TFrame"});
  ip.call({"pack", options_group, "-fill", "x"});
  ip.call({"grid", "columnconfigure", options_group, 0, "-weight", 1});
  // The right column keeps at least this width and does not stretch; extra space goes to the left
  // column.
  ip.call({"grid", "columnconfigure", options_group, 1, "-weight", 0, "-minsize", _px(430)});
  // The general band must be built first. It creates add_page_var, keep_pdf_extension_var and
  // tebrix_format_var, which the bookmark and asp bands attach to their own checkboxes.
  _build_general_options();
  _build_bookmark_options();
  _build_page_number_options();
  _build_scale_options();
  _build_asp_options();

  // Licence strip with the DPI status.
  license_notice_panel = root_frame + ".license";
  ip.call({"ttk::frame", license_notice_panel, "-style", "LicensePanel.TFrame", "-padding",
           ints(_pad({6, 5, 6, 5}))});
  ip.call({"pack", license_notice_panel, "-fill", "x"});
  std::string inner = license_notice_panel + ".inner";
  ip.call({"ttk::frame", inner, "-style", "LicenseInner.TFrame"});
  ip.call({"pack", inner, "-fill", "both", "-expand", 1});
  ip.call({"grid", "columnconfigure", inner, 0, "-weight", 1});
  ip.call({"grid", "columnconfigure", inner, 1, "-minsize", _px(120)});
  ip.call({"grid", "rowconfigure", inner, 0, "-weight", 1});
  license_notice_label = inner + ".note";
  ip.call({"ttk::label", license_notice_label, "-style", "License.TLabel", "-wraplength", _px(720),
           "-justify", "left"});
  ip.call({"grid", license_notice_label, "-row", 0, "-column", 0, "-sticky", "ew"});
  // From here on _update_dpi_status() has a variable to write to, and the label follows it.
  dpi_status_text = tk::Var(ip, "");
  dpi_status_label = inner + ".dpi";
  ip.call({"label", dpi_status_label, "-textvariable", dpi_status_text.name(), "-bg", PANEL_BG,
           "-fg", STATUS_TEXT_COLOR, "-font", font("Yu Gothic UI", 8), "-anchor", "se", "-padx",
           _px(8), "-pady", _px(2)});
  ip.call({"grid", dpi_status_label, "-row", 0, "-column", 1, "-sticky", "se"});

  _draw_run_button(false);
}

// Sets what a click on the run button does: finish() for a first run, retry() after that mode is
// asked for. These binds do not use add, so each replaces the earlier handler for its event, and
// one click cannot run both.
void FileSelectorApp::bind_run_button(bool retry_mode) {
  tk::Interp& ip = *interp;
  ip.call({run_button, "configure", "-cursor", "hand2"});
  if (retry_mode)
    ip.bind(run_button, "<Button-1>", [this](const tk::Event&) { retry(); });
  else
    ip.bind(run_button, "<Button-1>", [this](const tk::Event&) { finish(); });
  ip.bind(run_button, "<Enter>", [this](const tk::Event&) { _draw_run_button(true); });
  ip.bind(run_button, "<Leave>", [this](const tk::Event&) { _draw_run_button(false); });
  run_click_binding_ = retry_mode ? "retry" : "finish";
}

// Creates one titled panel, puts it in the grid of its holder and returns its path. The title
// takes row 0, so a band's own widgets normally start at row 1. An empty parent means
// options_group; the margins are design sizes and are scaled here.
std::string FileSelectorApp::_band(int row, const std::string& title_attr,
                                   const std::string& parent, int column, int columnspan,
                                   std::vector<double> padx, std::vector<double> pady) {
  tk::Interp& ip = *interp;
  std::string holder = parent.empty() ? options_group : parent;
  std::string band = ip.child_name(holder, "band");
  ip.call({"ttk::frame", band, "-style", "Band.TFrame", "-padding", ints(_pad({8, 7}))});
  ip.call({"grid", band, "-row", row, "-column", column, "-columnspan", columnspan, "-sticky",
           "nsew", "-padx", ints(_scale_padding(padx)), "-pady", ints(_scale_padding(pady))});
  ip.call({"grid", "columnconfigure", band, 0, "-weight", 1});
  std::string title = band + ".title";
  ip.call({"ttk::label", title, "-style", "Section.TLabel"});
  // The wide span keeps a long title from stretching column 0 alone. Bands that put controls
  // beside the title cut the span back to one column.
  ip.call({"grid", title, "-row", 0, "-column", 0, "-sticky", "w", "-columnspan", 8, "-pady",
           ints(_pad({0, 4}))});
  // The title has no text yet; it is filed under its key so that other code can find the label
  // again.
  section_labels[title_attr] = title;
  return band;
}

// ---- bands ----------------------------------------------------------------------------

void FileSelectorApp::_build_general_options() {
  tk::Interp& ip = *interp;
  add_page_var = tk::Var(ip, "0");
  convert_office_var = tk::Var(ip, "0");
  ppt_slide_bookmarks_var = tk::Var(ip, "0");
  resize_pdf_var = tk::Var(ip, "0");
  tebrix_format_var = tk::Var(ip, "0");
  keep_pdf_extension_var = tk::Var(ip, "0");
  // The key is the mode itself, while save_mode_var holds the wording shown in the list. Keeping
  // them apart means the mode does not depend on the language of the label.
  save_mode_key = "fast";
  save_mode_var = tk::Var(ip, "");
  resize_size_var = tk::Var(ip, "A4");

  std::string band = _band(0, "general_section_label", "", 0, 1, {0, 4}, {0, 4});
  ip.call({"grid", "columnconfigure", band, 0, "-weight", 1});
  ip.call({"grid", "columnconfigure", band, 1, "-weight", 0});

  convert_office_checkbox = band + ".office";
  ip.call({"ttk::checkbutton", convert_office_checkbox, "-style", tk::kRoundToggleStyle,
           "-variable", convert_office_var.name(), "-command",
           ip.command([this] { toggle_office_options(); })});
  ip.call({"grid", convert_office_checkbox, "-row", 1, "-column", 0, "-sticky", "w", "-pady",
           _px(3)});
  ppt_slide_bookmarks_checkbox = band + ".slides";
  ip.call({"ttk::checkbutton", ppt_slide_bookmarks_checkbox, "-style", tk::kRoundToggleStyle,
           "-variable", ppt_slide_bookmarks_var.name()});
  // The left padding indents this toggle under the Office one, marking it as a sub-option.
  ip.call({"grid", ppt_slide_bookmarks_checkbox, "-row", 2, "-column", 0, "-sticky", "w", "-padx",
           ints(_pad({66, 0})), "-pady", _px(3)});
  // The toggle and its paper size share a frame of their own, so they sit side by side in a single
  // grid cell and do not affect the width of column 1.
  std::string resize_row = band + ".resize";
  ip.call({"ttk::frame", resize_row, "-style", "Band.TFrame"});
  ip.call({"grid", resize_row, "-row", 3, "-column", 0, "-sticky", "w", "-pady", _px(3)});
  resize_pdf_checkbox = resize_row + ".check";
  ip.call({"ttk::checkbutton", resize_pdf_checkbox, "-style", tk::kRoundToggleStyle, "-variable",
           resize_pdf_var.name()});
  ip.call({"pack", resize_pdf_checkbox, "-side", "left"});
  save_mode_label = band + ".savelabel";
  ip.call({"ttk::label", save_mode_label, "-style", "Field.TLabel"});
  ip.call({"grid", save_mode_label, "-row", 1, "-column", 1, "-sticky", "e", "-padx",
           ints(_pad({12, 8})), "-pady", _px(3)});
  save_mode_combo = band + ".savemode";
  ip.call({"ttk::combobox", save_mode_combo, "-textvariable", save_mode_var.name(), "-width", 8,
           "-state", "readonly"});
  ip.call({"grid", save_mode_combo, "-row", 2, "-column", 1, "-sticky", "e", "-pady", _px(3)});
  // A pick keeps save_mode_key in step with the label shown.
  ip.bind(save_mode_combo, "<<ComboboxSelected>>", [this](const tk::Event&) {
    save_mode_key = _save_mode_key_for_label(save_mode_var.get());
  });
  resize_size_combo = resize_row + ".size";
  // The read-only state limits the choice to the listed sizes, so the start value "A4" has to be
  // one of them.
  ip.call({"ttk::combobox", resize_size_combo, "-textvariable", resize_size_var.name(), "-values",
           tk::Word(std::vector<std::string>{"A3", "A4", "A5", "B4", "B5"}), "-width", 8,
           "-state", "readonly"});
  ip.call({"pack", resize_size_combo, "-side", "left", "-padx", ints(_pad({12, 0}))});
}

void FileSelectorApp::_build_bookmark_options(const std::string& parent) {
  tk::Interp& ip = *interp;
  expand_all_var = tk::Var(ip, "0");
  // Sits in row 0 beside the general band. That band has a margin of 4 on its right and this one 4
  // on its left, which makes a gap of 8 between them.
  std::string band = _band(0, "bookmark_section_label", parent, 1, 1, {4, 0}, {0, 4});
  ip.call({"grid", "columnconfigure", band, 0, "-weight", 1});
  add_page_checkbox = band + ".addpage";
  ip.call({"ttk::checkbutton", add_page_checkbox, "-style", tk::kRoundToggleStyle, "-variable",
           add_page_var.name()});
  ip.call({"grid", add_page_checkbox, "-row", 1, "-column", 0, "-columnspan", 3, "-sticky", "w",
           "-pady", _px(3)});
  keep_pdf_extension_checkbox = band + ".keeppdf";
  ip.call({"ttk::checkbutton", keep_pdf_extension_checkbox, "-style", tk::kRoundToggleStyle,
           "-variable", keep_pdf_extension_var.name()});
  ip.call({"grid", keep_pdf_extension_checkbox, "-row", 3, "-column", 0, "-columnspan", 3,
           "-sticky", "w", "-pady", _px(3)});
  expand_all_checkbox = band + ".expand";
  ip.call({"ttk::checkbutton", expand_all_checkbox, "-style", tk::kRoundToggleStyle, "-variable",
           expand_all_var.name(), "-command", ip.command([this] { toggle_collapse_spinbox(); })});
  ip.call({"grid", expand_all_checkbox, "-row", 2, "-column", 0, "-sticky", "w", "-pady", _px(3)});
  bookmark_open_level_label = band + ".levellabel";
  ip.call({"ttk::label", bookmark_open_level_label, "-style", "Field.TLabel"});
  ip.call({"grid", bookmark_open_level_label, "-row", 2, "-column", 1, "-sticky", "e", "-padx",
           ints(_pad({16, 8})), "-pady", _px(3)});
  // Whole levels from 1 to 10, starting at 1; the toggle in the same row calls
  // toggle_collapse_spinbox() on each click.
  collapse_spinbox = _make_spinbox(band, 1, 10, 1, 1, /*integer=*/true);
  ip.call({"grid", collapse_spinbox.widget, "-row", 2, "-column", 2, "-sticky", "w", "-pady",
           _px(3)});
}

void FileSelectorApp::_build_asp_options() {
  tk::Interp& ip = *interp;
  // Shares row 2 with the scale band: that one takes column 0, this one column 1.
  std::string band = _band(2, "asp_section_label", "", 1, 1, {4, 0}, {0, 4});
  tebrix_format_checkbox = band + ".tebrix";
  ip.call({"ttk::checkbutton", tebrix_format_checkbox, "-style", tk::kRoundToggleStyle,
           "-variable", tebrix_format_var.name()});
  ip.call({"grid", tebrix_format_checkbox, "-row", 1, "-column", 0, "-sticky", "w", "-pady",
           _px(3)});
}

void FileSelectorApp::_build_page_number_options() {
  tk::Interp& ip = *interp;
  add_pdf_page_numbers_var = tk::Var(ip, "0");
  page_font_var = tk::Var(ip, "helv");
  page_color_var = tk::Var(ip, "Red");
  // This band spans both columns of the options group, so its side margins are zero.
  std::string band = _band(1, "page_number_section_label", "", 0, 2, {0, 0}, {0, 4});
  // The enable toggle goes into row 0, column 1, next to the title, so the title must give up the
  // columns _band() let it span.
  ip.call({"grid", "configure", section_labels["page_number_section_label"], "-columnspan", 1});
  // The eight columns form four pairs of label and field. The odd ones, with the fields, share the
  // spare width, and the even ones stay as wide as their labels; this also undoes the weight
  // _band() gave column 0.
  for (int c = 0; c < 8; ++c)
    ip.call({"grid", "columnconfigure", band, c, "-weight", c % 2 == 1 ? 1 : 0});

  add_pdf_page_numbers_checkbox = band + ".enable";
  ip.call({"ttk::checkbutton", add_pdf_page_numbers_checkbox, "-style", tk::kRoundToggleStyle,
           "-variable", add_pdf_page_numbers_var.name(), "-command",
           ip.command([this] { toggle_page_number_options(); })});
  ip.call({"grid", add_pdf_page_numbers_checkbox, "-row", 0, "-column", 1, "-sticky", "w",
           "-padx", ints(_pad({12, 0})), "-pady", ints(_pad({0, 8}))});

  // The table points at the window's own members, so the loop below fills them in place. The last
  // four numbers are the lowest value, the highest, the step and the start.
  struct Pair {
    std::string* label;
    Spinbox* spin;
    const char* name;
    double lo, hi, step, start;
  };
  Pair pairs[] = {
      {&page_start_number_label, &page_start_number_spinbox, "start", 1, 9999, 1, 1},
      {&page_font_size_label, &page_font_size_spinbox, "size", 1, 300, 1, 100},
      {&page_margin_right_label, &page_margin_right_spinbox, "right", 0, 1000, 1, 30},
      {&page_margin_bottom_label, &page_margin_bottom_spinbox, "bottom", 0, 1000, 1, 25},
  };
  for (auto& p : pairs) {
    *p.label = band + "." + p.name + "label";
    ip.call({"ttk::label", *p.label, "-style", "Field.TLabel"});
    *p.spin = _make_spinbox(band, p.lo, p.hi, p.step, p.start, /*integer=*/true);
  }
  // Pair i takes columns 2i and 2i + 1: the right margin, with i = 2, has its label in column 4
  // and its field in column 5.
  for (int i = 0; i < 4; ++i) {
    ip.call({"grid", *pairs[i].label, "-row", 1, "-column", 2 * i, "-sticky", "e", "-padx",
             ints(_pad({0, 6})), "-pady", _px(3)});
    ip.call({"grid", pairs[i].spin->widget, "-row", 1, "-column", 2 * i + 1, "-sticky", "w",
             "-pady", _px(3)});
  }

  page_font_label = band + ".fontlabel";
  ip.call({"ttk::label", page_font_label, "-style", "Field.TLabel"});
  ip.call({"grid", page_font_label, "-row", 2, "-column", 0, "-sticky", "e", "-padx",
           ints(_pad({0, 6})), "-pady", _px(3)});
  page_font_combo = band + ".font";
  ip.call({"ttk::combobox", page_font_combo, "-textvariable", page_font_var.name(), "-values",
           tk::Word(std::vector<std::string>{"helv", "cour", "tiro"}), "-width", 8, "-state",
           "readonly"});
  ip.call({"grid", page_font_combo, "-row", 2, "-column", 1, "-sticky", "w", "-pady", _px(3)});
  page_color_label = band + ".colorlabel";
  ip.call({"ttk::label", page_color_label, "-style", "Field.TLabel"});
  ip.call({"grid", page_color_label, "-row", 2, "-column", 2, "-sticky", "e", "-padx",
           ints(_pad({0, 6})), "-pady", _px(3)});
  page_color_combo = band + ".color";
  // The list is read from color_choices, so a colour added in the constructor appears here without
  // further changes.
  std::vector<std::string> colour_names;
  for (const auto& [name, rgb] : color_choices) colour_names.push_back(name);
  ip.call({"ttk::combobox", page_color_combo, "-textvariable", page_color_var.name(), "-values",
           tk::Word(colour_names), "-width", 8, "-state", "readonly"});
  ip.call({"grid", page_color_combo, "-row", 2, "-column", 3, "-sticky", "w", "-pady", _px(3)});
  page_opacity_label = band + ".opacitylabel";
  ip.call({"ttk::label", page_opacity_label, "-style", "Field.TLabel"});
  ip.call({"grid", page_opacity_label, "-row", 2, "-column", 4, "-sticky", "e", "-padx",
           ints(_pad({0, 6})), "-pady", _px(3)});
  // Runs from 0.05 to 1.0 in steps of 0.05 and starts out showing "0.20". Zero is left out of the
  // range.
  page_opacity_spinbox = _make_spinbox(band, 0.05, 1.0, 0.05, 0.2, /*integer=*/false);
  ip.call({"grid", page_opacity_spinbox.widget, "-row", 2, "-column", 5, "-sticky", "w", "-pady",
           _px(3)});
}

void FileSelectorApp::_build_scale_options(const std::string& parent) {
  tk::Interp& ip = *interp;
  scale_mode_var = tk::Var(ip, "relative");
  std::string band = _band(2, "scale_section_label", parent, 0, 1, {0, 4}, {0, 4});
  // The two mode buttons go into row 0 beside the title, so its span is cut to one column here as
  // well.
  ip.call({"grid", "configure", section_labels["scale_section_label"], "-columnspan", 1});
  ip.call({"grid", "columnconfigure", band, 1, "-weight", 1});
  ip.call({"grid", "columnconfigure", band, 3, "-weight", 1});

  // One Tcl command serves both radio buttons. Tk sets the shared variable before it runs the
  // command, so toggle_scale_mode() can read the new mode from scale_mode_var.
  std::string toggle = ip.command([this] { toggle_scale_mode(); });
  relative_scale_radio = band + ".relative";
  ip.call({"ttk::radiobutton", relative_scale_radio, "-style", tk::kPrimaryRadioStyle,
           "-variable", scale_mode_var.name(), "-value", "relative", "-command", toggle});
  absolute_scale_radio = band + ".absolute";
  ip.call({"ttk::radiobutton", absolute_scale_radio, "-style", tk::kPrimaryRadioStyle,
           "-variable", scale_mode_var.name(), "-value", "absolute", "-command", toggle});
  horizontal_scale_label = band + ".hlabel";
  ip.call({"ttk::label", horizontal_scale_label, "-style", "Field.TLabel"});
  vertical_scale_label = band + ".vlabel";
  ip.call({"ttk::label", vertical_scale_label, "-style", "Field.TLabel"});
  base_view_width_label = band + ".wlabel";
  ip.call({"ttk::label", base_view_width_label, "-style", "Field.TLabel"});
  base_view_height_label = band + ".htlabel";
  ip.call({"ttk::label", base_view_height_label, "-style", "Field.TLabel"});
  // The first two boxes hold factors from 0.1 to 2.0, the next two whole sizes from 100 to 1000.
  // All four exist whichever mode is chosen, so each pair keeps its values when the mode changes.
  scale_x_spinbox = _make_spinbox(band, 0.1, 2.0, 0.05, 1.0, /*integer=*/false);
  scale_y_spinbox = _make_spinbox(band, 0.1, 2.0, 0.05, 1.0, /*integer=*/false);
  base_view_width_spinbox = _make_spinbox(band, 100, 1000, 10, 330, /*integer=*/true);
  base_view_height_spinbox = _make_spinbox(band, 100, 1000, 10, 210, /*integer=*/true);

  ip.call({"grid", relative_scale_radio, "-row", 0, "-column", 1, "-sticky", "w", "-padx",
           ints(_pad({18, 0})), "-pady", ints(_pad({0, 8}))});
  ip.call({"grid", absolute_scale_radio, "-row", 0, "-column", 2, "-sticky", "w", "-padx",
           ints(_pad({12, 0})), "-pady", ints(_pad({0, 8}))});
  // Puts two label and field pairs into row 1. Both calls below use the same four cells, so the
  // two sets must not be shown together; the constructor runs toggle_scale_mode() right after the
  // build.
  auto place_set = [&](const std::string& l1, const std::string& s1, const std::string& l2,
                       const std::string& s2) {
    ip.call({"grid", l1, "-row", 1, "-column", 0, "-sticky", "e", "-padx", ints(_pad({0, 8})),
             "-pady", _px(2)});
    ip.call({"grid", s1, "-row", 1, "-column", 1, "-sticky", "w", "-pady", _px(2)});
    ip.call({"grid", l2, "-row", 1, "-column", 2, "-sticky", "e", "-padx", ints(_pad({12, 8})),
             "-pady", _px(2)});
    ip.call({"grid", s2, "-row", 1, "-column", 3, "-sticky", "w", "-pady", _px(2)});
  };
  place_set(horizontal_scale_label, scale_x_spinbox.widget, vertical_scale_label,
            scale_y_spinbox.widget);
  place_set(base_view_width_label, base_view_width_spinbox.widget, base_view_height_label,
            base_view_height_spinbox.widget);
}

// ---- spin boxes ---------------------------------------------------------------------------

Spinbox FileSelectorApp::_make_spinbox(const std::string& master, double minimum, double maximum,
                                       double increment, double value, bool integer) {
  tk::Interp& ip = *interp;
  Spinbox sb;
  // The start value is written the way the box will show it: 330 as "330", 1.0 as "1.00".
  sb._qorv_var = tk::Var(ip, number_text(value, integer));
  sb.widget = ip.child_name(master, "spin");
  ip.call({"ttk::spinbox", sb.widget, "-from", minimum, "-to", maximum, "-increment", increment,
           "-textvariable", sb._qorv_var.name(), "-width", 8, "-justify", "right"});
  // The kind and limits are stored in the record because _normalize_spinbox() reads them from
  // there and not from the widget.
  sb._qorv_integer = integer;
  sb._qorv_min = minimum;
  sb._qorv_max = maximum;
  // The handler keeps the spin box's own record (a copy sharing its variable).
  Spinbox copy = sb;
  // A ttk spin box applies -from and -to to its arrows but not to typed text, so the text is put
  // in order when the focus leaves. The lambda is mutable because _normalize_spinbox() takes a
  // reference that is not const.
  ip.bind(sb.widget, "<FocusOut>", [this, copy](const tk::Event&) mutable {
    _normalize_spinbox(copy);
  });
  return sb;
}

// Reads the text, has it brought into line with the limits and kind of this box, and writes the
// result back, so the user sees the value that will be used.
void FileSelectorApp::_normalize_spinbox(Spinbox& spinbox) {
  spinbox._qorv_var.set(normalize_spinbox_text(spinbox._qorv_var.get(), spinbox._qorv_min,
                                               spinbox._qorv_max, spinbox._qorv_integer));
}

double FileSelectorApp::_spinbox_value(Spinbox& spinbox) {
  // The focus may still be in the box, in which case the <FocusOut> handler has not run yet.
  // Normalizing first makes the returned number agree with the text on screen.
  _normalize_spinbox(spinbox);
  double v = std::strtod(spinbox._qorv_var.get().c_str(), nullptr);
  return spinbox._qorv_integer ? std::trunc(v) : v;
}

// ---- run button ------------------------------------------------------------------------------

void FileSelectorApp::_draw_run_button(bool hover) {
  // Without the label there is nothing to draw on, so an early call does nothing.
  if (run_button.empty()) return;
  tk::Interp& ip = *interp;
  // A new picture is made on every call, with the wording _text() gives at that moment, so a
  // change of wording shows at the next draw.
  std::string picture = make_run_image(ip.raw(), _text("create_short"), hover, ui_scale);
  std::string& slot = hover ? run_hover_image : run_image;
  // Traced with example names: the first draw puts A in run_image; the pointer entering puts B in
  // run_hover_image and replaces nothing. When it leaves, C takes the place of A in run_image, and
  // A, now held by no member, is deleted while B stays.
  std::string previous = slot;
  slot = picture;
  // The label has to switch to the new picture before the old one is deleted, or it would be left
  // showing a deleted image.
  ip.call({run_button, "configure", "-bg", PANEL_BG, "-image", picture});
  run_button_image = picture;
  // The picture it replaces is released once nothing shows it.
  if (!previous.empty() && previous != run_image && previous != run_hover_image &&
      previous != run_button_image)
    ip.call({"image", "delete", previous});
}

// ---- life cycle --------------------------------------------------------------------------------

bool FileSelectorApp::window_exists() const { return interp && interp->main_window_exists(); }

// Gives the window its size and position, then runs the event loop until it ends. The fit comes
// first because centring needs the final size.
void FileSelectorApp::show() {
  _fit_window_to_screen();
  _center_window();
  // Queued rather than called, so it runs once the event loop below has started.
  interp->after(0, [this] { _bring_to_front(); });
  debug_log("Window shown");
  interp->mainloop();
}

// Goes back into the event loop after finish() or retry() has ended it, since both leave the
// window open. If the window has been closed it returns at once.
void FileSelectorApp::mainloop() {
  if (window_exists()) interp->mainloop();
}

void FileSelectorApp::_fit_window_to_screen() {
  tk::Interp& ip = *interp;
  // Tk works out geometry when idle, so each step here that reads or depends on sizes is preceded
  // by a flush.
  ip.update_idletasks();
  int sw = ip.call_int({"winfo", "screenwidth", window});
  int sh = ip.call_int({"winfo", "screenheight", window});
  // The fit is done twice because the height depends on the width: text wraps differently at each
  // width. This first pass asks with a content height of 0 and uses the widths alone.
  WindowFit f = fit_window(sw, sh, ui_scale, 0);
  ip.call({"place", "configure", root_frame, "-width", f.content_width});
  ip.call({"wm", "geometry", window,
           std::to_string(f.width) + "x" + std::to_string(_px(WINDOW_HEIGHT))});
  ip.update_idletasks();
  // The wrap lengths follow the content width just set, and the flush after this lets the labels
  // take their new heights before they are measured.
  _sync_dynamic_wraplengths(f.content_width);
  ip.update_idletasks();
  // Asks for the height the content wants, not the height it currently has, which the provisional
  // window size does not limit.
  int requested = ip.call_int({"winfo", "reqheight", root_frame});
  f = fit_window(sw, sh, ui_scale, requested);
  ip.call({"wm", "geometry", window, std::to_string(f.width) + "x" + std::to_string(f.height)});
  ip.call({"wm", "minsize", window, f.min_width, f.min_height});
  // Kept for _center_window(), which may run before the window is mapped.
  fitted_width_ = f.width;
  fitted_height_ = f.height;
  ip.update_idletasks();
}

void FileSelectorApp::_center_window() {
  tk::Interp& ip = *interp;
  ip.update_idletasks();
  int w = ip.call_int({"winfo", "width", window});
  int h = ip.call_int({"winfo", "height", window});
  // Not mapped yet: the size just given.
  if (w <= 1 && fitted_width_ > 0) w = fitted_width_;
  // Tk reports a size of 1 for a window it has not laid out yet; centring with that would put the
  // window's corner, not its middle, near the centre of the screen.
  if (h <= 1 && fitted_height_ > 0) h = fitted_height_;
  int sw = ip.call_int({"winfo", "screenwidth", window});
  int sh = ip.call_int({"winfo", "screenheight", window});
  auto [x, y] = center_position(sw, sh, w, h);
  // The text has the form "800x600+100+50". A negative position gives "+-8", which Tk reads as 8
  // pixels beyond the left or top edge.
  ip.call({"wm", "geometry", window,
           std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
               std::to_string(y)});
}

void FileSelectorApp::_bring_to_front() {
  if (!window_exists()) return;  // closed before the loop came round
  tk::Interp& ip = *interp;
  ip.call({"raise", window});
  ip.force_focus_when_mapped(window);
  // Staying on top for 200 ms lifts the window above other programs; the timer then takes the
  // setting off, so that it does not cover them for good.
  ip.call({"wm", "attributes", window, "-topmost", 1});
  // The user may close the window within those 200 ms, so the timer checks again before it touches
  // it.
  ip.after(200, [this] {
    if (window_exists()) interp->call({"wm", "attributes", window, "-topmost", 0});
  });
}

// Can be called more than once: when the window is already gone it returns. An error while
// stopping the progress bar is swallowed, so the window is destroyed all the same.
void FileSelectorApp::destroy_window() {
  if (!window_exists()) return;
  // A running progress bar's timer would fire on a destroyed widget.
  try {
    if (!progress_bar.empty() && interp->widget_exists(progress_bar))
      interp->call({progress_bar, "stop"});
  } catch (const tk::TclError&) {
  }
  interp->call({"destroy", window});
}

// Drops the selection and the acceptance before the window goes, so whoever reads these members
// after the loop ends finds no folder, no file and accepted as false.
void FileSelectorApp::cancel() {
  selected_folder.reset();
  selected_file.reset();
  accepted = false;
  destroy_window();
}

// Accepts the selection and ends the event loop but does not destroy the window, so the progress
// display stays up and mainloop() can be entered again. retry_requested is cleared because an
// earlier retry() may have left it set.
void FileSelectorApp::finish() {
  accepted = true;
  retry_requested = false;
  show_progress();
  interp->quit();
}

// Ends the loop as finish() does, with retry_requested telling the two apart. accepted and the
// chosen folder and file are left as they were.
void FileSelectorApp::retry() {
  retry_requested = true;
  show_progress();
  interp->quit();
}

}  // namespace brevant
