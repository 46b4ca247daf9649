// The options window's combo boxes show every one of their entries whole,
// in both languages and at every display scale.
#include "m05_support.h"

using namespace brevant;
using m05test::WindowTest;

namespace {

class ComboBoxes : public WindowTest {};

// A themed entry's text area is its -width times the width of "0" in its
// font; a longer entry is cut off at the right edge.
TEST_F(ComboBoxes, EveryEntryFitsItsBox) {
  FileSelectorApp app;
  tk::Interp& ip = *app.interp;
  for (const char* language : {"ja", "en"}) {
    app._set_language(language);
    ip.call({"update", "idletasks"});
    for (const std::string& combo : {app.save_mode_combo, app.resize_size_combo,
                                     app.page_font_combo, app.page_color_combo}) {
      const std::string font = ip.call({combo, "cget", "-font"});
      const int chars = ip.call_int({combo, "cget", "-width"});
      const int room = chars * ip.call_int({"font", "measure", font, "0"});
      for (const std::string& value : ip.call_list({combo, "cget", "-values"})) {
        SCOPED_TRACE(std::string(language) + " " + combo + " " + value);
        EXPECT_LE(ip.call_int({"font", "measure", font, value}), room);
      }
    }
  }
}

}  // namespace
