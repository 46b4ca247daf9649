// Toolkit words the options window builds again and again: lists of whole
// numbers (paddings, sizes) and font descriptions.
#pragma once
#include <string>
#include <vector>

#include "ui/tk/tk.h"

namespace brevant {

inline tk::Word ints(const std::vector<int>& v) {
  std::vector<std::string> s;
  for (int x : v) s.push_back(std::to_string(x));
  return tk::Word(s);
}

// {family size ?weight?}
inline tk::Word font(const std::string& family, int size, const std::string& weight = "") {
  std::vector<std::string> f{family, std::to_string(size)};
  if (!weight.empty()) f.push_back(weight);
  return tk::Word(f);
}

}  // namespace brevant
