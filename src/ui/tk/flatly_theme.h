// The ttk theme "flatly": a flat look on top of clam in the palette of the
// flat bootstrap style of that name (primary #2c3e50, secondary #95a5a6,
// danger #e74c3c, border #ced4da, light #ecf0f1).
//
// The colour styles that the windows ask for map to these ttk style names:
//   "primary-round-toggle"  check buttons      kRoundToggleStyle
//   "secondary-outline"     buttons            kOutlineButtonStyle
//   "primary"               radio buttons      kPrimaryRadioStyle
//   "danger-striped"        progress bars      kStripedBarStyle
#pragma once

#include "ui/tk/tk.h"

namespace brevant::tk {

inline constexpr const char* kRoundToggleStyle = "primary.Roundtoggle.TCheckbutton";
inline constexpr const char* kOutlineButtonStyle = "secondary.Outline.TButton";
inline constexpr const char* kPrimaryRadioStyle = "primary.TRadiobutton";
inline constexpr const char* kStripedBarStyle = "danger.Striped.Horizontal.TProgressbar";

// Creates the theme in `ip` (pictures sized for `ui_scale`) and makes it the
// theme in use. Safe to call again: the theme is created once.
void use_flatly_theme(Interp& ip, double ui_scale);

// Turns a cairo ARGB32 (premultiplied, native-endian) buffer into straight
// RGBA bytes as Tk photos take them.
std::vector<unsigned char> cairo_to_rgba(const unsigned char* data, int width, int height,
                                         int stride);

}  // namespace brevant::tk
