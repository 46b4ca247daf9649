/*
 * Builds a Tcl/Tk look in two layers: a constant Tcl script that defines colours, layouts and
 * state maps, and pictures drawn at run time for the parts that clam has no shape for. The toggle
 * pictures are painted with cairo, turned into straight RGBA and stored as Tk photos under fixed
 * names; the stripe tile is computed pixel by pixel and stored the same way. The script's image
 * elements look those names up, so a name changed here must change in the script too. The entry
 * point creates pictures, fonts and theme once per interpreter, then selects the theme and applies
 * the scaled sizes.
 */
#include "ui/tk/flatly_theme.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevant::tk {
namespace {

// The theme itself; the pictures it names are made before it runs.
const char kThemeScript[] = R"TCL(
namespace eval ::brevant_flatly {
  variable primary   #2c3e50
  variable primary_active #1f2d3a
  variable secondary #95a5a6
  variable danger    #e74c3c
  variable border    #ced4da
  variable light     #ecf0f1
  variable fg        #212529
  variable disabled_fg #a8b2b9
}
ttk::style theme create flatly -parent clam -settings {
  namespace upvar ::brevant_flatly primary primary primary_active primary_active \
      secondary secondary danger danger border border light light fg fg \
      disabled_fg disabled_fg
  ttk::style configure . -background #ffffff -foreground $fg \
      -bordercolor $border -lightcolor #ffffff -darkcolor #ffffff \
      -troughcolor $light -selectbackground $primary -selectforeground #ffffff \
      -fieldbackground #ffffff -insertcolor $fg -focuscolor $primary \
      -font TkDefaultFont -relief flat
  ttk::style map . -foreground [list disabled $disabled_fg]

  ttk::style configure TFrame -background #ffffff
  ttk::style configure TLabel -background #ffffff -foreground $fg

  # Solid primary buttons.
  ttk::style configure TButton -background $primary -foreground #ffffff \
      -bordercolor $primary -lightcolor $primary -darkcolor $primary \
      -relief raised -padding {10 5} -anchor center -focuscolor #ffffff
  ttk::style map TButton \
      -background [list disabled $light pressed $primary_active active $primary_active] \
      -lightcolor [list disabled $light pressed $primary_active active $primary_active] \
      -darkcolor [list disabled $light pressed $primary_active active $primary_active] \
      -bordercolor [list disabled $light] \
      -foreground [list disabled $disabled_fg]

  # Outline buttons: white face, grey border and text, filled on hover.
  ttk::style configure secondary.Outline.TButton -background #ffffff \
      -foreground $secondary -bordercolor $secondary -lightcolor #ffffff \
      -darkcolor #ffffff -relief raised -focuscolor $secondary
  ttk::style map secondary.Outline.TButton \
      -background [list disabled #ffffff pressed $secondary active $secondary] \
      -lightcolor [list disabled #ffffff pressed $secondary active $secondary] \
      -darkcolor [list disabled #ffffff pressed $secondary active $secondary] \
      -bordercolor [list disabled $border] \
      -foreground [list disabled $border pressed #ffffff active #ffffff]

  # Round toggle switches.
  ttk::style element create Roundtoggle.indicator image \
      [list brevant_flatly_toggle_off \
            {disabled selected} brevant_flatly_toggle_on_dis \
            disabled brevant_flatly_toggle_off_dis \
            selected brevant_flatly_toggle_on] -sticky w
  ttk::style layout Roundtoggle.TCheckbutton {
    Checkbutton.padding -sticky nswe -children {
      Roundtoggle.indicator -side left -sticky {}
      Checkbutton.focus -side left -sticky w -children {
        Checkbutton.label -sticky nswe
      }
    }
  }
  ttk::style configure Roundtoggle.TCheckbutton -padding {0 2} -focuscolor $primary
  ttk::style configure primary.Roundtoggle.TCheckbutton -padding {0 2}
  ttk::style configure TCheckbutton -indicatorbackground #ffffff \
      -indicatorforeground $primary -upperbordercolor $border -lowerbordercolor $border

  # Radio buttons in the primary colour.
  ttk::style configure TRadiobutton -indicatorbackground #ffffff \
      -indicatorforeground $primary -upperbordercolor $border \
      -lowerbordercolor $border -focuscolor $primary -padding {0 2}
  ttk::style map TRadiobutton \
      -indicatorbackground [list disabled $light] \
      -indicatorforeground [list disabled $secondary] \
      -upperbordercolor [list disabled $light selected $primary] \
      -lowerbordercolor [list disabled $light selected $primary]

  # Entry fields.
  foreach cls {TEntry TCombobox TSpinbox} {
    ttk::style configure $cls -fieldbackground #ffffff -foreground $fg \
        -bordercolor $border -lightcolor #ffffff -darkcolor #ffffff \
        -arrowcolor $fg -padding {4 2}
    ttk::style map $cls \
        -fieldbackground [list readonly #ffffff disabled $light] \
        -foreground [list disabled $disabled_fg] \
        -arrowcolor [list disabled $disabled_fg] \
        -bordercolor [list focus $primary] \
        -lightcolor [list focus #ffffff] -darkcolor [list focus #ffffff] \
        -selectbackground [list !focus #ffffff] \
        -selectforeground [list !focus $fg]
  }
  ttk::style configure TCombobox -background #ffffff
  ttk::style map TCombobox -background [list disabled $light readonly #ffffff active #ffffff]
  ttk::style configure TSpinbox -background #ffffff
  ttk::style map TSpinbox -background [list disabled $light active #ffffff]

  # Progress bars; the striped one tiles a seamless 45 degree stripe.
  ttk::style configure Horizontal.TProgressbar -background $primary \
      -troughcolor $light -bordercolor $light -lightcolor $light -darkcolor $light
  ttk::style element create Striped.Horizontal.Progressbar.pbar image \
      brevant_flatly_stripes -width 120 -sticky nswe
  ttk::style layout danger.Striped.Horizontal.TProgressbar {
    Horizontal.Progressbar.trough -sticky nswe -children {
      Striped.Horizontal.Progressbar.pbar -side left -sticky ns
    }
  }
  ttk::style configure danger.Striped.Horizontal.TProgressbar \
      -troughcolor $light -bordercolor $light -lightcolor $light -darkcolor $light

  ttk::style configure Vertical.TScrollbar -background $light -troughcolor #ffffff \
      -bordercolor $light -lightcolor $light -darkcolor $light -arrowcolor $fg
}
option add *TCombobox*Listbox.background #ffffff
option add *TCombobox*Listbox.foreground #212529
option add *TCombobox*Listbox.selectBackground #2c3e50
option add *TCombobox*Listbox.selectForeground #ffffff
)TCL";

// Owns an image surface and the context that draws on it. Members are initialised in declaration
// order, so s must stay ahead of cr, which is created from it. Pass it by reference: a copy would
// destroy the same two cairo objects twice.
struct Surface {
  cairo_surface_t* s;
  cairo_t* cr;
  Surface(int w, int h)
      : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(s)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

// Splits 0xRRGGBB into the 0 to 1 range that cairo takes: 0x2c3e50 gives 44/255, 62/255 and
// 80/255.
void set_hex(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                       (rgb & 255) / 255.0);
}

// Leaves a closed path for the caller to fill or stroke. The end radius is half the height, so w
// should be at least h or the two half circles overlap.
void pill(cairo_t* cr, double x, double y, double w, double h) {
  double r = h / 2;
  cairo_new_path(cr);
  // Cairo's y axis points down, so this arc runs from the bottom over the left side to the top;
  // the next one returns from top to bottom on the right, and cairo joins them with straight
  // lines.
  cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cairo_close_path(cr);
}

void put_surface(Interp& ip, const std::string& name, Surface& s) {
  // Drawing may still be pending in cairo; the flush makes the pixel memory current before it is
  // read directly.
  cairo_surface_flush(s.s);
  int w = cairo_image_surface_get_width(s.s), h = cairo_image_surface_get_height(s.s);
  auto rgba = cairo_to_rgba(cairo_image_surface_get_data(s.s), w, h,
                            cairo_image_surface_get_stride(s.s));
  put_photo(ip, name, w, h, rgba.data());
}

// One toggle picture: the switch plus a transparent gap before the caption.
void make_toggle(Interp& ip, const std::string& name, double scale, bool on, bool disabled) {
  // Sizes round to whole pixels and stay at least 1. At scale 1 the switch is 28x15 with a gap of
  // 5; at 1.5 it is 42x23 with a gap of 8.
  int sw = std::max(1, static_cast<int>(std::lround(28 * scale)));
  int sh = std::max(1, static_cast<int>(std::lround(15 * scale)));
  int gap = std::max(1, static_cast<int>(std::lround(5 * scale)));
  // A new image surface starts fully transparent, so the gap needs no drawing as long as the
  // shapes stay left of sw.
  Surface s(sw + gap, sh);
  cairo_t* cr = s.cr;
  // The outline grows with the scale but does not get thinner than one pixel.
  double lw = std::max(1.0, scale);
  // When on, the face carries the colour and the knob is white; when off, the face is pale and the
  // edge and knob share a grey. The disabled variants use lighter shades.
  unsigned face = on ? (disabled ? 0x95a5a6 : 0x2c3e50) : (disabled ? 0xecf0f1 : 0xffffff);
  unsigned edge = on ? face : (disabled ? 0xced4da : 0x95a5a6);
  unsigned knob = on ? 0xffffff : (disabled ? 0xced4da : 0x95a5a6);
  // A stroke is centred on its path, so the path is inset by half the line width. At scale 1 it
  // spans 0.5 to 27.5 across, and the outline reaches exactly from 0 to 28.
  pill(cr, lw / 2, lw / 2, sw - lw, sh - lw);
  set_hex(cr, face);
  // The path is kept because the outline below strokes the same shape.
  cairo_fill_preserve(cr);
  set_hex(cr, edge);
  cairo_set_line_width(cr, lw);
  cairo_stroke(cr);
  // Leaves two line widths above and below the knob: one for the outline and one of visible face.
  // At scale 1 the radius is (15 - 4) / 2 = 5.5.
  double r = (sh - 4 * lw) / 2;
  // The same margin holds at the side the knob rests on. At scale 1 the centre is 20.5 when on and
  // 7.5 when off, so the knob covers 15 to 26 or 2 to 13.
  double cx = on ? sw - 2 * lw - r : 2 * lw + r;
  cairo_arc(cr, cx, sh / 2.0, r, 0, 2 * M_PI);
  set_hex(cr, knob);
  cairo_fill(cr);
  put_surface(ip, name, s);
}

// Makes one opaque square tile that the striped progress bar repeats. It is written as RGBA
// straight away, so no cairo conversion is involved.
void make_stripes(Interp& ip, const std::string& name) {
  const int n = 12;
  std::vector<unsigned char> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Pixels with equal x + y share a colour, which gives the diagonal. Moving 12 pixels along
      // either axis leaves the remainder unchanged, so neighbouring tiles join without a seam; in
      // row 0, x 0 to 5 is light and 6 to 11 is dark.
      bool light = ((x + y) % n) < n / 2;
      unsigned char* p = &px[(y * n + x) * 4];
      // danger #e74c3c and a lighter band of it
      p[0] = light ? 0xee : 0xe7;
      p[1] = light ? 0x7b : 0x4c;
      p[2] = light ? 0x6e : 0x3c;
      p[3] = 255;
    }
  put_photo(ip, name, n, n, px.data());
}

}  // namespace

// Returns tightly packed rows of width * 4 bytes, the layout put_photo expects, whatever padding
// the source stride has.
std::vector<unsigned char> cairo_to_rgba(const unsigned char* data, int width, int height,
                                         int stride) {
  std::vector<unsigned char> out(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes, so it is applied before the cast. Reading whole 32-bit values lets
    // the shifts below find the channels on either byte order.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t v = row[x];
      unsigned a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
      unsigned char* p = &out[(static_cast<size_t>(y) * width + x) * 4];
      // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
      // division by zero.
      if (a == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else {
        // Undoes the premultiplication, with a / 2 added to round to nearest: r = 64 at a = 128
        // gives (16320 + 64) / 128 = 128. The clamp catches a channel larger than its alpha, which
        // would otherwise wrap when narrowed to a byte.
        p[0] = static_cast<unsigned char>(std::min(255u, (r * 255 + a / 2) / a));
        p[1] = static_cast<unsigned char>(std::min(255u, (g * 255 + a / 2) / a));
        p[2] = static_cast<unsigned char>(std::min(255u, (b * 255 + a / 2) / a));
        p[3] = static_cast<unsigned char>(a);
      }
    }
  }
  return out;
}

void use_flatly_theme(Interp& ip, double ui_scale) {
  auto themes = ip.call_list({"ttk::style", "theme", "names"});
  // Tcl refuses to create a theme whose name exists, so a repeated call skips this block. The
  // pictures and fonts then keep the scale of the first call, while the sizes set further down
  // follow the current one.
  if (std::find(themes.begin(), themes.end(), "flatly") == themes.end()) {
    make_toggle(ip, "brevant_flatly_toggle_off", ui_scale, false, false);
    make_toggle(ip, "brevant_flatly_toggle_on", ui_scale, true, false);
    make_toggle(ip, "brevant_flatly_toggle_off_dis", ui_scale, false, true);
    make_toggle(ip, "brevant_flatly_toggle_on_dis", ui_scale, true, true);
    make_stripes(ip, "brevant_flatly_stripes");
    // 11 pixels at 96 DPI: the CJK face is wider than the designed one.
    int font_px = -std::max(1, static_cast<int>(std::lround(11 * ui_scale)));
    // A negative size means pixels in Tk, a positive one points. At scale 1.5, 11 becomes 16.5,
    // rounds to 17 and is passed as -17.
    ip.call({"font", "configure", "TkDefaultFont", "-family", "Yu Gothic UI", "-size", font_px});
    ip.call({"font", "configure", "TkTextFont", "-family", "Yu Gothic UI", "-size", font_px});
    ip.eval_constant_script(kThemeScript);
  }
  ip.call({"ttk::style", "theme", "use", "flatly"});
  // Indicator and arrow sizes follow the display scale (the theme in use
  // takes these settings).
  auto px = [&](double v) { return std::max(1, static_cast<int>(std::lround(v * ui_scale))); };
  // Set on the base style name, which dotted styles such as primary.TRadiobutton fall back to. The
  // margin is left, top, right, bottom in one list word; at scale 1.5 the indicator is 17 pixels
  // and the margin 1 1 6 1.
  ip.call({"ttk::style", "configure", "TRadiobutton", "-indicatorsize", px(11), "-indicatormargin",
           Word(std::vector<std::string>{"1", "1", std::to_string(px(4)), "1"})});
  ip.call({"ttk::style", "configure", "TSpinbox", "-arrowsize", px(12)});
  ip.call({"ttk::style", "configure", "TCombobox", "-arrowsize", px(14)});
  ip.call({"ttk::style", "configure", "Vertical.TScrollbar", "-arrowsize", px(14)});
}

}  // namespace brevant::tk
