// On a desktop whose language is not Japanese, the program's Japanese texts
// still come in the options window's Japanese sans face: Tk's named fonts
// (message boxes, file dialogs, menus, entries) and the continue/quit
// window name it, instead of leaving Japanese to a per-character fallback
// that the desktop's language picks (a Chinese serif face under C).
#include <string>
#include <vector>

#include "desktop_language.h"
#include "m05_support.h"
#include "platform/console.h"
#include "tk_wait.h"
#include "ui/m06finish_message.h"

using namespace brevant;
namespace m06 = brevant::m06finish_message;

namespace {

class JapaneseFace : public m05test::WindowTest {};

std::string family_of(tk::Interp& ip, const std::string& font) {
  return ip.call({"font", "actual", font, "-family"});
}

TEST_F(JapaneseFace, NamedFontsAndTheQuestionWindowOnACDesktop) {
  uitest::DesktopLanguage language("C");
  ASSERT_FALSE(uitest::fonts_prefer_japanese())
      << "this process's fonts follow another desktop language; run the test alone";
  FileSelectorApp app;
  tk::Interp& ip = *app.interp;
  // The face of the options window's own labels.
  const std::string face = family_of(ip, ip.call({"ttk::style", "lookup", "Field.TLabel", "-font"}));
  EXPECT_EQ(face, "Noto Sans CJK JP");
  for (const char* font : {"TkDefaultFont", "TkTextFont", "TkCaptionFont", "TkIconFont",
                           "TkHeadingFont", "TkMenuFont"}) {
    SCOPED_TRACE(font);
    EXPECT_EQ(family_of(ip, font), face);
  }

  std::vector<std::string> question_faces;
  m06::set_shown_hook([&](m06::FileSelectorApp& question) {
    tk::Interp& r = question.root;
    tktest::when(
        r, "the question on screen", [&r] { return r.call({"winfo", "viewable", "."}) == "1"; },
        [&] {
          for (const std::string& w :
               {question.status_label, question.continue_button, question.quit_button})
            question_faces.push_back(family_of(r, r.call({w, "cget", "-font"})));
          for (const char* font : {"TkDefaultFont", "TkCaptionFont"})
            question_faces.push_back(family_of(r, font));
          r.call({question.continue_button, "invoke"});
        },
        [&r] { r.call({"destroy", "."}); });
  });
  CapturedOutput out;
  m06::main("暫定フォルダの/data/temp_folderが既に存在します。\n上書きして続けてよいですか。");
  m06::set_shown_hook(nullptr);
  EXPECT_EQ(question_faces, std::vector<std::string>(5, face));
}

}  // namespace
