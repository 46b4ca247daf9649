// Gives every bookmark its destination, zoom and colour and writes the
// outline with the chosen open level.
#pragma once
#include "engine/document.h"
#include "pdftree/m08get_Po_Zs.h"

namespace brevant {

engine::Document set_newtoc(engine::Document doc, double xratio, double yratio, int collapse,
                            int base_view_width_mm = BASE_VIEW_WIDTH_MM,
                            int base_view_height_mm = BASE_VIEW_HEIGHT_MM,
                            bool apply_tebrix_bookmark_colors = false);

}  // namespace brevant
