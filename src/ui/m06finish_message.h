// The continue/quit window: one message, "続ける" and "終了", in a toolkit
// root of its own (a second interpreter beside the options window's) with
// its own nested event loop.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ui/tk/tk.h"

namespace brevant::m06finish_message {

inline constexpr const char* kWindowTitle = "工事検査用PDFファイル作成アプリ";
inline constexpr const char* kContinueLine = "続けるボタンが押されました。プログラムを継続します。";
inline constexpr const char* kQuitLine = "終了ボタンが押されました。プログラムを終了します。";

// The window of one question. Not related to the options window's class of
// the same name.
class FileSelectorApp {
 public:
  FileSelectorApp(tk::Interp& root, const std::string& message);

  void on_continue_button_click();
  void on_quit_button_click();
  void _center_and_bring_to_front();
  std::string centred_geometry(int width, int height);

  tk::Interp& root;
  std::string status_label;     // widget path of the message label
  std::string continue_button;  // widget path
  std::string quit_button;      // widget path
  bool quit_chosen = false;     // set by the Quit button
};

// Shows `message` and waits. Returns after Continue or the close box;
// throws QuitStop (platform/confirm.h) after Quit, once the window is gone.
void main(const std::string& message);

// Called with each window once it is built, before its loop runs (tests use
// it to answer the window). Returns the previous hook.
using ShownHook = std::function<void(FileSelectorApp&)>;
ShownHook set_shown_hook(ShownHook hook);

// The window's size: 800 by 200 at 96 DPI, grown in proportion to the DPI
// on denser displays (the fonts, given in points, grow with it), never
// smaller.
std::pair<int, int> window_size_for_dpi(int dpi);

}  // namespace brevant::m06finish_message
