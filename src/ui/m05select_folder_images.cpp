/*
 * Draws the round flag buttons and the run button with cairo and turns them into Tk photo images.
 * Shapes and text are drawn with hard edges at four times their size, and the smooth edges come
 * from shrinking the picture with a Lanczos filter. Canvas works on cairo's premultiplied pixels
 * and hands out straight RGBA, the form that masking, compositing, resizing and the upload to Tk
 * share. The caption font is chosen first and drawn second, and both steps meet in one cache of
 * opened faces. PNG files are read into the same straight RGBA form.
 */
#include "ui/m05select_folder_images.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <tk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "engine/errors.h"
#include "platform/fonts.h"
#include "ui/lanczos.h"
#include "ui/tk/tk.h"

namespace brevant {
namespace {

// Colours of the pictures; the last four are the window's own constants.
struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kFlagNormal{231, 236, 242};    // #e7ecf2
constexpr Rgb kFlagHover{234, 246, 252};     // #eaf6fc
constexpr Rgb kFlagChecked{215, 238, 249};   // #d7eef9
constexpr Rgb kWhite{255, 255, 255};         // #ffffff
constexpr Rgb kJapanRed{188, 0, 45};         // #bc002d
constexpr Rgb kUnionBlue{1, 33, 105};        // #012169
constexpr Rgb kUnionRed{200, 16, 46};        // #c8102e
constexpr Rgb kSubtleBg{237, 243, 248};      // SUBTLE_BG #edf3f8
constexpr Rgb kRingHover{234, 246, 252};     // #eaf6fc
constexpr Rgb kRunFill{143, 29, 44};         // RUN_BUTTON_FILL #8f1d2c
constexpr Rgb kRunFillHover{169, 37, 54};    // RUN_BUTTON_FILL_HOVER #a92536

// Pictures are drawn this many times larger than they appear at a UI scale of 1: a 44 pixel flag
// button is drawn at 176 and the 74 pixel run button at 296.
constexpr int kSupersample = 4;
constexpr int kFlagSize = 44;
constexpr int kRunSize = 74;
constexpr int kFlagGrid = 36;          // design units of a flag
// Centres the flag on its button. The flag starts at pixel 16 and the ring at pixel 4, which
// leaves a visible rim of about 12 drawing pixels, or 3 on screen at scale 1. The number is
// written out, so it has to follow any change to the sizes above.
constexpr int kFlagOffset = 16;        // (176 - 144) / 2
constexpr double kCaptionSize = 56.0;  // 14 px at 96 DPI, times 4
// Moves the caption up by 8 drawing pixels, which is 2 on screen at scale 1.
constexpr double kCaptionLift = 8.0;
// The default font is drawn at the caption's own size so that the caption
// stays readable when none of the named fonts is installed.
constexpr double kDefaultFontSize = 56.0;

// A box names its first and last pixel, both included.
struct Box {
  double x0, y0, x1, y1;
};

// A cairo drawing surface without anti-aliasing.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(surface_);
    // One check covers both calls, because a context made on a failed surface takes over the
    // surface's error.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
      const std::string msg = cairo_status_to_string(cairo_status(cr_));
      // The destructor does not run for an object whose constructor throws, so the handles are
      // released by hand.
      release();
      throw RuntimeError("cannot make a drawing surface: " + msg);
    }
    // Shapes get an alpha of either 0 or 255 this way; the later shrinking produces the values in
    // between.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }
  ~Canvas() { release(); }
  // A copy would hold the same two handles and destroy them a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  void set_colour(Rgb c) { cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

  void ellipse(Box b, Rgb c) {
    // Both ends belong to the box, hence the + 1: 4 to 172 is 169 pixels wide.
    const double w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
    // An empty box must not reach cairo_scale, since a zero factor puts the context into a lasting
    // error state.
    if (w <= 0 || h <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, b.x0 + w / 2, b.y0 + h / 2);
    cairo_scale(cr_, w / 2, h / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    // The path was stored with the scaling already applied, so it stays an ellipse after the
    // matrix is restored, and later drawing is not scaled.
    cairo_restore(cr_);
    set_colour(c);
    cairo_fill(cr_);
  }

  void rectangle(Box b, Rgb c) {
    cairo_rectangle(cr_, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    set_colour(c);
    cairo_fill(cr_);
  }

  // Points are pixel positions; the outline runs through pixel centres.
  void polygon(const std::vector<std::pair<double, double>>& pts, Rgb c) {
    if (pts.empty()) return;
    cairo_move_to(cr_, pts[0].first + 0.5, pts[0].second + 0.5);
    for (std::size_t i = 1; i < pts.size(); ++i)
      cairo_line_to(cr_, pts[i].first + 0.5, pts[i].second + 0.5);
    cairo_close_path(cr_);
    set_colour(c);
    cairo_fill(cr_);
  }

  RgbaImage image() {
    // Cairo may still hold pending drawing; the pixel data can be read directly only after a
    // flush.
    cairo_surface_flush(surface_);
    RgbaImage out(w_, h_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < h_; ++y) {
      // The stride counts bytes and may exceed the width times 4, so each row is located from it.
      // Pixels are read as whole 32-bit words, which makes the shifts below independent of the
      // byte order.
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < w_; ++x) {
        const std::uint32_t px = row[x];
        const unsigned a = px >> 24;
        std::uint8_t* o = out.at(x, y);
        o[3] = std::uint8_t(a);
        if (a == 0) continue;  // keeps the transparent white of a new image
        for (int c = 0; c < 3; ++c) {
          // Shifts of 16, 8 and 0 pick red, green and blue.
          const unsigned v = (px >> (16 - 8 * c)) & 0xff;
          // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (64 * 255 +
          // 64) / 128 = 128. The limit of 255 covers a colour value larger than its alpha.
          o[c] = std::uint8_t(std::min(255u, (v * 255 + a / 2) / a));
        }
      }
    }
    return out;
  }

 private:
  void release() {
    // The null tests and the cleared pointers make a repeated call do nothing.
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
  }

  int w_, h_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Composites `src` over `dst` at (ox, oy), both straight RGBA.
void alpha_composite(RgbaImage& dst, const RgbaImage& src, int ox, int oy) {
  for (int y = 0; y < src.height; ++y) {
    const int dy = y + oy;
    // Parts of the source that fall outside the target are skipped, so any offset is allowed,
    // including a negative one.
    if (dy < 0 || dy >= dst.height) continue;
    for (int x = 0; x < src.width; ++x) {
      const int dx = x + ox;
      if (dx < 0 || dx >= dst.width) continue;
      const std::uint8_t* s = src.at(x, y);
      std::uint8_t* d = dst.at(dx, dy);
      const double sa = s[3] / 255.0, da = d[3] / 255.0;
      // The "over" rule: an opaque source pixel replaces the target, a fully transparent one
      // leaves an opaque target unchanged.
      const double oa = sa + da * (1 - sa);
      // Both pixels are transparent; this case is handled apart because the division below would
      // be by zero.
      if (oa <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      for (int c = 0; c < 3; ++c)
        d[c] = std::uint8_t(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / oa));
      d[3] = std::uint8_t(std::lround(oa * 255));
    }
  }
}

// Replaces the alpha of the image and leaves its colours alone. The mask must cover the image; for
// a flag both are 144 pixels square.
void put_alpha(RgbaImage& image, const GreyImage& mask) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.at(x, y)[3] = mask.at(x, y);
}

// ---- fonts ----------------------------------------------------------------

struct LoadedFont {
  // The cairo face refers to the FreeType face without owning it, so the FreeType face has to live
  // at least as long.
  FT_Face face = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

FT_Library freetype() {
  // Initialised once, on first use. If that throws, the static counts as not initialised and the
  // next call tries again.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw RuntimeError("FreeType could not be initialised");
    return l;
  }();
  return lib;
}

// Loaded faces stay for the life of the process: opening the CJK collection
// is most of the cost of one caption.
const LoadedFont* open_font(const std::string& path, int index) {
  // Map entries do not move when others are added, so the pointers handed out remain valid while
  // the cache grows.
  static std::map<std::pair<std::string, int>, LoadedFont> cache;
  const auto key = std::make_pair(path, index);
  if (auto it = cache.find(key); it != cache.end()) return &it->second;
  FT_Face face = nullptr;
  // A file that FreeType cannot open gives null, which lets choose_caption_font go on to the next
  // name. The failure is not cached, so a later call tries the file again.
  if (FT_New_Face(freetype(), path.c_str(), index, &face) != 0) return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS) {
    // The cairo face goes first because it refers to the FreeType face.
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    throw RuntimeError("cannot use the font " + path);
  }
  return &cache.emplace(key, LoadedFont{face, cf}).first->second;
}

}  // namespace

// ---- public -----------------------------------------------------------------

RgbaImage::RgbaImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a)
    : width(w), height(h), pixels(std::size_t(std::max(w, 0)) * std::max(h, 0) * 4) {
  // Negative sizes are clamped to 0 in the initialiser and give an empty buffer, which this loop
  // skips.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
}

// Scales a length in pixels. Zero stays zero, but any other value gives at least 1, so a thin line
// cannot vanish at a small factor. With a factor of 1.25, 44 becomes 55 and 74 becomes 92, since
// 92.5 is rounded to the even neighbour.
int _scaled_pixel(int value, double factor) {
  if (value == 0) return 0;
  // nearbyint rounds half to even in the default rounding mode.
  const double r = std::nearbyint(double(value) * factor);
  return r < 1.0 ? 1 : int(r);
}

GreyImage _circle_mask(int size, int scale) {
  // The mask comes back at the enlarged size: 36 with a scale of 4 gives 144 by 144.
  const int n = size * scale;
  if (n < 1) throw ValueError("mask size must be at least 1");
  Canvas canvas(n, n);
  canvas.ellipse({0, 0, double(n - 1), double(n - 1)}, kWhite);
  const RgbaImage drawn = canvas.image();
  GreyImage mask{n, n, std::vector<std::uint8_t>(std::size_t(n) * n)};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) mask.pixels[std::size_t(y) * n + x] = drawn.at(x, y)[3];
  return mask;
}

std::vector<std::pair<double, double>> _scaled_points(
    const std::vector<std::pair<double, double>>& points, double scale) {
  std::vector<std::pair<double, double>> out;
  out.reserve(points.size());
  for (const auto& [x, y] : points) out.emplace_back(x * scale, y * scale);
  return out;
}

RgbaImage resize_lanczos(const RgbaImage& image, int width, int height) {
  RgbaImage out;
  // The filter returns bare pixels, so the new width and height are set by hand to match them.
  out.pixels = lanczos_resize(image.pixels, image.width, image.height, width, height);
  out.width = width;
  out.height = height;
  return out;
}

RgbaImage read_png_image(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const cairo_status_t st = cairo_surface_status(s);
  // Cairo returns a surface object even when reading fails, so it is destroyed on this path as
  // well.
  if (st != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw ImageFileError(std::string("cannot read image file: ") + cairo_status_to_string(st));
  }
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const cairo_format_t fmt = cairo_image_surface_get_format(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  RgbaImage out(w, h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t px = row[x];
      // The top byte of an RGB24 pixel is undefined; setting it makes the pixel opaque, and the
      // division below then leaves its colours unchanged.
      if (fmt == CAIRO_FORMAT_RGB24) px |= 0xff000000u;
      const unsigned a = px >> 24;
      std::uint8_t* o = out.at(x, y);
      o[3] = std::uint8_t(a);
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (px >> (16 - 8 * c)) & 0xff;
        o[c] = std::uint8_t(std::min(255u, (v * 255 + a / 2) / a));
      }
    }
  }
  cairo_surface_destroy(s);
  return out;
}

// Picks the first named font that is both found and can be opened, or else the default font. The
// chosen face is in open_font's cache on return, and render_run_image relies on that.
CaptionFont choose_caption_font(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::optional<std::string> path = find_font_file(name);
    if (!path) continue;
    if (open_font(*path, 0)) return {*path, 0, kCaptionSize};
  }
  const FontFile fallback = default_font_file();
  if (!open_font(fallback.path, fallback.index))
    throw RuntimeError("cannot open the default font " + fallback.path);
  return {fallback.path, fallback.index, kDefaultFontSize};
}

RgbaImage render_flag_image(const std::string& flag, const std::string& state,
                            double ui_scale) {
  const int canvas_size = kFlagSize * kSupersample;  // 176
  // An unknown state gets the normal ring.
  const Rgb ring = state == "hover" ? kFlagHover : state == "checked" ? kFlagChecked : kFlagNormal;
  Canvas button(canvas_size, canvas_size);
  button.ellipse({4, 4, 172, 172}, ring);
  RgbaImage picture = button.image();

  const int flag_size = kFlagGrid * kSupersample;  // 144
  // The flag has a canvas of its own so that the circular mask trims the flag without touching the
  // ring.
  Canvas field(flag_size, flag_size);
  // Any value other than "jp" draws the crossed design.
  if (flag == "jp") {
    field.ellipse({0, 0, 143, 143}, kWhite);
    field.ellipse({48, 48, 96, 96}, kJapanRed);
  } else {
    field.ellipse({0, 0, 143, 143}, kUnionBlue);
    using Points = std::vector<std::pair<double, double>>;
    // Corners are in the 36-unit grid, so {3, 10} becomes {12, 40} when drawn. White comes before
    // red: the narrower red bands must lie on top to keep a white border.
    const std::array<std::pair<Points, Rgb>, 4> diagonals{{
        {{{3, 10}, {26, 33}, {33, 26}, {10, 3}}, kWhite},
        {{{26, 3}, {3, 26}, {10, 33}, {33, 10}}, kWhite},
        {{{5, 8}, {28, 31}, {31, 28}, {8, 5}}, kUnionRed},
        {{{28, 5}, {5, 28}, {8, 31}, {31, 8}}, kUnionRed},
    }};
    for (const auto& [points, colour] : diagonals)
      field.polygon(_scaled_points(points, kSupersample), colour);
    // The upright bars are given in drawing pixels, not grid units, and cover the middle of the
    // diagonals. Red at 64 to 80 leaves 12 white pixels on either side within 52 to 92. The bars
    // end one pixel beyond the canvas, where cairo clips them.
    field.rectangle({0, 52, 144, 92}, kWhite);
    field.rectangle({52, 0, 92, 144}, kWhite);
    field.rectangle({0, 64, 144, 80}, kUnionRed);
    field.rectangle({64, 0, 80, 144}, kUnionRed);
  }
  RgbaImage flag_image = field.image();
  // The bands and bars reach outside the blue circle; the mask cuts them back to a round shape
  // before compositing.
  put_alpha(flag_image, _circle_mask(kFlagGrid, kSupersample));
  alpha_composite(picture, flag_image, kFlagOffset, kFlagOffset);

  const int size = _scaled_pixel(kFlagSize, ui_scale);
  return resize_lanczos(picture, size, size);
}

RgbaImage render_run_image(const std::string& text, bool hover, double ui_scale) {
  const int canvas_size = kRunSize * kSupersample;  // 296
  Canvas canvas(canvas_size, canvas_size);
  canvas.ellipse({4, 4, 292, 292}, hover ? kRingHover : kSubtleBg);
  canvas.ellipse({24, 24, 272, 272}, hover ? kRunFillHover : kRunFill);

  const CaptionFont font = choose_caption_font();
  // The font was opened while it was being chosen, so this finds it in the cache and does not
  // return null.
  const LoadedFont* loaded = open_font(font.path, font.index);
  cairo_t* cr = canvas.cr();
  cairo_set_font_face(cr, loaded->cairo);
  cairo_set_font_size(cr, font.size);
  cairo_font_options_t* options = cairo_font_options_create();
  // Text has its own anti-aliasing setting, which the one made in Canvas does not affect.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  // Measure with the top of the line (the ascent) as reference point, as
  // the caption is drawn.
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  const double left = te.x_bearing, right = te.x_bearing + te.width;
  const double top = fe.ascent + te.y_bearing, bottom = top + te.height;
  const double x = (canvas_size - (right - left)) / 2;
  const double y = (canvas_size - (bottom - top)) / 2 - kCaptionLift;

  canvas.set_colour(kWhite);
  // Cairo places text by its baseline, while y is the top of the line, so the ascent is added. A
  // caption 40 high gives y = (296 - 40) / 2 - 8 = 120; with an ascent of 50 the baseline lies at
  // 170.
  cairo_move_to(cr, x, y + fe.ascent);
  cairo_show_text(cr, text.c_str());
  // Errors stay in the context, so this one test also catches a failure in the earlier font and
  // measuring calls.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw RuntimeError(std::string("cannot draw the caption: ") +
                       cairo_status_to_string(cairo_status(cr)));

  const int size = _scaled_pixel(kRunSize, ui_scale);
  return resize_lanczos(canvas.image(), size, size);
}

std::string photo_from_image(Tcl_Interp* interp, const RgbaImage& image) {
  if (!interp) throw tk::TclError("no Tk interpreter");
  std::array<Tcl_Obj*, 3> words{Tcl_NewStringObj("image", -1), Tcl_NewStringObj("create", -1),
                                Tcl_NewStringObj("photo", -1)};
  // Tcl_EvalObjv needs arguments that hold a reference, and new objects start with none.
  for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
  const int rc = Tcl_EvalObjv(interp, int(words.size()), words.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  if (rc != TCL_OK) throw tk::TclError(Tcl_GetStringResult(interp));
  // Copied at once, because the next command overwrites the interpreter's result.
  const std::string name = Tcl_GetStringResult(interp);

  auto fail = [&](const std::string& why) {
    // The message is saved before the delete command replaces the result; an empty reason means
    // that Tk has left its own. The lambda always throws, so the code after a call to it runs only
    // on success, and the half-made photo is removed first.
    const std::string msg = why.empty() ? std::string(Tcl_GetStringResult(interp)) : why;
    std::array<Tcl_Obj*, 3> del{Tcl_NewStringObj("image", -1), Tcl_NewStringObj("delete", -1),
                                Tcl_NewStringObj(name.c_str(), -1)};
    for (Tcl_Obj* w : del) Tcl_IncrRefCount(w);
    Tcl_EvalObjv(interp, int(del.size()), del.data(), TCL_EVAL_GLOBAL);
    for (Tcl_Obj* w : del) Tcl_DecrRefCount(w);
    throw tk::TclError(msg);
  };

  Tk_PhotoHandle photo = Tk_FindPhoto(interp, name.c_str());
  if (!photo) fail("photo image " + name + " not found");
  if (Tk_PhotoSetSize(interp, photo, image.width, image.height) != TCL_OK) fail("");
  Tk_PhotoImageBlock block;
  block.pixelPtr = const_cast<unsigned char*>(image.pixels.data());
  block.width = image.width;
  block.height = image.height;
  // Rows follow each other without padding, in bytes: a picture 74 wide has a pitch of 296. The
  // offsets name the places of red, green, blue and alpha in a pixel.
  block.pitch = image.width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  // The SET rule stores the pixels with their alpha as they are, instead of blending them with the
  // photo's content.
  if (Tk_PhotoPutBlock(interp, photo, &block, 0, 0, image.width, image.height,
                       TK_PHOTO_COMPOSITE_SET) != TCL_OK)
    fail("");
  Tcl_ResetResult(interp);
  return name;
}

// Each call creates a new photo, which stays in the interpreter until it is deleted by the
// returned name.
std::string make_flag_image(Tcl_Interp* interp, const std::string& flag,
                            const std::string& state, double ui_scale) {
  return photo_from_image(interp, render_flag_image(flag, state, ui_scale));
}

std::string make_run_image(Tcl_Interp* interp, const std::string& text, bool hover,
                           double ui_scale) {
  return photo_from_image(interp, render_run_image(text, hover, ui_scale));
}

}  // namespace brevant
