// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/run_loop.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "ui/m05select_folder.h"
#include "ui/tk_wait.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Replaces the window's message boxes for the life of the object; each box
// is recorded and answered by `answer`.
class MessageBoxes {
 public:
  explicit MessageBoxes(std::function<std::string(tk::Interp&, const MessageBoxRequest&)> answer)
      : answer_(std::move(answer)) {
    previous_ = set_message_box([this](tk::Interp& ip, const MessageBoxRequest& r) {
      shown.push_back(r);
      return answer_(ip, r);
    });
  }
  ~MessageBoxes() { set_message_box(previous_); }
  std::vector<MessageBoxRequest> shown;

 private:
  std::function<std::string(tk::Interp&, const MessageBoxRequest&)> answer_;
  MessageBox previous_;
};

// Chooses the folder and the output file and presses Run once the window's
// loop runs (a timer runs only from the event loop).
std::function<void(FileSelectorApp&)> choose_and_run(const std::string& folder,
                                                     const std::string& output) {
  return [=](FileSelectorApp& app) {
    app.selected_folder = folder;
    app.selected_file = output;
    app.interp->after(0, [&app] { app.finish(); });
  };
}

// Once the window waits after a failed run (its Run button armed for a
// retry), presses Run again or, with `retry` false, the close box.
void answer_failed_run(FileSelectorApp& app, bool retry) {
  tk::Interp& ip = *app.interp;
  tktest::when(
      ip, "the retry button",
      [&] { return !ip.call({"bind", app.run_button, "<Button-1>"}).empty(); },
      [&app, &ip, retry] {
        if (retry)
          ip.call({"event", "generate", app.run_button, "<Button-1>", "-x", 5, "-y", 5});
        else
          ip.call({"eval", ip.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
      },
      [&app] { app.cancel(); });
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

// The program's run loop on its real options window: the selection's run,
// the completion question, the error box, a retry and the close box, with
// the exit statuses of each path.
TEST(MainLoop, OnTheOptionsWindow) {
  if (!have_display()) GTEST_SKIP() << "no display";
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::PipelineSandbox sandbox;

  {
    SCOPED_TRACE("success, OK in the completion question");
    MessageBoxes boxes([](tk::Interp&, const MessageBoxRequest&) { return std::string("ok"); });
    CapturedOutput out;
    EXPECT_EQ(main_loop(choose_and_run(dir / "in", dir / "ok.pdf")), 0);
    EXPECT_TRUE(fs::exists(dir / "ok.pdf"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].type, "okcancel");
    EXPECT_NE(out.text().find("PDF作成が完了しました: " + (dir / "ok.pdf")), std::string::npos);
  }
  {
    SCOPED_TRACE("failure, retry, failure, close box");
    fs::create_directories(dir / "blocked.pdf");
    int retries_left = 1;
    FileSelectorApp* window = nullptr;
    MessageBoxes boxes([&](tk::Interp&, const MessageBoxRequest&) {
      // After the error box the window waits: the retry button once, then
      // the close box.
      answer_failed_run(*window, retries_left-- > 0);
      return std::string("ok");
    });
    CapturedOutput out;
    int status = main_loop([&](FileSelectorApp& app) {
      window = &app;
      choose_and_run(dir / "in", dir / "blocked.pdf")(app);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(boxes.shown.size(), 2u);  // one error box per run
    EXPECT_EQ(boxes.shown[0].message, boxes.shown[1].message);
    EXPECT_NE(boxes.shown[0].message.find("対象ファイル: " + (dir / "blocked.pdf")),
              std::string::npos);
    std::size_t first = out.text().find("処理中にエラーが発生しました。");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.text().find("処理中にエラーが発生しました。", first + 1), std::string::npos);
  }
  {
    SCOPED_TRACE("closed without Run");
    MessageBoxes boxes([](tk::Interp&, const MessageBoxRequest&) { return std::string("ok"); });
    CapturedOutput out;
    int status = main_loop([](FileSelectorApp& app) {
      app.interp->after(0, [&app] { app.cancel(); });
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.text(), "キャンセルされたため、処理を中断します。\n");
    EXPECT_TRUE(boxes.shown.empty());
  }
}
