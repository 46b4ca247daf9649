// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/run_loop.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "ui/m05select_folder.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Records every message box of the window for the life of the object and
// answers it with "ok".
class RecordedMessageBoxes {
 public:
  RecordedMessageBoxes() {
    previous_ = set_message_box([this](tk::Interp&, const MessageBoxRequest& r) {
      shown.push_back(r.type + ": " + r.message);
      return std::string("ok");
    });
  }
  ~RecordedMessageBoxes() { set_message_box(previous_); }
  std::vector<std::string> shown;

 private:
  MessageBox previous_;
};

// What the window manager's close box does: runs the window's
// WM_DELETE_WINDOW handler.
void press_close_box(FileSelectorApp& app) {
  tk::Interp& ip = *app.interp;
  std::string handler = ip.call({"wm", "protocol", app.window, "WM_DELETE_WINDOW"});
  ip.call({"eval", handler});
}

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

// The options window closed with its close box while the pipeline works:
// the click waits in the window's event queue until the next printed line
// lets the window handle its events. The run goes on to its end, its lines
// still reach the previous standard output, and with the window gone there
// is no error box, no completion question and no waiting: exit status 0.
TEST(MainLoop, ClosedWhileARunIsUnderWay) {
  if (!have_display()) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    bool run_fails;  // a folder takes the output's place after the first test
  };
  const Case cases[] = {{"the run succeeds", false}, {"the run fails at the final save", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    test::make_sample_tree(dir / "in");
    const std::string output = dir / "result.pdf";
    test::PipelineSandbox sandbox;

    // The window lives only as long as main_loop; everything about it is
    // read inside the run.
    FileSelectorApp* app = nullptr;
    int runs = 0;
    bool open_when_closed = false, open_after_close = true, open_at_end = true;
    PipelineComponents& c = components();
    auto add_bookmarks = c.bookmark_builder.add_bookmarks_to_pdf;
    c.bookmark_builder.add_bookmarks_to_pdf = [&, add_bookmarks](const FolderTreeTable& table,
                                                                 int levels, engine::Document doc) {
      ++runs;
      open_when_closed = app->window_exists();
      app->interp->after(0, [&app] { press_close_box(*app); });
      if (k.run_fails) fs::create_directories(output);
      return add_bookmarks(table, levels, std::move(doc));
    };
    auto get_toc = c.source_bookmarks.get_each_pdf_toc;
    c.source_bookmarks.get_each_pdf_toc = [&, get_toc](const FolderTreeTable& table) {
      open_after_close = app->window_exists();
      return get_toc(table);
    };
    auto remove_extension = c.bookmark_cleanup.remove_pdf_extension_from_bookmarks;
    c.bookmark_cleanup.remove_pdf_extension_from_bookmarks = [&, remove_extension](
                                                                 engine::Document doc, int level) {
      open_at_end = app->window_exists();
      return remove_extension(std::move(doc), level);
    };

    RecordedMessageBoxes boxes;
    CapturedOutput out;
    int status = main_loop([&](FileSelectorApp& a) {
      app = &a;
      a.selected_folder = dir / "in";
      a.selected_file = output;
      a.interp->after(0, [&a] { a.finish(); });  // once the window's loop runs
    });
    const std::string printed = out.text();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(runs, 1);  // no retry
    EXPECT_TRUE(open_when_closed);
    EXPECT_FALSE(open_after_close);
    EXPECT_FALSE(open_at_end);
    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
    // The lines after the close reached the previous standard output.
    EXPECT_NE(printed.find("結合前PDFが持つしおりを取得しています。\n"), std::string::npos);
    EXPECT_NE(printed.find("最終PDFを保存しています。\n"), std::string::npos);
    if (k.run_fails) {
      EXPECT_NE(printed.find("処理中にエラーが発生しました。\n"), std::string::npos) << printed;
      EXPECT_EQ(printed.find("PDF作成が完了しました"), std::string::npos) << printed;
      EXPECT_TRUE(fs::is_directory(output));
    } else {
      EXPECT_NE(printed.find("PDF作成が完了しました: " + output + "\n"), std::string::npos)
          << printed;
      EXPECT_EQ(printed.find("処理中にエラーが発生しました。"), std::string::npos) << printed;
      ASSERT_TRUE(fs::is_regular_file(output));
      EXPECT_FALSE(fs::exists(dir / "resulttemp.PDF"));
      int check = -1;
      test::run_program({"qpdf", "--check", output}, &check);
      EXPECT_EQ(check, 0);
      EXPECT_EQ(test::qpdf_bookmarks(output).size(), 7u);
      EXPECT_EQ(test::page_mode(output), "/UseOutlines");
    }
  }
}
