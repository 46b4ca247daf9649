// Lanczos-3 resampling of straight (not premultiplied) RGBA pixels.
#pragma once
#include <cstdint>
#include <vector>

namespace brevant {

// Resizes a `src_width` x `src_height` RGBA image (8 bits per channel,
// rows top to bottom, no padding) to `dst_width` x `dst_height` with a
// separable three-lobe Lanczos filter. The filter runs on colour multiplied
// by alpha, so transparent pixels add no colour fringe; when reducing, the
// filter's support grows with the reduction factor, and near the border the
// kernel is renormalised over the pixels that exist. Throws ValueError for a
// size below 1 or a buffer of the wrong length.
std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& src,
                                         int src_width, int src_height,
                                         int dst_width, int dst_height);

}  // namespace brevant
