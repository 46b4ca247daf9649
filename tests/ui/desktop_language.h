// The desktop's language in window tests: the locale variables that Tk's
// message catalogue and the font configuration read.
#pragma once
#include <fontconfig/fontconfig.h>

#include "support/fixtures.h"

namespace uitest {

// The desktop's language for the life of the object: LANG, with the
// variables that would take precedence (and fontconfig's own) unset.
class DesktopLanguage {
 public:
  explicit DesktopLanguage(const char* lang)
      : all_("LC_ALL", nullptr),
        ctype_("LC_CTYPE", nullptr),
        messages_("LC_MESSAGES", nullptr),
        fc_lang_("FC_LANG", nullptr),
        lang_("LANG", lang) {}

 private:
  brevant::test::EnvVar all_, ctype_, messages_, fc_lang_, lang_;
};

// Whether the font configuration of this process prefers Japanese faces.
// It reads the desktop's language once per process, so a test that needs
// another language must run in a process of its own (ctest runs each test
// so).
inline bool fonts_prefer_japanese() {
  FcStrSet* langs = FcGetDefaultLangs();
  const bool ja = FcStrSetMember(langs, reinterpret_cast<const FcChar8*>("ja"));
  FcStrSetDestroy(langs);
  return ja;
}

}  // namespace uitest
