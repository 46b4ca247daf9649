#include "pdftree/m21get_eachPDF_toc.h"

#include <functional>
#include <stdexcept>

namespace brevant {

std::size_t TocDict::KeyHash::operator()(const TocKey& k) const noexcept {
  return std::hash<std::string>()(k.title) * 31u + std::hash<int>()(k.page);
}

void TocDict::set(int page, const std::string& title, Toc toc) {
  TocKey key{page, title};
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second].second = std::move(toc);
    return;
  }
  index_.emplace(key, items_.size());
  items_.emplace_back(std::move(key), std::move(toc));
}

const Toc* TocDict::find(int page, const std::string& title) const {
  auto it = index_.find(TocKey{page, title});
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

TocDict get_each_pdf_toc(const FolderTreeTable& df) {
  throw std::logic_error("not yet");
}

}  // namespace brevant
