// The Lanczos reduction: against ImageMagick's Lanczos, and its own rules
// (premultiplied colour, renormalised border, argument checks).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/errors.h"
#include "support/fixtures.h"
#include "ui/lanczos.h"
#include "ui/m05select_folder_images.h"

namespace {

using brevant::RgbaImage;
using brevant::ValueError;
using brevant::lanczos_resize;
using brevant::resize_lanczos;

// A test picture with hard and soft edges, thin lines, partial and full
// transparency: what the window pictures are made of.
void draw_test_picture(const std::string& png, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0.9, 0.93, 0.95);
  cairo_arc(cr, w / 2.0, h / 2.0, std::min(w, h) / 2.0 - 4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.55, 0.11, 0.17);
  cairo_arc(cr, w / 2.0, h / 2.0, std::min(w, h) / 3.0, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (int x = 8; x < w; x += 11) {
    cairo_rectangle(cr, x, h / 4.0, 3, h / 2.0);
    cairo_fill(cr);
  }
  cairo_set_source_rgba(cr, 0.0, 0.2, 0.8, 0.5);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, w * 0.6, h);
  cairo_line_to(cr, w * 0.2, h);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
}

TEST(Lanczos, MatchesImageMagickWithinTwelveLevels) {
  if (!brevant::test::have_program("convert")) GTEST_SKIP() << "ImageMagick not installed";
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {
      {176, 176, 44, 44},   // flag picture at 100 %
      {176, 176, 66, 66},   // flag picture at 150 %
      {296, 296, 74, 74},   // run picture at 100 %
      {296, 296, 111, 111}, // run picture at 150 %, odd factor
      {120, 80, 50, 30},    // different factors across and down
  };
  brevant::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                 std::to_string(c.dw) + "x" + std::to_string(c.dh));
    const std::string in = dir / "in.png", out = dir / "out.png";
    draw_test_picture(in, c.sw, c.sh);
    const RgbaImage src = brevant::read_png_image(in);
    int status = -1;
    brevant::test::run_program({"convert", in, "-filter", "Lanczos", "-resize",
                                std::to_string(c.dw) + "x" + std::to_string(c.dh) + "!",
                                "PNG32:" + out},
                               &status);
    ASSERT_EQ(status, 0);
    const RgbaImage want = brevant::read_png_image(out);
    ASSERT_EQ(want.width, c.dw);
    ASSERT_EQ(want.height, c.dh);
    const RgbaImage got = resize_lanczos(src, c.dw, c.dh);
    ASSERT_EQ(got.width, c.dw);
    ASSERT_EQ(got.height, c.dh);
    // Compare colour multiplied by alpha: the colour of a nearly clear
    // pixel carries no weight on screen.
    int worst = 0;
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x) {
        const auto* g = got.at(x, y);
        const auto* w = want.at(x, y);
        worst = std::max(worst, std::abs(int(g[3]) - int(w[3])));
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, int(std::lround(std::abs(g[k] * g[3] - w[k] * w[3]) / 255.0)));
      }
    EXPECT_LE(worst, 12);
  }
}

TEST(Lanczos, FlatAreasStayFlatUpToTheBorder) {
  // Renormalising at the border keeps an even colour even at the edges.
  const RgbaImage flat(40, 30, 143, 29, 44, 255);
  for (auto [w, h] : {std::pair{10, 10}, {13, 7}, {40, 30}, {80, 45}}) {
    const RgbaImage out = resize_lanczos(flat, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto* p = out.at(x, y);
        ASSERT_EQ(p[0], 143);
        ASSERT_EQ(p[1], 29);
        ASSERT_EQ(p[2], 44);
        ASSERT_EQ(p[3], 255);
      }
  }
}

TEST(Lanczos, TransparentWhiteLeavesNoFringe) {
  // Left half opaque blue, right half transparent white: the edge pixels
  // fade out but keep the blue, they do not turn pale.
  RgbaImage img(64, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      auto* p = img.at(x, y);
      p[0] = 1, p[1] = 33, p[2] = 105, p[3] = 255;
    }
  const RgbaImage out = resize_lanczos(img, 16, 4);
  bool saw_partial = false;
  for (int x = 0; x < 16; ++x) {
    const auto* p = out.at(x, 2);
    if (p[3] > 0 && p[3] < 255) saw_partial = true;
    if (p[3] >= 16) {
      EXPECT_LE(std::abs(p[0] - 1), 3) << "x=" << x;
      EXPECT_LE(std::abs(p[1] - 33), 3) << "x=" << x;
      EXPECT_LE(std::abs(p[2] - 105), 3) << "x=" << x;
    }
  }
  EXPECT_TRUE(saw_partial);
}

TEST(Lanczos, SameSizeIsAnExactCopy) {
  RgbaImage img(9, 5);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = std::uint8_t(i * 37);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) img.at(x, y)[3] = 255;
  EXPECT_EQ(resize_lanczos(img, 9, 5).pixels, img.pixels);
}

TEST(Lanczos, RejectsBadSizes) {
  const std::vector<std::uint8_t> px(4 * 4 * 4, 0);
  EXPECT_THROW(lanczos_resize(px, 4, 4, 0, 2), ValueError);
  EXPECT_THROW(lanczos_resize(px, 4, 4, 2, -1), ValueError);
  EXPECT_THROW(lanczos_resize(px, 0, 4, 2, 2), ValueError);
  EXPECT_THROW(lanczos_resize(px, 4, 3, 2, 2), ValueError);  // buffer too long
}

}  // namespace
