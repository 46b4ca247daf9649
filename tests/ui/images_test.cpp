// The window pictures: sizes, colours per state, flags, captions, fonts and
// their hand-over to Tk.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/fonts.h"
#include "support/fixtures.h"
#include "ui/m05select_folder_images.h"
#include "ui/tk/tk.h"

namespace {

namespace fs = std::filesystem;
using namespace brevant;

struct Colour {
  int r, g, b;
};

// Largest channel difference of a pixel to a colour.
int distance(const std::uint8_t* p, Colour c) {
  // The bytes widen to int before the subtraction, so 0 - 255 is -255 and counts as 255. Alpha is
  // left out here; near() checks it.
  return std::max({std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
}

// Only fully opaque pixels can match; a partly transparent one never counts, whatever its colour.
bool near(const std::uint8_t* p, Colour c, int tolerance) {
  return p[3] == 255 && distance(p, c) <= tolerance;
}

int count_near(const RgbaImage& img, Colour c, int tolerance) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) n += near(img.at(x, y), c, tolerance);
  return n;
}

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kJapanRed{188, 0, 45};
constexpr Colour kUnionBlue{1, 33, 105};
// The two reds differ by 16 in green. No pixel can therefore lie within 12 of this one and within
// 3 of kJapanRed, which the flag tests rely on.
constexpr Colour kUnionRed{200, 16, 46};

TEST(ScaledPixel, RoundsHalfToEvenAndNeverGivesZeroForASize) {
  struct Case {
    int value;
    double factor;
    int want;
  };
  // Halves go to the even neighbour: 3 x 1.5 = 4.5 gives 4, 5 x 1.5 = 7.5 gives 8. Results below 1
  // become 1, as 0.4 and -4.5 do here, but a value of 0 stays 0.
  const Case cases[] = {
      {0, 1.5, 0},   {1, 0.4, 1},   {-3, 1.5, 1},  {1, 1.5, 2},   {3, 1.5, 4},
      {5, 1.5, 8},   {9, 1.5, 14},  {11, 1.5, 16}, {2, 1.25, 2},  {6, 1.25, 8},
      {10, 1.25, 12}, {14, 1.25, 18}, {74, 1.25, 92}, {44, 1.0, 44},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_scaled_pixel(c.value, c.factor), c.want) << c.value << " x " << c.factor;
}

TEST(Pictures, SizesFollowTheScale) {
  struct Case {
    double scale;
    int flag, run;
  };
  // The run picture is 74 units wide, so 1.25 gives 92.5, which rounds to the even 92; the flag's
  // 44 units give a plain 55.
  const Case cases[] = {{1.0, 44, 74}, {1.25, 55, 92}, {1.5, 66, 111}, {2.0, 88, 148}};
  for (const Case& c : cases) {
    const RgbaImage flag = render_flag_image("gb", "normal", c.scale);
    const RgbaImage run = render_run_image("Run", false, c.scale);
    EXPECT_EQ(flag.width, c.flag) << c.scale;
    EXPECT_EQ(flag.height, c.flag) << c.scale;
    EXPECT_EQ(run.width, c.run) << c.scale;
    EXPECT_EQ(run.height, c.run) << c.scale;
    EXPECT_EQ(flag.pixels.size(), std::size_t(c.flag) * c.flag * 4);
    // The 1-pixel margin outside the disc is clear at the corners.
    EXPECT_EQ(flag.at(0, 0)[3], 0);
    EXPECT_EQ(run.at(run.width - 1, run.height - 1)[3], 0);
  }
}

TEST(FlagPicture, RingColourFollowsTheStateAndTheFlagDoesNot) {
  struct Case {
    std::string state;
    Colour ring;
  };
  // Normal and hover are the closest pair, 10 apart in green and blue, so a tolerance of 2 cannot
  // take one state's ring for another's.
  const Case cases[] = {
      {"normal", {231, 236, 242}},
      {"hover", {234, 246, 252}},
      {"checked", {215, 238, 249}},
      {"pressed", {231, 236, 242}},  // unknown states look normal
      {"", {231, 236, 242}},
  };
  // At scale 2 the ring is 6 pixels wide, so its middle keeps its colour.
  const RgbaImage normal = render_flag_image("gb", "normal", 2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const RgbaImage img = render_flag_image("gb", c.state, 2.0);
    // One point on each side of the 88-pixel picture; 82 mirrors 5, since the last index is 87.
    for (auto [x, y] : {std::pair{44, 5}, {5, 44}, {82, 44}, {44, 82}}) {
      const auto* p = img.at(x, y);
      EXPECT_TRUE(near(p, c.ring, 2))
          << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
          << int(p[3]);
    }
    // Inside the flag disc every pixel is the same in every state.
    for (int y = 24; y < 64; ++y)
      for (int x = 24; x < 64; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(img.at(x, y)[k], normal.at(x, y)[k]);
  }
}

TEST(FlagPicture, JapaneseFlagIsARedDiscOnWhite) {
  for (double scale : {1.0, 1.5}) {
    const RgbaImage img = render_flag_image("jp", "normal", scale);
    const int c = img.width / 2;
    EXPECT_TRUE(near(img.at(c, c), kJapanRed, 2)) << scale;
    // Halfway between the red disc and the flag's edge: white field.
    const int field = int(std::lround(img.width * 0.27));
    // At scale 1 `field` is 12 (44 x 0.27 = 11.88), which gives points above, left of and right of
    // the disc, the last at x = 31.
    for (auto [x, y] : {std::pair{c, field}, {field, c}, {img.width - 1 - field, c}})
      EXPECT_TRUE(near(img.at(x, y), kWhite, 3)) << scale << " " << x << "," << y;
    EXPECT_EQ(count_near(img, kUnionBlue, 20), 0);
  }
}

TEST(FlagPicture, BritishFlagForAnyOtherValue) {
  const RgbaImage gb = render_flag_image("gb", "hover", 1.0);
  // Red cross through the centre, white bars beside it, blue fields between.
  EXPECT_TRUE(near(gb.at(22, 22), kUnionRed, 6));
  EXPECT_GT(count_near(gb, kUnionRed, 12), 40);
  EXPECT_GT(count_near(gb, kWhite, 12), 40);
  EXPECT_GT(count_near(gb, kUnionBlue, 12), 8);
  EXPECT_EQ(count_near(gb, kJapanRed, 3), 0);
  // "JP" is in the list because the name is matched with its letter case. Whole pixel buffers are
  // compared, so a single differing byte fails.
  for (const std::string other : {"en", "fr", "", "JP"})
    EXPECT_EQ(render_flag_image(other, "hover", 1.0).pixels, gb.pixels) << other;
}

TEST(RunPicture, DiscRingAndCaption) {
  struct Case {
    bool hover;
    Colour ring, disc;
  };
  // Exactly drawn rings of the two states differ by 4 in blue, just beyond the tolerance of 3 used
  // below; the discs are 26 apart in red.
  const Case cases[] = {{false, {237, 243, 248}, {143, 29, 44}},
                        {true, {234, 246, 252}, {169, 37, 54}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hover ? "hover" : "normal");
    const RgbaImage img = render_run_image("Run", c.hover, 2.0);  // 148 px
    EXPECT_TRUE(near(img.at(74, 5), c.ring, 3));
    EXPECT_TRUE(near(img.at(5, 74), c.ring, 3));
    EXPECT_TRUE(near(img.at(74, 30), c.disc, 2));
    EXPECT_TRUE(near(img.at(74, 120), c.disc, 2));
    // The caption: white pixels around the middle of the disc.
    int white = 0;
    double sum_x = 0, sum_y = 0;
    for (int y = 16; y < img.height - 16; ++y)
      for (int x = 16; x < img.width - 16; ++x)
        if (near(img.at(x, y), kWhite, 40)) {
          ++white;
          sum_x += x;
          sum_y += y;
        }
    // Stops the test before the divisions by `white`.
    ASSERT_GT(white, 50);
    // 73.5 is the middle of the pixel indices 0 to 147. The sums give the mean position of the
    // white pixels, and the height is allowed more play than the width.
    EXPECT_NEAR(sum_x / white, 73.5, 6);
    EXPECT_NEAR(sum_y / white, 73.5, 10);
  }
}

// White pixels on the inner disc (radius 31 of 37 at scale 1).
int caption_pixels(const RgbaImage& img) {
  // At width 74 the centre is 36.5 and the radius 31. The ring outside must be left out: at (237,
  // 243, 248) it is only 18 from white and would pass the tolerance of 40.
  const double c = (img.width - 1) / 2.0, r = img.width * 31.0 / 74;
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (std::hypot(x - c, y - c) < r) n += near(img.at(x, y), kWhite, 40);
  return n;
}

TEST(RunPicture, EmptyCaptionDrawsOnlyTheDiscs) {
  const RgbaImage img = render_run_image("", false, 1.0);
  EXPECT_EQ(caption_pixels(img), 0);
  EXPECT_TRUE(near(img.at(37, 37), {143, 29, 44}, 1));
}

TEST(RunPicture, JapaneseCaptionDrawsGlyphs) {
  // Missing glyphs would all be the same box, so swapping the two
  // characters would change nothing.
  const RgbaImage a = render_run_image("作成", false, 1.0);
  const RgbaImage b = render_run_image("成作", false, 1.0);
  EXPECT_GT(caption_pixels(a), 20);
  EXPECT_NE(a.pixels, b.pixels);
  // A caption far wider than the button is cut at the picture's edges.
  const RgbaImage wide = render_run_image("WWWWWWWWWWWWWWWWWWWW", false, 1.0);
  EXPECT_EQ(wide.width, 74);
}

// Runs `body` with the current folder set to `dir`.
template <class F>
void in_folder(const fs::path& dir, F body) {
  // The current folder belongs to the whole process, so it is put back on both ways out. A failed
  // ASSERT in `body` only returns from the lambda and takes the normal way.
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  try {
    body();
  } catch (...) {
    fs::current_path(old);
    throw;
  }
  fs::current_path(old);
}

TEST(Fonts, FileNamesAreFoundHereFirstThenInTheSystemFolders) {
  const std::optional<std::string> system = find_font_file("DejaVuSans-Bold.ttf");
  ASSERT_TRUE(system.has_value()) << "fonts-dejavu-core missing";
  EXPECT_TRUE(fs::path(*system).is_absolute());
  EXPECT_EQ(find_font_file("dejavusans-BOLD.TTF"), system);  // letter case ignored
  EXPECT_EQ(find_font_file("no-such-font-file.ttf"), std::nullopt);
  EXPECT_EQ(find_font_file(""), std::nullopt);

  test::TempDir dir;
  test::write_file(dir / "DejaVuSans-Bold.ttf", test::read_file(*system));
  in_folder(dir.path(), [&] {
    // The bare name, not an absolute path, shows that the copy in the current folder won over the
    // system's.
    EXPECT_EQ(find_font_file("DejaVuSans-Bold.ttf"), "DejaVuSans-Bold.ttf");
  });
}

TEST(Fonts, CaptionFontFallsThroughMissingAndBrokenFiles) {
  const std::string dejavu = find_font_file("DejaVuSans-Bold.ttf").value();
  const FontFile fallback = default_font_file();
  EXPECT_NE(fs::path(fallback.path).filename().string().find("CJK"), std::string::npos)
      << fallback.path;

  const CaptionFont second = choose_caption_font({"no-such-font.ttc", "DejaVuSans-Bold.ttf"});
  EXPECT_EQ(second.path, dejavu);
  EXPECT_EQ(second.index, 0);
  EXPECT_EQ(second.size, 56);

  // With no usable name in the list, both the path and the face index come from
  // default_font_file().
  const CaptionFont none = choose_caption_font({"no-such-font.ttc", "no-such-font.ttf"});
  EXPECT_EQ(none.path, fallback.path);
  EXPECT_EQ(none.index, fallback.index);

  // The program's own order: a broken "meiryob.ttc" here is passed over,
  // "meiryo.ttc" is missing, "arialbd.ttf" here is taken.
  test::TempDir dir;
  test::write_file(dir / "meiryob.ttc", "not a font");
  // DejaVu's bytes under another name: what counts is that the file loads as a font, not which
  // font it is.
  test::write_file(dir / "arialbd.ttf", test::read_file(dejavu));
  in_folder(dir.path(), [&] {
    const CaptionFont chosen = choose_caption_font();
    EXPECT_EQ(chosen.path, "arialbd.ttf");
    EXPECT_EQ(chosen.size, 56);
  });
}

TEST(PhotoImages, PicturesBecomeTkPhotosOfTheirSize) {
  auto ip = tk::Interp::create_with_tk();
  const std::string flag = make_flag_image(ip->raw(), "jp", "checked", 1.5);
  const std::string run = make_run_image(ip->raw(), "作成", true, 1.5);
  const std::string again = make_flag_image(ip->raw(), "jp", "checked", 1.5);
  // Asking twice for the same picture makes two Tk images with names of their own.
  EXPECT_NE(flag, again);
  EXPECT_EQ(ip->call({"image", "type", flag}), "photo");
  EXPECT_EQ(ip->call_int({"image", "width", flag}), 66);
  EXPECT_EQ(ip->call_int({"image", "height", flag}), 66);
  EXPECT_EQ(ip->call_int({"image", "width", run}), 111);
  EXPECT_EQ(ip->call_int({"image", "height", run}), 111);
  // Colour and transparency arrive as drawn.
  EXPECT_EQ(ip->call({flag, "get", "33", "33"}), "188 0 45");
  // Tk answers 1 for a transparent pixel: the corner lies outside the disc, while 33, 33 is the
  // middle of the 66 pixels.
  EXPECT_EQ(ip->call({flag, "transparency", "get", "0", "0"}), "1");
  EXPECT_EQ(ip->call({flag, "transparency", "get", "33", "33"}), "0");
  // Column 55 is the middle of 111, and row 20 lies above the caption, so this is the plain hover
  // disc.
  EXPECT_EQ(ip->call({run, "get", "55", "20"}), "169 37 54");
  // A label can show it.
  ip->call({"label", ".l", "-image", run});
  EXPECT_EQ(ip->call({".l", "cget", "-image"}), run);
}

TEST(PhotoImages, WithoutTkTheToolkitErrorPropagates) {
  // An interpreter without Tk has no `image` command, so making the photo fails in Tcl itself.
  Tcl_Interp* plain = Tcl_CreateInterp();
  EXPECT_THROW(make_flag_image(plain, "gb", "normal"), tk::TclError);
  EXPECT_THROW(make_run_image(plain, "Run"), tk::TclError);
  EXPECT_THROW(photo_from_image(nullptr, RgbaImage(2, 2)), tk::TclError);
  Tcl_DeleteInterp(plain);
}

TEST(PngFiles, ReadBackAndFailuresAreFileErrors) {
  test::TempDir dir;
  test::write_file(dir / "bad.png", "not an image");
  EXPECT_THROW(read_png_image(dir / "bad.png"), ImageFileError);
  EXPECT_THROW(read_png_image(dir / "missing.png"), ImageFileError);
  const RgbaImage icon =
      read_png_image(std::string(BREVANT_SOURCE_DIR) + "/assets/icons/smallicon_v2.png");
  EXPECT_GT(icon.width, 0);
  EXPECT_EQ(icon.width, icon.height);
}

}  // namespace
