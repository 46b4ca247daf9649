// Outline entries as tests write them, and an outline as a readable line
// for failure messages.
#pragma once
#include <string>

#include "engine/outline.h"

namespace brevant::test {

// An entry without a landing point or style.
TocEntry E(int level, std::string title, int page);

// "(level,title,page) " per entry.
std::string describe(const Toc& toc);

}  // namespace brevant::test
