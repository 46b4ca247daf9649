#include "prep/m46pdf_resize.h"

namespace brevant {

const std::map<std::string, std::pair<int, int>> PAGE_SIZES = {
    {"A3", {842, 1191}}, {"A4", {595, 842}}, {"A5", {420, 595}},
    {"B4", {729, 1032}}, {"B5", {516, 729}},
};

}  // namespace brevant
