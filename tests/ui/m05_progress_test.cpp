// The progress panel: the writer, the step row during a run, the end of a
// run, retries and the end-of-run dialogs.
#include "m05_support.h"
#include "tk_wait.h"

using namespace brevant;
using m05test::cget;
using m05test::WindowTest;

namespace {

// Drives the progress panel of a real window from its creation to the end of a run. The fixture's
// running() calls finish(), which builds the panel; text then arrives through append_progress,
// directly or by way of a ProgressWriter, and moves the log, the status line and the step row.
// finish_progress closes a run: success leaves the run button without a binding, failure arms it
// for a retry that ends mainloop. The later tests cover the end-of-run dialogs and a window that
// is closed, or has no panel yet.
class Progress : public WindowTest {
 protected:
  // A window past Run, showing its first progress panel.
  std::unique_ptr<FileSelectorApp> running(const std::string& language = "ja") {
    // The language is chosen before finish() because the panel takes its texts when it is built
    // and does not follow a later switch.
    auto app = std::make_unique<FileSelectorApp>();
    if (language != "ja") app->_set_language(language);
    app->finish();
    return app;
  }
  static std::string log(FileSelectorApp& app) {
    // A Tk text widget always ends in a newline of its own; "end-1c" leaves it out, so the result
    // holds just what was appended.
    return app.interp->call({app.progress_text, "get", "1.0", "end-1c"});
  }
  static std::vector<std::string> step_texts(FileSelectorApp& app) {
    std::vector<std::string> out;
    for (const auto& l : app.progress_step_labels) out.push_back(cget(app, l, "-text"));
    return out;
  }
};

// Stands in for the stream that was active before the writer. Writes are joined into one string
// and flushes counted apart, so a test can tell that both were passed on.
class Recorder : public OutputStream {
 public:
  void write(std::string_view t) override { text += t; }
  void flush() override { ++flushes; }
  std::string text;
  int flushes = 0;
};

TEST_F(Progress, PanelBuiltByRun) {
  auto app = running();
  EXPECT_EQ(cget(*app, app->progress_title_label, "-text"), "作成状況");
  EXPECT_EQ(cget(*app, app->progress_bar, "-mode"), "indeterminate");
  EXPECT_EQ(cget(*app, app->progress_text, "-state"), "disabled");
  EXPECT_EQ(log(*app), "PDF作成を開始します...\n");
  EXPECT_EQ(app->progress_current_text.get(), "PDF作成を開始します...");
  EXPECT_EQ(app->progress_step_index, 0);
  // The current step carries the arrow in place of its number, finished ones a tick, and those
  // still to come keep their number.
  EXPECT_EQ(step_texts(*app), (std::vector<std::string>{"▶ 確認", "2. 解析", "3. 結合",
                                                         "4. ページ加工", "5. しおり",
                                                         "6. 保存"}));
  EXPECT_EQ(cget(*app, app->progress_step_labels[0], "-bg"), "#fff3cd");
  EXPECT_EQ(cget(*app, app->progress_step_labels[1], "-bg"), "#dbe5ef");
}

TEST_F(Progress, WriterFeedsThePreviousStreamAndThePanel) {
  auto app = running();
  Recorder previous;
  ProgressWriter writer(app.get(), &previous);
  // set_output hands back the stream it replaces. That one is put back below while writer and
  // previous still exist, since both are locals of this test.
  OutputStream* before = set_output(&writer);
  print_line("\u3000フォルダー構造を解析しています。");
  print_line("");
  writer.flush();
  set_output(before);
  EXPECT_EQ(previous.text, "\u3000フォルダー構造を解析しています。\n\n");
  EXPECT_EQ(previous.flushes, 1);
  EXPECT_EQ(log(*app), "PDF作成を開始します...\n\u3000フォルダー構造を解析しています。\n\n");
  // The log keeps the ideographic space and the empty line as written, but the status shows the
  // last text that is not blank, trimmed.
  EXPECT_EQ(app->progress_current_text.get(), "フォルダー構造を解析しています。");
  EXPECT_EQ(app->progress_step_index, 1);
  // Without a window or a previous stream the writer still works.
  ProgressWriter only_ui(app.get());
  only_ui.write("x");
  ProgressWriter only_stream(nullptr, &previous);
  only_stream.write("y");
  EXPECT_EQ(previous.text.back(), 'y');
}

TEST_F(Progress, TextsThatMoveNothing) {
  auto app = running();
  std::string before = log(*app);
  app->append_progress("");
  EXPECT_EQ(log(*app), before);
  app->append_progress(" \n");
  EXPECT_EQ(log(*app), before + " \n");
  EXPECT_EQ(app->progress_current_text.get(), "PDF作成を開始します...");
  EXPECT_EQ(app->progress_step_index, 0);
  // Three lines in one call: the status takes the last of them, while the step is matched against
  // the text and stays at 0, the step of the "problem files" heading.
  app->append_progress("問題のあるPDFファイル一覧:\n/a.pdf: File size is 0\n"
                       "問題のあるファイルを削除してから、やり直してください。");
  EXPECT_EQ(app->progress_current_text.get(), "問題のあるファイルを削除してから、やり直してください。");
  EXPECT_EQ(app->progress_step_index, 0);
  // Clamping.
  app->_set_progress_step(-4);
  EXPECT_EQ(app->progress_step_index, 0);
  // The row has six steps, so 5 is the last index: 17 ends there, just as -4 ended at 0.
  app->_set_progress_step(17);
  EXPECT_EQ(app->progress_step_index, 5);
}

TEST_F(Progress, StepsDuringARunNeverMoveBack) {
  auto app = running();
  struct Line {
    const char* text;
    int step;
  } run[] = {
      {"選択されたフォルダ: /data/最終PDF", 5},  // a path holding a fragment counts
  };
  for (const auto& l : run) {
    app->append_progress(l.text);
    EXPECT_EQ(app->progress_step_index, l.step);
  }
  // The first window already stands at step 5 and cannot go back, so the second sequence needs a
  // new one.
  auto fresh = running();
  // The bookmark names are adjusted early in this run, which jumps the row from 1 to 4. The next
  // two lines match steps 1 and 2 on their own, but the row keeps the higher index and stays at 4
  // until saving raises it to 5.
  Line tebrix_run[] = {
      {"選択されたフォルダ: /data", 0},
      {"すべてのPDFファイルは正常に読み込めます。", 0},
      {"フォルダー構造を解析しています。", 1},
      {"Tebrix向けにしおり名を調整しています。", 4},
      {"しおり順とページ位置を計算しています。", 4},
      {"PDFファイルを結合しています。", 4},
      {"親しおりを追加しています。", 4},
      {"一時PDFを保存しています。", 5},
      {"しおりのクリック位置、ズーム倍率、展開階層を設定しています。", 5},
      {"PDF作成が完了しました: /out.pdf", 5},
  };
  for (const auto& l : tebrix_run) {
    fresh->append_progress(l.text);
    fresh->append_progress("\n");
    EXPECT_EQ(fresh->progress_step_index, l.step) << l.text;
  }
  auto texts = step_texts(*fresh);
  // Ticks follow from the index alone: joining is ticked because 2 lies below 5, though its line
  // came when the row already stood at 4.
  EXPECT_EQ(texts[2], "✓ 結合");
  EXPECT_EQ(texts[5], "▶ 保存");
}

TEST_F(Progress, SuccessShowsSaveCurrentAndLeavesRunInert) {
  auto app = running();
  app->append_progress("PDFファイルを結合しています。\n");
  app->finish_progress(true);
  // Success moves the row from joining (2) straight to the last step, which stays marked as
  // current and is not ticked.
  EXPECT_EQ(step_texts(*app), (std::vector<std::string>{"✓ 確認", "✓ 解析", "✓ 結合",
                                                         "✓ ページ加工", "✓ しおり", "▶ 保存"}));
  EXPECT_EQ(log(*app).substr(log(*app).size() - std::string("\n完了しました。\n").size()),
            "\n完了しました。\n");
  EXPECT_EQ(app->progress_current_text.get(), "完了しました。");
  EXPECT_EQ(cget(*app, app->options_group, "-cursor"), "");
  EXPECT_EQ(app->interp->call({"bind", app->run_button, "<Button-1>"}), "");
}

TEST_F(Progress, FailureArmsRetryWhichRebuildsThePanel) {
  auto app = running();
  app->append_progress("\u3000" "2 のPDFファイルを結合しています。\n");
  app->append_progress("処理中にエラーが発生しました。\n");
  app->finish_progress(false);
  // Failure leaves the row at the step where the run stopped. The error line matches no step, so
  // joining is still the current one.
  EXPECT_EQ(app->progress_step_index, 2);
  auto texts = step_texts(*app);
  EXPECT_EQ(texts[1], "✓ 解析");
  EXPECT_EQ(texts[2], "▶ 結合");
  EXPECT_EQ(texts[3], "4. ページ加工");
  std::string text = log(*app);
  EXPECT_NE(text.find("処理中にエラーが発生しました。\n\nエラーにより停止しました。\n"
                      "ファイルを閉じるなど原因を解消してから、もう一度作成ボタンを押してください。\n"),
            std::string::npos);
  EXPECT_EQ(cget(*app, app->run_button, "-cursor"), "hand2");

  // The retry button: the loop ends with a fresh panel.
  app->_fit_window_to_screen();
  // The button must be laid out before a click at 5,5 inside it can be generated.
  app->interp->update();
  app->_set_language("en");  // the panel keeps its language, the new one follows
  // A timer runs only from the event loop: the click comes once it waits.
  app->interp->after(0, [&] {
    app->interp->call({"event", "generate", app->run_button, "<Button-1>", "-x", 5, "-y", 5});
  });
  app->mainloop();
  EXPECT_TRUE(app->retry_requested);
  EXPECT_TRUE(app->window_exists());
  // The rebuilt panel starts with an empty log and the language now chosen, and its button has
  // lost the retry binding again until the next failure.
  EXPECT_EQ(log(*app), "Starting PDF creation...\n");
  EXPECT_EQ(app->progress_step_index, 0);
  EXPECT_EQ(step_texts(*app)[0], "▶ Check");
  EXPECT_EQ(app->interp->call({"bind", app->run_button, "<Button-1>"}), "");
  // Second failure and retry again.
  app->finish_progress(false);
  // The flag is still true from the first retry; clearing it makes the check below depend on the
  // second click.
  app->retry_requested = false;
  app->interp->after(0, [&] {
    app->interp->call({"event", "generate", app->run_button, "<Button-1>", "-x", 5, "-y", 5});
  });
  app->mainloop();
  EXPECT_TRUE(app->retry_requested);
}

TEST_F(Progress, PanelKeepsItsLanguageAfterASwitch) {
  auto app = running("en");
  app->_set_language("ja");
  // Texts of the panel stay as built while the form's own widgets change. The background error
  // count shows that the switch raised no error in a Tcl callback.
  EXPECT_EQ(cget(*app, app->progress_title_label, "-text"), "Progress");
  EXPECT_EQ(step_texts(*app)[5], "6. Save");
  EXPECT_EQ(cget(*app, app->folder_button, "-text"), "フォルダ選択");
  EXPECT_EQ(app->japanese_button->state(), "checked");
  EXPECT_EQ(app->interp->background_error_count(), 0);
  app->finish_progress(true);
  EXPECT_NE(log(*app).find("完了しました。"), std::string::npos);  // looked up now
}

TEST_F(Progress, EndOfRunDialogs) {
  auto app = running();
  std::vector<MessageBoxRequest> asked;
  std::string answer = "cancel";
  // The replacement reads answer at each call, so changing the variable later changes what the
  // user "presses". It also records each request, in order: the error, then the two questions.
  auto old = set_message_box([&](tk::Interp&, const MessageBoxRequest& r) {
    asked.push_back(r);
    return answer;
  });
  app->show_error_message("処理中の問題 /x.pdf");
  EXPECT_FALSE(app->confirm_exit_after_completion());
  EXPECT_TRUE(app->window_exists());
  answer = "ok";
  EXPECT_TRUE(app->confirm_exit_after_completion());
  EXPECT_FALSE(app->window_exists());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].title, "エラー");
  EXPECT_EQ(asked[0].message, "処理中の問題 /x.pdf");
  EXPECT_EQ(asked[0].icon, "error");
  EXPECT_EQ(asked[0].type, "ok");
  EXPECT_EQ(asked[1].title, "完了");
  EXPECT_EQ(asked[1].message, "PDFの作成が完了しました。\nプログラムを終了しますか。");
  EXPECT_EQ(asked[1].type, "okcancel");
  // Gone: nothing is shown, the answer is false.
  EXPECT_FALSE(app->confirm_exit_after_completion());
  app->show_error_message("late");
  EXPECT_EQ(asked.size(), 3u);
  // The replacement refers to locals of this test, so the former box is put back before they go.
  set_message_box(old);
}

TEST_F(Progress, TkQuestionBoxAnswers) {
  for (const char* button : {"ok", "cancel"}) {
    auto app = running();
    tk::Interp& ip = *app->interp;
    const std::string w = std::string(".__tk__messagebox.") + button;
    // confirm_exit_after_completion returns only once the question is answered, so the press is
    // set up beforehand and happens while the dialog waits.
    tktest::when(
        ip, "the question box", [&] { return ip.widget_exists(w); },
        [&] { ip.call({w, "invoke"}); }, [&] { ip.call({"destroy", ".__tk__messagebox"}); });
    bool exited = app->confirm_exit_after_completion();
    EXPECT_EQ(exited, std::string(button) == "ok");
    EXPECT_EQ(app->window_exists(), !exited);
  }
}

TEST_F(Progress, WindowClosedDuringARun) {
  auto app = running();
  Recorder previous;
  ProgressWriter writer(app.get(), &previous);
  app->cancel();  // the close box during the run
  writer.write("最終PDFを保存しています。");
  EXPECT_EQ(previous.text, "最終PDFを保存しています。");
  // A failed run would normally arm the retry, but with the window gone nothing is asked, mainloop
  // returns and no retry is recorded.
  app->finish_progress(false);
  EXPECT_FALSE(app->confirm_exit_after_completion());
  app->mainloop();
  EXPECT_FALSE(app->retry_requested);
  EXPECT_EQ(app->interp->background_error_count(), 0);
}

TEST_F(Progress, FinishBeforeAnyPanelDoesNothing) {
  FileSelectorApp app;
  app.finish_progress(false);
  // This text would match the saving step if a panel existed. Without one it is dropped, and the
  // option widgets are still in place.
  app.append_progress("一時PDF");
  EXPECT_TRUE(app.progress_text.empty());
  EXPECT_TRUE(app.interp->widget_exists(app.convert_office_checkbox));
}

}  // namespace
