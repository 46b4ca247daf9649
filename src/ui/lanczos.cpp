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

}  // namespace

std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& src,
                                         int src_width, int src_height,
                                         int dst_width, int dst_height) {
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1)
    throw ValueError("image size must be at least 1 by 1");
  if (src.size() != std::size_t(src_width) * src_height * 4)
    throw ValueError("pixel buffer does not match the image size");

  // Premultiplied floating-point copy of the source.
  std::vector<float> pre(src.size());
  for (std::size_t p = 0; p < src.size(); p += 4) {
    const float a = src[p + 3] / 255.0f;
    pre[p] = src[p] * a;
    pre[p + 1] = src[p + 1] * a;
    pre[p + 2] = src[p + 2] * a;
    pre[p + 3] = src[p + 3];
  }

  // Horizontal pass: src_height rows of dst_width pixels.
  const std::vector<Taps> hx = make_taps(src_width, dst_width);
  std::vector<float> mid(std::size_t(dst_width) * src_height * 4);
  for (int y = 0; y < src_height; ++y) {
    const float* row = &pre[std::size_t(y) * src_width * 4];
    float* out = &mid[std::size_t(y) * dst_width * 4];
    for (int x = 0; x < dst_width; ++x) {
      const Taps& t = hx[x];
      double acc[4] = {0, 0, 0, 0};
      const float* p = row + std::size_t(t.first) * 4;
      for (double w : t.weights) {
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
        p += 4;
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = float(acc[c]);
    }
  }

  // Vertical pass, then back to straight colour.
  const std::vector<Taps> vy = make_taps(src_height, dst_height);
  std::vector<std::uint8_t> dst(std::size_t(dst_width) * dst_height * 4);
  const std::size_t stride = std::size_t(dst_width) * 4;
  auto to_byte = [](double v) {
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
  };
  for (int y = 0; y < dst_height; ++y) {
    const Taps& t = vy[y];
    for (int x = 0; x < dst_width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const float* p = &mid[std::size_t(t.first) * stride + std::size_t(x) * 4];
      for (double w : t.weights) {
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
        p += stride;
      }
      std::uint8_t* o = &dst[std::size_t(y) * stride + std::size_t(x) * 4];
      const double alpha = std::clamp(acc[3], 0.0, 255.0);
      o[3] = to_byte(alpha);
      if (o[3] == 0) {
        o[0] = o[1] = o[2] = 0;
      } else {
        const double k = 255.0 / alpha;
        for (int c = 0; c < 3; ++c) o[c] = to_byte(acc[c] * k);
      }
    }
  }
  return dst;
}

}  // namespace brevant
