#include "engine/outline.h"

#include <stdexcept>

namespace brevant {

Toc read_outline(const engine::Document& doc, bool simple) {
  throw std::logic_error("not yet");
}

int write_outline(engine::Document& doc, const Toc& toc, int collapse) {
  throw std::logic_error("not yet");
}

}  // namespace brevant
