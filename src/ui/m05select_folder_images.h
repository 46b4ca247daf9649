// Pictures of the options window: the flag buttons and the run button,
// drawn at four times their size and reduced with the Lanczos filter.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brevant {

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4

  RgbaImage() = default;
  // A new image filled with one colour (default: transparent white).
  RgbaImage(int w, int h, std::uint8_t r = 255, std::uint8_t g = 255,
            std::uint8_t b = 255, std::uint8_t a = 0);

  std::uint8_t* at(int x, int y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &pixels[(std::size_t(y) * width + x) * 4];
  }
};

// An 8-bit grey mask.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
  std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Failure to read an image file (missing, unreadable or not an image).
class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Window scaling of a 96-DPI size: 0 stays 0, anything else becomes the
// larger of 1 and value * factor rounded half to even.
int _scaled_pixel(int value, double factor);

// (size*scale) square mask: 255 inside the disc touching all four edges, 0 outside.
GreyImage _circle_mask(int size, int scale);

// Each point multiplied by `scale`, order kept.
std::vector<std::pair<double, double>> _scaled_points(
    const std::vector<std::pair<double, double>>& points, double scale);

// Resizes with the Lanczos filter (three lobes, on premultiplied colour).
RgbaImage resize_lanczos(const RgbaImage& image, int width, int height);

// Reads a PNG file as RGBA. Throws ImageFileError.
RgbaImage read_png_image(const std::string& path);

// The caption font of the run button: the first of `names` that is found
// (see find_font_file) and that FreeType opens, its first face, at 56 pixels;
// when none does, the default font (default_font_file) at its default size.
struct CaptionFont {
  std::string path;
  int index = 0;
  double size = 0;
};
CaptionFont choose_caption_font(const std::vector<std::string>& names = {
                                    "meiryob.ttc", "meiryo.ttc", "arialbd.ttf"});

// The flag button picture: "jp" draws the Japanese flag, anything else the
// British one; state "hover" / "checked" / anything else (normal).
RgbaImage render_flag_image(const std::string& flag, const std::string& state,
                            double ui_scale = 1.0);

// The run button picture with `text` centred in white.
RgbaImage render_run_image(const std::string& text, bool hover = false,
                           double ui_scale = 1.0);

// Hands an image to Tk as a new photo image and returns the photo's name.
// Throws tk::TclError with Tk's message when Tk fails (for example when
// Tk is not loaded in `interp`).
std::string photo_from_image(Tcl_Interp* interp, const RgbaImage& image);

// The two pictures as new Tk photo images (their names).
std::string make_flag_image(Tcl_Interp* interp, const std::string& flag,
                            const std::string& state, double ui_scale = 1.0);
std::string make_run_image(Tcl_Interp* interp, const std::string& text,
                           bool hover = false, double ui_scale = 1.0);

}  // namespace brevant
