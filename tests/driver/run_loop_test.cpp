#include "driver/run_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "driver/vovaduzi2.h"
#include "pipeline_support.h"
#include "platform/confirm.h"
#include "platform/console.h"
#include "support/small_fs.h"

using namespace brevant;
using brevant::test::TempDir;

namespace {

// Records what the loop does with the window, in order, and answers its
// questions from a script.
class FakeWindow : public RunWindow {
 public:
  class Writer : public OutputStream {
   public:
    Writer(FakeWindow& w, OutputStream* original) : w_(w), original_(original) {}
    void write(std::string_view text) override {
      if (original_) original_->write(text);
      w_.panel += text;
    }

   private:
    FakeWindow& w_;
    OutputStream* original_;
  };

  void clear_retry_request() override {
    events.push_back("clear_retry");
    retry = false;
  }
  bool retry_requested() override { return retry; }
  std::unique_ptr<OutputStream> make_progress_writer(OutputStream* original) override {
    events.push_back("writer");
    return std::make_unique<Writer>(*this, original);
  }
  void show_error_message(const std::string& message) override {
    events.push_back("error_box:" + message);
  }
  void finish_progress(bool success) override {
    events.push_back(success ? "finish:ok" : "finish:failed");
  }
  bool confirm_exit_after_completion() override {
    events.push_back("confirm");
    return confirm_answer;
  }
  std::string language() override { return lang; }
  void mainloop() override {
    events.push_back("mainloop");
    if (!retry_answers.empty()) {
      retry = retry_answers.front();
      retry_answers.pop_front();
    }
  }

  std::vector<std::string> events;
  std::string panel;
  bool retry = false;
  bool confirm_answer = true;
  std::string lang = "ja";  // the window's language
  std::deque<bool> retry_answers;  // what each mainloop leaves in the retry flag
};

SelectionResult complete_selection() {
  SelectionResult s;
  s.folder_path = "/in";
  s.output_file_path = "/out.pdf";
  return s;
}

}  // namespace

// The paths of the run loop with their exit statuses and what the window
// is asked, in order.
TEST(RunLoop, PathsAndExitStatuses) {
  struct Case {
    const char* name;
    std::vector<std::string> outcomes;  // per run: "ok", "fail"
    bool confirm;
    std::deque<bool> retries;
    int status;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"success, OK", {"ok"}, true, {}, 0, {"clear_retry", "writer", "finish:ok", "confirm"}},
      {"success, Cancel, window closed later",
       {"ok"},
       false,
       {false},
       0,
       {"clear_retry", "writer", "finish:ok", "confirm", "mainloop"}},
      {"failure, window closed",
       {"fail"},
       true,
       {false},
       0,
       {"clear_retry", "writer", "error_box:broken step", "finish:failed", "mainloop"}},
      {"failure, retry, success",
       {"fail", "ok"},
       true,
       {true},
       0,
       {"clear_retry", "writer", "error_box:broken step", "finish:failed", "mainloop",
        "clear_retry", "writer", "finish:ok", "confirm"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeWindow w;
    w.confirm_answer = k.confirm;
    w.retry_answers = k.retries;
    std::size_t run_no = 0;
    std::vector<bool> retry_flag_at_start;
    CapturedOutput process_stdout;
    int status = run_loop(complete_selection(), w, [&](const SelectionResult& s) {
      retry_flag_at_start.push_back(w.retry);
      EXPECT_EQ(*s.folder_path, "/in");
      print_line("run " + std::to_string(run_no));
      if (k.outcomes.at(run_no++) == "fail") throw RuntimeError("broken step");
    });
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(w.events, k.events);
    EXPECT_EQ(run_no, k.outcomes.size());
    for (bool flag : retry_flag_at_start) EXPECT_FALSE(flag);
    // The run's lines and the error line reach the panel and the process's
    // own output; nothing printed after the run reaches the panel.
    for (std::size_t i = 0; i < run_no; ++i)
      EXPECT_NE(w.panel.find("run " + std::to_string(i) + "\n"), std::string::npos);
    bool failed_once = k.outcomes[0] == "fail";
    EXPECT_EQ(w.panel.find("処理中にエラーが発生しました。\n") != std::string::npos, failed_once);
    EXPECT_EQ(process_stdout.text(), w.panel);
    EXPECT_EQ(&current_output(), &process_stdout);  // restored
    print_line("after");
    EXPECT_EQ(w.panel.find("after"), std::string::npos);
  }
}

// Without a folder or without an output file nothing runs: the cancel line
// goes to the process's own output, exit status 1.
TEST(RunLoop, CancelledSelection) {
  for (int missing = 0; missing < 3; ++missing) {
    SelectionResult s = complete_selection();
    if (missing != 1) s.folder_path.reset();
    if (missing != 2) s.output_file_path.reset();
    FakeWindow w;
    CapturedOutput out;
    bool ran = false;
    EXPECT_EQ(run_loop(s, w, [&](const SelectionResult&) { ran = true; }), 1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(out.text(), "キャンセルされたため、処理を中断します。\n");
  }
}

// The Quit stop passes the error handling untouched: no error line, no
// error box, no end-of-run display; the output is restored first.
TEST(RunLoop, QuitStopPassesThrough) {
  FakeWindow w;
  CapturedOutput out;
  EXPECT_THROW(run_loop(complete_selection(), w,
                        [](const SelectionResult&) {
                          print_line("asking");
                          throw QuitStop{};
                        }),
               QuitStop);
  EXPECT_EQ(&current_output(), &out);
  EXPECT_EQ(w.events, (std::vector<std::string>{"clear_retry", "writer"}));
  EXPECT_EQ(w.panel, "asking\n");
}

// The selection's values reach create_pdf in its order (tebrix and the
// extension flag last, scale_enabled left out): a run on a real folder
// with the page-count, keep-extension and open-all options.
TEST(RunLoop, SelectionReachesThePipeline) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  test::PipelineSandbox sandbox;
  SelectionResult s;
  s.folder_path = dir / "in";
  s.output_file_path = dir / "out.pdf";
  s.add_page = true;
  s.keep_pdf_extension = true;
  s.expand_all = true;
  s.base_view_width_mm = 250;
  s.base_view_height_mm = 120;
  s.scale_x = 0.5;
  std::vector<std::string> seen;
  auto real = components().bookmark_links.set_newtoc;
  components().bookmark_links.set_newtoc = [&](engine::Document d, double x, double y, int c,
                                               int bw, int bh, bool t) {
    seen.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(c) + " " +
                   std::to_string(bw) + " " + std::to_string(bh) + " " + (t ? "t" : "f"));
    return real(std::move(d), x, y, c, bw, bh, t);
  };
  FakeWindow w;
  {
    CapturedOutput quiet;
    EXPECT_EQ(run_loop(s, w), 0);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0.500000 1.000000 99 250 120 f"}));
  auto marks = test::qpdf_bookmarks(dir / "out.pdf");
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks[1].title, "a.pdf_2");
}

// A failed save reaches the error box with its whole text: what failed, the
// output the user chose and the system's reason, in the window's language
// when the reason is worded (the user may switch it during the run).
TEST(RunLoop, FailedSaveShowsTheChosenOutputAndTheReason) {
  TempDir dir;
  test::make_sample_tree(dir / "in");
  struct Case {
    std::string at_start, during_run;  // during_run empty: no switch
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"ja", "", "読み取り専用のファイルシステムです"},
      {"en", "", "Read-only file system"},
      {"ja", "en", "Read-only file system"},
      {"en", "ja", "読み取り専用のファイルシステムです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_start + " then " + c.during_run);
    test::SmallFileSystem small;
    small.make_read_only();
    test::PipelineSandbox sandbox;
    FakeWindow w;
    w.lang = c.at_start;
    w.retry_answers = {false};
    auto merge = components().pdf_merge.merge_pdfs_from_df;
    components().pdf_merge.merge_pdfs_from_df = [&](const FolderTreeTable& df,
                                                    FolderTreeTable& merged,
                                                    const ScratchPlan& plan) {
      if (!c.during_run.empty()) w.lang = c.during_run;
      return merge(df, merged, plan);
    };
    SelectionResult s;
    s.folder_path = dir / "in";
    s.output_file_path = small / "result.pdf";
    {
      CapturedOutput quiet;
      EXPECT_EQ(run_loop(s, w), 0);
    }
    EXPECT_EQ(w.events,
              (std::vector<std::string>{
                  "clear_retry", "writer",
                  "error_box:一時PDFファイルを保存できませんでした。\n"
                  "出力先PDFファイルと同じフォルダの空き容量と書き込み権限を確認してください。\n"
                  "対象ファイル: " + small / "result.pdf" + "\n詳細: " + c.reason,
                  "finish:failed", "mainloop"}))
        << small.how();
  }
}
