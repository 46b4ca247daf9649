// Font files of the system, found through fontconfig.
#pragma once
#include <optional>
#include <string>

namespace brevant {

struct FontFile {
  std::string path;
  int index = 0;  // face inside a collection file
};

// Finds a font file by its bare file name ("meiryob.ttc"): first the name
// itself relative to the current folder, then a file of that name (letter
// case ignored) in the system font folders, sub-folders included. Only
// readable files count. nullopt when there is none.
std::optional<std::string> find_font_file(const std::string& file_name);

// The default font of the picture drawing: a bold sans-serif face that
// covers Japanese. Throws PlatformError when fontconfig knows no font at all.
FontFile default_font_file();

}  // namespace brevant
