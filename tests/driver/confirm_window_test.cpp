// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pipeline_support.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "ui/m06finish_message.h"
#include "ui/tk_wait.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;
namespace m06 = brevant::m06finish_message;

// The pipeline asking through the real continue/quit window, as the program
// installs it: the window shows the problem list, its button lines reach
// the run's output, and each answer has its effect on the run.
TEST(CreatePdfWithWindow, ProblemListAnsweredInTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    std::string answer;
    bool output_made;
    const char* line;  // printed by the window, or null
  };
  const std::vector<Case> cases = {{"continue", true, m06::kContinueLine},
                                   {"close", true, nullptr},
                                   {"quit", false, m06::kQuitLine}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    TempDir dir;
    test::make_sample_tree(dir / "in");
    test::write_file(dir / "in/broken.pdf", "");
    test::PipelineSandbox sandbox;
    set_confirmation_dialog([](const std::string& message) { m06::main(message); });
    std::string shown;
    m06::set_shown_hook([&](m06::FileSelectorApp& app) {
      tk::Interp& r = app.root;
      tktest::when(
          r, "the question on screen", [&r] { return r.call({"winfo", "viewable", "."}) == "1"; },
          [&app, &r, &shown, &k] {
            shown = r.call({app.status_label, "cget", "-text"});
            if (k.answer == "continue") r.call({app.continue_button, "invoke"});
            if (k.answer == "quit") r.call({app.quit_button, "invoke"});
            if (k.answer == "close") r.call({"destroy", "."});
          },
          [&r] { r.call({"destroy", "."}); });
    });
    CapturedOutput out;
    bool quit = false;
    try {
      test::run_create_pdf(dir / "in", dir / "out.pdf", {});
    } catch (const QuitStop&) {
      quit = true;
    }
    m06::set_shown_hook(nullptr);
    EXPECT_EQ(quit, !k.output_made);
    EXPECT_EQ(fs::exists(dir / "out.pdf"), k.output_made);
    EXPECT_EQ(shown, invalid_pdf_text({{dir / "in/broken.pdf", "File size is 0"}}));
    const std::string& text = out.text();
    std::size_t list_at = text.find("問題のあるPDFファイル一覧:");
    ASSERT_NE(list_at, std::string::npos);
    if (k.line) {
      std::size_t line_at = text.find(std::string(k.line) + "\n");
      ASSERT_NE(line_at, std::string::npos);
      EXPECT_LT(list_at, line_at);
    } else {
      EXPECT_EQ(text.find(m06::kContinueLine), std::string::npos);
    }
  }
}
