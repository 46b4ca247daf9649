#include "pdftree/m03make_bookmark.h"

#include <stdexcept>

namespace brevant {

engine::Document add_bookmarks_to_pdf(const FolderTreeTable& df, int max_levels,
                                      engine::Document doc) {
  throw std::logic_error("not yet");
}

}  // namespace brevant
