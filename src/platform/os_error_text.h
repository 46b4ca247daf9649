// The operating system's reason for a failed call, in the language of the
// window that shows it.
#pragma once
#include <string>

namespace brevant {

enum class TextLanguage { Japanese, English };

// The text for the error number `err`. In English the C library's own text
// ("No space left on device"), whatever the process's locale. In Japanese
// a text of our own for the errors a save meets (no space, read-only,
// permission, name too long, no such file or folder, a folder in the way,
// busy, quota ...); for any other error the C library's Japanese text
// where its Japanese catalogue and locale are installed, else the English
// one.
std::string os_error_text(int err, TextLanguage language);

// The reason of a write that failed for lack of room on the device that
// holds `folder`, as the office layer words its reasons (in English, as the
// office's own texts are): "no space left on the device holding <folder>".
std::string no_space_text(const std::string& folder);

// "en" is English; every other language code ("ja" included) is Japanese.
TextLanguage text_language(const std::string& code);

}  // namespace brevant
