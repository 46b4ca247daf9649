// Keywords of the final save.
#pragma once

namespace brevant {

// Garbage collection level 1..4 and compression of streams.
struct SaveOptions {
  int garbage = 1;
  bool deflate = false;
  bool operator==(const SaveOptions&) const = default;
};

}  // namespace brevant
