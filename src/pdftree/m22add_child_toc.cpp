#include "pdftree/m22add_child_toc.h"

#include <stdexcept>

namespace brevant {

engine::Document add_children_to_existing_toc(engine::Document doc, const TocDict& toc_dict) {
  throw std::logic_error("not yet");
}

}  // namespace brevant
