#include "ui/m06finish_message.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/confirm.h"
#include "platform/console.h"
#include "ui/m05select_folder.h"

namespace brevant::m06finish_message {
namespace {

ShownHook& shown_hook() {
  static ShownHook hook;
  return hook;
}

// The sizes of the window's design in the options window's Japanese face:
// the designed family has no Japanese glyphs here, and a per-character
// fallback would draw the texts in whatever face the desktop's language
// prefers.
const std::vector<std::string> kLabelFont = {tk::kJapaneseUiFamily, "12"};
const std::vector<std::string> kButtonFont = {tk::kJapaneseUiFamily, "16"};

// The buttons' inner padding as the designed toolkit has it by default
// (one pixel; this one's default is a few millimetres).
constexpr int kButtonPadding = 1;

}  // namespace

ShownHook set_shown_hook(ShownHook hook) { return std::exchange(shown_hook(), std::move(hook)); }

std::pair<int, int> window_size_for_dpi(int dpi) {
  // Displays near 96 DPI keep the base size; the window never gets smaller.
  double scale = dpi / 96.0;
  if (!(scale > 1.02)) scale = 1.0;
  return {static_cast<int>(std::lround(800 * scale)), static_cast<int>(std::lround(200 * scale))};
}

FileSelectorApp::FileSelectorApp(tk::Interp& root_, const std::string& message) : root(root_) {
  root.call({"wm", "title", ".", kWindowTitle});
  // The toolkit's scaling follows the measured DPI, as in the options window,
  // so that the fonts and the window grow alike.
  auto [width, height] = window_size_for_dpi(use_window_dpi(root));
  // The centred place is given with the size already: moving a toplevel
  // that is mapped by then does not always take effect without a window
  // manager. The centring below repeats it with the real size.
  root.call({"wm", "geometry", ".", centred_geometry(width, height)});
  root.after(0, [this] { _center_and_bring_to_front(); });

  // The label above the button row, both centred. The row gets its room
  // first: when the message has more lines than the window can show, the
  // label gives up height (it keeps its first lines) while the buttons stay
  // whole; spare height goes below the buttons, so a message that fits
  // looks as if the two were simply stacked.
  status_label = ".status_label";
  root.call({"label", status_label, "-text", message, "-font", kLabelFont, "-anchor", "n"});
  root.call({"grid", status_label, "-row", 0, "-column", 0, "-sticky", "n", "-pady", 20});

  std::string frame = ".button_frame";
  root.call({"frame", frame});
  root.call({"grid", frame, "-row", 1, "-column", 0, "-pady", 20});
  root.call({"grid", "columnconfigure", ".", 0, "-weight", 1});
  root.call({"grid", "rowconfigure", ".", 0, "-weight", 1});
  root.call({"grid", "rowconfigure", ".", 2, "-weight", 10000});

  continue_button = frame + ".continue_button";
  root.call({"button", continue_button, "-text", "     続ける     ", "-font", kButtonFont,
             "-bg", "#4CAF50", "-fg", "white", "-relief", "raised", "-bd", 3, "-padx",
             kButtonPadding, "-pady", kButtonPadding, "-command",
             root.command([this] { on_continue_button_click(); })});
  root.call({"pack", continue_button, "-side", "left", "-padx", 20});

  quit_button = frame + ".quit_button";
  root.call({"button", quit_button, "-text", "     終了     ", "-font", kButtonFont, "-bg",
             "#F44336", "-fg", "white", "-relief", "raised", "-bd", 3, "-padx", kButtonPadding,
             "-pady", kButtonPadding, "-command", root.command([this] { on_quit_button_click(); })});
  root.call({"pack", quit_button, "-side", "left", "-padx", 20});
}

void FileSelectorApp::on_continue_button_click() {
  print_line(kContinueLine);
  root.quit();
  root.call({"destroy", "."});
}

void FileSelectorApp::on_quit_button_click() {
  print_line(kQuitLine);
  quit_chosen = true;
  root.quit();
  root.call({"destroy", "."});
}

// "WxH+X+Y" that centres a window of that size on the screen (never off its
// top or left edge).
std::string FileSelectorApp::centred_geometry(int width, int height) {
  int screen_w = root.call_int({"winfo", "screenwidth", "."});
  int screen_h = root.call_int({"winfo", "screenheight", "."});
  auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };  // floor of v / 2
  int x = std::max(0, half(screen_w - width));
  int y = std::max(0, half(screen_h - height));
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

void FileSelectorApp::_center_and_bring_to_front() {
  if (!root.main_window_exists()) return;  // answered before the loop came round
  root.update_idletasks();
  int width = root.call_int({"winfo", "width", "."});
  int height = root.call_int({"winfo", "height", "."});
  root.call({"wm", "geometry", ".", centred_geometry(width, height)});
  root.call({"raise", "."});
  root.force_focus_when_mapped(".");
  root.call({"wm", "attributes", ".", "-topmost", 1});
  root.after(200, [this] {
    if (root.main_window_exists()) root.call({"wm", "attributes", ".", "-topmost", 0});
  });
}

void main(const std::string& message) {
  bool quit = false;
  {
    std::unique_ptr<tk::Interp> root = tk::Interp::create_with_tk("brevant");
    FileSelectorApp app(*root, message);
    if (shown_hook()) shown_hook()(app);
    root->mainloop();
    quit = app.quit_chosen;
  }
  if (quit) throw QuitStop{};
}

}  // namespace brevant::m06finish_message
