// Tk's own dialogs speak the desktop's language: Japanese under a Japanese
// locale (LC_ALL, LC_MESSAGES, LANG: the first one set and not empty
// counts), English otherwise; the program's own texts in them follow the
// window's language switch.
#include <filesystem>

#include "m05_support.h"
#include "tk_wait.h"

using namespace brevant;
using m05test::WindowTest;

namespace {

// The desktop's locale variables for the life of the object (none: unset).
class Locale {
 public:
  Locale(const char* lc_all, const char* lc_messages, const char* lang)
      : all_("LC_ALL", lc_all), messages_("LC_MESSAGES", lc_messages), lang_("LANG", lang) {}

 private:
  test::EnvVar all_, messages_, lang_;
};

struct Buttons {
  std::vector<std::string> texts;
  std::string answer;
};

// Opens a message box of `type` and reads its buttons' texts once it shows;
// the last button answers.
Buttons message_box(tk::Interp& ip, const std::string& type,
                    const std::vector<std::string>& names) {
  Buttons b;
  const std::string box = ".__tk__messagebox";
  tktest::when(
      ip, "the message box", [&] { return ip.widget_exists(box + "." + names.back()); },
      [&] {
        for (const auto& n : names) b.texts.push_back(ip.call({box + "." + n, "cget", "-text"}));
        ip.call({box + "." + names.back(), "invoke"});
      },
      [&] { ip.call({"destroy", box}); });
  b.answer = ip.call({"tk_messageBox", "-type", type, "-message", "?"});
  return b;
}

TEST(TkDialogLanguage, MessageBoxButtonsFollowTheDesktopLocale) {
  struct Case {
    const char *lc_all, *lc_messages, *lang;
    std::vector<std::string> okcancel, yesno;
  };
  const std::vector<std::string> ja_okcancel{"OK", "キャンセル"}, ja_yesno{"はい(Y)", "いいえ(N)"};
  const std::vector<std::string> en_okcancel{"OK", "Cancel"}, en_yesno{"Yes", "No"};
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", ja_okcancel, ja_yesno},
      {"ja_JP.UTF-8", nullptr, "en_US.UTF-8", ja_okcancel, ja_yesno},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", ja_okcancel, ja_yesno},
      {"", "", "ja", ja_okcancel, ja_yesno},  // empty values count as unset
      {"C", nullptr, "ja_JP.UTF-8", en_okcancel, en_yesno},
      {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", en_okcancel, en_yesno},
      {nullptr, nullptr, "C.UTF-8", en_okcancel, en_yesno},
      {nullptr, nullptr, nullptr, en_okcancel, en_yesno},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") + " LC_MESSAGES=" +
                 (c.lc_messages ? c.lc_messages : "(unset)") + " LANG=" +
                 (c.lang ? c.lang : "(unset)"));
    Locale locale(c.lc_all, c.lc_messages, c.lang);
    auto ip = tk::Interp::create_with_tk();
    Buttons okcancel = message_box(*ip, "okcancel", {"ok", "cancel"});
    EXPECT_EQ(okcancel.texts, c.okcancel);
    EXPECT_EQ(okcancel.answer, "cancel");
    Buttons yesno = message_box(*ip, "yesno", {"yes", "no"});
    EXPECT_EQ(yesno.texts, c.yesno);
    EXPECT_EQ(yesno.answer, "no");
  }
}

class TkDialogs : public WindowTest {};

// On a Japanese desktop the save dialog and its overwrite question are in
// Japanese; the title and the file type, the program's own texts, follow the
// window, here switched to English.
TEST_F(TkDialogs, SaveDialogOnAJapaneseDesktopWithTheWindowInEnglish) {
  Locale locale(nullptr, nullptr, "ja_JP.UTF-8");
  test::TempDir docs;
  test::write_file(docs / "result.pdf", "old");
  FileSelectorApp app;
  app._set_language("en");
  app.default_folder = docs.str();
  auto& ip = *app.interp;
  const std::string dialog = ".__tk_filedialog";
  const std::string f2 = dialog + ".contents.f2";
  const std::string question = dialog + ".__tk__messagebox";
  std::map<std::string, std::string> seen;
  auto text = [&](const std::string& w) { return ip.call({w, "cget", "-text"}); };
  auto give_up = [&] { ip.call({"destroy", dialog}); };
  tktest::when(
      ip, "the save dialog", [&] { return ip.widget_exists(f2 + ".ent"); },
      [&] {
        seen["title"] = ip.call({"wm", "title", dialog});
        seen["folder"] = text(dialog + ".contents.f1.lab");
        seen["name"] = text(f2 + ".lab");
        seen["type"] = text(f2 + ".lab2");
        seen["type shown"] = text(f2 + ".menu");
        seen["save"] = text(f2 + ".ok");
        seen["cancel"] = text(f2 + ".cancel");
        ip.call({f2 + ".ent", "delete", 0, "end"});
        ip.call({f2 + ".ent", "insert", 0, "result"});
        // The name is taken: the dialog asks before it overwrites.
        tktest::when(
            ip, "the overwrite question", [&] { return ip.widget_exists(question + ".yes"); },
            [&] {
              seen["question"] = ip.call({question + ".msg", "cget", "-text"});
              seen["yes"] = text(question + ".yes");
              seen["no"] = text(question + ".no");
              ip.call({question + ".yes", "invoke"});
            },
            give_up);
        ip.call({f2 + ".ok", "invoke"});
      },
      give_up);
  app.select_save_file();
  EXPECT_EQ(app.selected_file, docs / "result.pdf");
  EXPECT_EQ(seen["title"], "Select output PDF");
  EXPECT_EQ(seen["folder"], "フォルダ(D):");
  EXPECT_EQ(seen["name"], "ファイル名(N):");
  EXPECT_EQ(seen["type"], "ファイルの種類(T):");
  EXPECT_EQ(seen["type shown"], "PDF files (*.pdf)");
  EXPECT_EQ(seen["save"], "保存(S)");
  EXPECT_EQ(seen["cancel"], "キャンセル");
  EXPECT_EQ(seen["question"],
            "ファイル「" + (docs / "result.pdf") + "」は既にあります。\n上書きしますか?");
  EXPECT_EQ(seen["yes"], "はい(Y)");
  EXPECT_EQ(seen["no"], "いいえ(N)");
}

}  // namespace
