// Language switching, text application and wrap lengths of the options window.
#include "ui/m05select_folder.h"

#include <algorithm>

namespace brevant {

// Switches the options window between English and Japanese and keeps its longer texts wrapped to
// the available width. A language change first turns the shown save-mode label back into its key,
// then changes `language`, then rewrites the widgets from the translation table, so the key is
// what carries the choice across. Lookups scan the entries of the current language, and an unknown
// language or key ends in KeyError. The wrap length of the notice is worked out again once Tk is
// idle, from its own width or, before layout, from an estimate for the whole content.
const TranslationValue& FileSelectorApp::_text_entry(const std::string& key) const {
  const auto& table = translations();
  auto lang = table.find(language);
  if (lang == table.end()) throw KeyError(language);
  for (const auto& [k, v] : lang->second)
    if (k == key) return v;
  throw KeyError(key);
}

// Returns a reference into the static table, so no copy is made. An entry that exists but holds
// save-mode labels, such as "save_modes", also throws KeyError here.
const std::string& FileSelectorApp::_text(const std::string& key) const {
  const auto& v = _text_entry(key);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  throw KeyError(key);
}

const SaveModeLabels& FileSelectorApp::_save_modes() const {
  return std::get<SaveModeLabels>(_text_entry("save_modes"));
}

// Matches against the labels of the current language only, so it must run before `language`
// changes. In English "Compress" gives "compress"; a label that is not in the list gives "fast".
std::string FileSelectorApp::_save_mode_key_for_label(const std::string& label) const {
  for (const auto& [key, text] : _save_modes())
    if (text == label) return key;
  return "fast";
}

void FileSelectorApp::_set_language(const std::string& lang) {
  // This has to come before `language` is assigned. With "Standard" shown in English the key
  // becomes "standard", and the Japanese pass then shows "標準"; in the other order "Standard" would
  // match no Japanese label and fall back to "fast".
  save_mode_key = _save_mode_key_for_label(save_mode_var.get());
  language = lang;
  japanese_button->set_checked(language == "ja");
  english_button->set_checked(language == "en");
  _apply_language();
}

std::pair<std::string, std::string> FileSelectorApp::_notice_parts() const {
  const std::string& notice = _text("notice");
  // The marker starts with a line break, so it is found only at the start of a line. It must match
  // the wording of the "notice" entry in the table; if it does not, the whole notice becomes the
  // first part and the second stays empty.
  std::string marker = language == "en" ? "\nNote:" : "\n注意：";
  auto at = notice.find(marker);
  if (at == std::string::npos) return {notice, ""};
  std::string summary = notice.substr(0, at);
  std::string license = notice.substr(at + marker.size());
  // The marker is put back without its line break, so the second part begins with "Note:" or
  // "注意：". The text after it keeps its own spaces and line breaks.
  return {trim_unicode_space(summary), trim_unicode_space(marker) + license};
}

void FileSelectorApp::_apply_language() {
  tk::Interp& ip = *interp;
  auto text = [&](const std::string& widget, const std::string& key) {
    ip.call({widget, "configure", "-text", _text(key)});
  };
  auto section = [&](const char* attr, const std::string& key) {
    text(section_labels.at(attr), key);
  };
  // Once the option bands have given way to the progress panel only the
  // widgets that still exist are re-texted; the panel keeps its language.
  bool bands = ip.widget_exists(convert_office_checkbox);

  ip.call({"wm", "title", window, _text("window_title")});
  ip.call({title_label, "configure", "-text", _text("title"), "-bg", PANEL_BG, "-fg", TEXT_COLOR});
  auto [notice_text, license_notice_text] = _notice_parts();
  ip.call({notice_label, "configure", "-font",
           tk::Word(std::vector<std::string>{"Yu Gothic UI", "9", "bold"})});
  ip.call({license_notice_label, "configure", "-font",
           tk::Word(std::vector<std::string>{"Yu Gothic UI", "8"})});
  ip.call({notice_label, "configure", "-text", notice_text});
  ip.call({license_notice_label, "configure", "-text", license_notice_text});
  // The label's new width is known only after Tk has laid out the changed text. The window may be
  // closed before the idle call runs, hence the check inside it.
  ip.after_idle([this] {
    if (window_exists()) _sync_notice_wraplength();
  });
  text(folder_button, "select_folder");
  text(file_button, "output");
  if (bands) {
    section("general_section_label", "general_options");
    section("page_number_section_label", "page_number_options");
    section("scale_section_label", "scale_options");
    section("bookmark_section_label", "bookmark_options");
    section("asp_section_label", "asp_options");
    text(add_page_checkbox, "add_page");
    text(keep_pdf_extension_checkbox, "keep_pdf_extension");
    text(convert_office_checkbox, "convert_office");
    text(ppt_slide_bookmarks_checkbox, "ppt_slide_bookmarks");
    text(resize_pdf_checkbox, "resize_pdf");
    text(save_mode_label, "save_mode");
    _apply_save_mode_labels();
    text(tebrix_format_checkbox, "tebrix_format");
    ip.call({add_pdf_page_numbers_checkbox, "configure", "-text", ""});
    text(page_start_number_label, "page_start_number");
    text(page_font_size_label, "page_font_size");
    text(page_margin_right_label, "page_margin_right");
    text(page_margin_bottom_label, "page_margin_bottom");
    text(page_font_label, "page_font");
    text(page_color_label, "page_color");
    text(page_opacity_label, "page_opacity");
    text(relative_scale_radio, "relative_scale");
    text(absolute_scale_radio, "absolute_scale");
    text(horizontal_scale_label, "horizontal_scale");
    text(vertical_scale_label, "vertical_scale");
    text(base_view_width_label, "base_view_width");
    text(base_view_height_label, "base_view_height");
    text(expand_all_checkbox, "expand_all");
    text(bookmark_open_level_label, "bookmark_level");
  } else {
    // The save-mode label still follows the language for the read-out.
    save_mode_var.set(_save_modes()[0].second);
    // Keeping the label in the current language also lets the next language change find its key
    // again.
    for (const auto& [key, label] : _save_modes())
      if (key == save_mode_key) save_mode_var.set(label);
  }
  // An unset and an empty path both show the placeholder, which is set again here because it
  // depends on the language.
  folder_text.set(selected_folder && !selected_folder->empty() ? *selected_folder
                                                               : _text("not_selected"));
  file_text.set(selected_file && !selected_file->empty() ? *selected_file
                                                         : _text("not_selected"));
  japanese_button->set_checked(language == "ja");
  english_button->set_checked(language == "en");
  _draw_run_button();
}

void FileSelectorApp::_apply_save_mode_labels() {
  const auto& labels = _save_modes();
  std::vector<std::string> values;
  for (const auto& [key, label] : labels) values.push_back(label);
  interp->call({save_mode_combo, "configure", "-values", tk::Word(values)});
  // The box is 8 characters ("0"s of its font) wide; where the font's
  // letters run wider than its digits ("Compress" in the CJK face) it grows
  // so that no label is cut off.
  const std::string font = interp->call({save_mode_combo, "cget", "-font"});
  // At least 1, because the width is used as a divisor below.
  const int zero = std::max(1, interp->call_int({"font", "measure", font, "0"}));
  int chars = 8;
  // Division rounded up: with a 70-pixel label and 8-pixel zeros, (70 + 7) / 8 gives 9 characters,
  // while 60 pixels stay at 8.
  for (const std::string& v : values)
    chars = std::max(chars, (interp->call_int({"font", "measure", font, v}) + zero - 1) / zero);
  interp->call({save_mode_combo, "configure", "-width", chars});
  std::string shown = labels[0].second;  // "fast"
  for (const auto& [key, label] : labels)
    if (key == save_mode_key) shown = label;
  save_mode_var.set(shown);
}

void FileSelectorApp::_sync_notice_wraplength(std::optional<int> event_width) {
  tk::Interp& ip = *interp;
  int available;
  if (!event_width) {
    available = ip.call_int({"winfo", "width", notice_label});
    // Tk reports a width of 1 for a widget that has not been laid out yet, so the estimate for the
    // whole content is used instead.
    if (available <= 1) {
      _sync_dynamic_wraplengths();
      return;
    }
  } else {
    // If _px leaves sizes unscaled, an event width of 800 wraps at 722, and one of 350 gives 272,
    // which the floor below raises to 300.
    available = *event_width - _px(78);
  }
  ip.call({notice_label, "configure", "-wraplength", std::max(_px(300), available)});
}

void FileSelectorApp::_sync_dynamic_wraplengths(std::optional<int> content_width) {
  tk::Interp& ip = *interp;
  int width;
  if (content_width) {
    width = *content_width;
  } else {
    width = ip.call_int({"winfo", "width", root_frame});
    if (width <= 1) width = std::min(_px(CONTENT_MAX_WIDTH), _px(WINDOW_WIDTH));
  }
  // Unscaled, a width of 800 gives an inner width of 772 and wraps the notice at 678, the license
  // text at 592 and both paths at 522. At a width of 500 the paths would get 222 and are held at
  // 300.
  int inner = std::max(_px(300), width - _px(28));
  int least = _px(300);
  ip.call({notice_label, "configure", "-wraplength", std::max(least, inner - _px(94))});
  ip.call({license_notice_label, "configure", "-wraplength", std::max(least, inner - _px(180))});
  ip.call({folder_label, "configure", "-wraplength", std::max(least, inner - _px(250))});
  ip.call({file_label, "configure", "-wraplength", std::max(least, inner - _px(250))});
}

}  // namespace brevant
