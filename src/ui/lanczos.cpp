#include "ui/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/errors.h"

namespace brevant {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos(double x) {
  x = std::fabs(x);
  return x < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0;
}

// Weights of one output coordinate: the source index of the first tap and
// the normalised taps.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Taps> make_taps(int src_size, int dst_size) {
  const double factor = double(src_size) / dst_size;  // > 1 when reducing
  const double stretch = std::max(factor, 1.0);
  const double support = kLobes * stretch;
  std::vector<Taps> all(dst_size);
  for (int i = 0; i < dst_size; ++i) {
    const double centre = (i + 0.5) * factor;
    const int lo = std::max(int(centre - support + 0.5), 0);
    const int hi = std::min(int(centre + support + 0.5), src_size);
    Taps& t = all[i];
    t.first = lo;
    double total = 0.0;
    for (int j = lo; j < hi; ++j) {
      const double w = lanczos((j + 0.5 - centre) / stretch);
      t.weights.push_back(w);
      total += w;
    }
    // Near the border part of the kernel falls outside the image: spread
    // what is left so that the weights still sum to one.
    if (total != 0.0)
      for (double& w : t.weights) w /= total;
  }
  return all;
}

// One filter pass along rows (`across`) or columns over straight RGBA
// floats. Each output weighs colour by alpha (so a clear pixel lends no
// colour) and stores straight colour again; values are clamped to 0..255
// between the passes.
std::vector<float> filter_pass(const std::vector<float>& in, int w, int h, bool across,
                               const std::vector<Taps>& taps) {
  const int out_w = across ? int(taps.size()) : w;
  const int out_h = across ? h : int(taps.size());
  const std::size_t step = across ? 4 : std::size_t(w) * 4;  // to the next tap
  std::vector<float> out(std::size_t(out_w) * out_h * 4);
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x) {
      const Taps& t = taps[across ? x : y];
      const std::size_t first = across ? (std::size_t(y) * w + t.first) * 4
                                       : (std::size_t(t.first) * w + x) * 4;
      const float* p = &in[first];
      double colour[3] = {0, 0, 0}, alpha = 0, weight = 0;
      for (double wt : t.weights) {
        const double a = wt * (p[3] / 255.0);
        colour[0] += a * p[0];
        colour[1] += a * p[1];
        colour[2] += a * p[2];
        weight += a;
        alpha += wt * p[3];
        p += step;
      }
      float* o = &out[(std::size_t(y) * out_w + x) * 4];
      const double k = std::fabs(weight) < 1e-12 ? 0.0 : 1.0 / weight;
      for (int c = 0; c < 3; ++c) o[c] = float(std::clamp(colour[c] * k, 0.0, 255.0));
      o[3] = float(std::clamp(alpha, 0.0, 255.0));
    }
  return out;
}

}  // namespace

std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& src,
                                         int src_width, int src_height,
                                         int dst_width, int dst_height) {
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1)
    throw ValueError("image size must be at least 1 by 1");
  if (src.size() != std::size_t(src_width) * src_height * 4)
    throw ValueError("pixel buffer does not match the image size");

  const std::vector<Taps> across = make_taps(src_width, dst_width);
  const std::vector<Taps> down = make_taps(src_height, dst_height);
  std::vector<float> px(src.begin(), src.end());
  // The direction that shrinks more goes second, as ImageMagick does.
  if (double(dst_width) / src_width > double(dst_height) / src_height) {
    px = filter_pass(px, src_width, src_height, true, across);
    px = filter_pass(px, dst_width, src_height, false, down);
  } else {
    px = filter_pass(px, src_width, src_height, false, down);
    px = filter_pass(px, src_width, dst_height, true, across);
  }

  std::vector<std::uint8_t> dst(px.size());
  for (std::size_t i = 0; i < px.size(); i += 4) {
    dst[i + 3] = std::uint8_t(std::lround(px[i + 3]));
    if (dst[i + 3] == 0) continue;  // a clear pixel keeps no colour
    for (int c = 0; c < 3; ++c) dst[i + c] = std::uint8_t(std::lround(px[i + c]));
  }
  return dst;
}

}  // namespace brevant
