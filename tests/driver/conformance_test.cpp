// create_pdf's road through its steps: every printed line and every call of
// a step, in one sequence, with the values each step is handed, for the
// option sets that switch steps on and off.
// gtest before the toolkit headers: X11 defines the macro None.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_loop.h"
#include "driver/vovaduzi2.h"
#include "engine/document.h"
#include "pipeline_support.h"
#include "platform/console.h"
#include "ui/m05select_folder.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// One sequence of "print: <line>" and "call: <step>(<values>)" entries.
class Road : public OutputStream {
 public:
  // Cuts the text at its line feeds whatever the size of the pieces: a text of several lines gives
  // several entries, and a line that arrives in parts is joined first. For "a\nb" the entry
  // "print: a" is added and "b" waits for the next line feed; a last line without one never
  // becomes an entry.
  void write(std::string_view text) override {
    for (char ch : text) {
      if (ch == '\n') {
        events.push_back("print: " + pending_);
        pending_.clear();
      } else {
        pending_ += ch;
      }
    }
  }
  // Filled from two sides, by write() and by the replaced steps through record_steps, so the
  // position in this one vector is the order in which prints and calls happened.
  std::vector<std::string> events;

 private:
  std::string pending_;
};

// The first row's sortpath serves as the label of a whole table in the recorded calls; a table
// without rows gives "?" instead of reading rows[0].
std::string tag(const FolderTreeTable& t) { return t.rows.empty() ? "?" : t.rows[0].sortpath; }

// Builds the one-row table that a replaced step hands on, with the label that tag() will read back
// in the next step.
FolderTreeTable tagged(const std::string& sortpath, bool page_all) {
  FolderTreeTable t;
  t.has_page_all = page_all;
  FolderTreeRow r;
  r.sortpath = sortpath;
  t.rows.push_back(r);
  return t;
}

std::string flag(bool b) { return b ? "true" : "false"; }

// Replaces every step by one that records its call on `road`.
void record_steps(Road& road, const std::string& one_page_pdf, const std::string& temp_folder,
                  const InvalidPdfList& invalids) {
  // Has to be a reference: replacing the members of a copy would leave the pipeline with its real
  // steps.
  PipelineComponents& c = components();
  // Holds the road by reference, and each step below keeps its own copy of this lambda, so the
  // road must outlive the run. The string and list parameters are copied into the steps by [=] and
  // may go away earlier.
  auto log = [&road](const std::string& s) { road.events.push_back("call: " + s); };
  // Makes a real folder with a subfolder, so that its removal at the end of the run can be checked
  // on disk. The returned path is what the validation and tree steps are then expected to receive
  // in place of the input folder.
  c.office_temp_convert.copy_all_folders_to_temp = [=](const std::string& folder,
                                                       const std::string& file, bool ppt) {
    log("copy_all_folders_to_temp(" + folder + ", " + file + ", " + flag(ppt) + ")");
    fs::create_directories(temp_folder + "/sub");
    return temp_folder;
  };
  // The case's list picks the branch: an empty one leads to the line that all files are readable,
  // a filled one to the printed list and a question.
  c.pdf_validation.find_invalid_pdfs_with_errors = [=](const std::string& folder) {
    log("find_invalid_pdfs_with_errors(" + folder + ")");
    return invalids;
  };
  // Returning without an exception lets the run go on, both after the problem list and before the
  // temporary folder is removed.
  c.confirmation_dialog.main = [=](const std::string& message) {
    log("confirmation_dialog(" + message + ")");
  };
  // The 3 is the level count, which must turn up again as the second value of
  // add_bookmarks_to_pdf.
  c.tree_data.build_tree_data = [=](const std::string& folder) {
    log("build_tree_data(" + folder + ")");
    return std::pair<FolderTreeTable, int>{tagged("built", false), 3};
  };
  // Adds to the incoming label, so a later call shows which steps its table went through: "built"
  // becomes "built+tebrix" here and "built+tebrix+prepared" after the preparation.
  c.tebrix_bookmarks.modify_pdf_names_in_all_columns = [=](const FolderTreeTable& t) {
    log("modify_pdf_names_in_all_columns(" + tag(t) + ")");
    return tagged(tag(t) + "+tebrix", false);
  };
  c.tree_data_cleanup.prepare_treedata_for_merge = [=](const FolderTreeTable& t) {
    log("prepare_treedata_for_merge(" + tag(t) + ")");
    return tagged(tag(t) + "+prepared", true);
  };
  // Opens a real one-page file, because the pipeline itself still saves, reopens and saves the
  // document again around the replaced steps.
  c.pdf_merge.merge_pdfs_from_df = [=](const FolderTreeTable& t, FolderTreeTable&,
                                        const ScratchPlan&) {
    log("merge_pdfs_from_df(" + tag(t) + ")");
    return engine::Document::open(one_page_pdf);
  };
  // The document comes in by value and goes back unchanged, as in the steps below; a step that
  // kept it would leave the run nothing to pass on.
  c.pdf_resize.resize_doc_auto_orientation = [=](engine::Document doc, const std::string& size,
                                                  const ScratchPlan&) {
    log("resize_doc_auto_orientation(" + size + ")");
    return doc;
  };
  // Of the options only the start number is recorded, so the others are not checked by this test.
  c.pdf_page_numbers.add_page_numbers_to_doc = [=](engine::Document doc,
                                                   const PageNumberOptions& o) {
    log("add_page_numbers_to_doc(start " + std::to_string(o.start_number) + ")");
    return doc;
  };
  c.bookmark_builder.add_bookmarks_to_pdf = [=](const FolderTreeTable& t, int levels,
                                                engine::Document doc) {
    log("add_bookmarks_to_pdf(" + tag(t) + ", " + std::to_string(levels) + ")");
    return doc;
  };
  // Returns one source outline with one bookmark, which the next step reports as size 1.
  c.source_bookmarks.get_each_pdf_toc = [=](const FolderTreeTable& t) {
    log("get_each_pdf_toc(" + tag(t) + ")");
    TocDict d;
    d.set(1, "x.pdf", {{1, "mark", 1, {}}});
    return d;
  };
  c.child_bookmarks.add_children_to_existing_toc = [=](engine::Document doc, const TocDict& d) {
    log("add_children_to_existing_toc(" + std::to_string(d.size()) + ")");
    return doc;
  };
  c.tebrix_bookmarks.last_bookmarks_rename = [=](engine::Document doc) {
    log("last_bookmarks_rename");
    return doc;
  };
  c.bookmark_page_counts.add_page_number_to_bookmarks = [=](engine::Document doc) {
    log("add_page_number_to_bookmarks");
    return doc;
  };
  // The path in the entry proves that this step works on the reopened temporary PDF and not on the
  // merged document in memory. std::to_string writes a double with six decimals, so a ratio of 0.5
  // is expected as "0.500000".
  c.bookmark_links.set_newtoc = [=](engine::Document doc, double x, double y, int collapse,
                                    int w, int h, bool colors) {
    log("set_newtoc(" + doc.path() + ", " + std::to_string(x) + ", " + std::to_string(y) + ", " +
        std::to_string(collapse) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
        flag(colors) + ")");
    return doc;
  };
  c.bookmark_cleanup.remove_pdf_extension_from_bookmarks = [=](engine::Document doc,
                                                               int collapse) {
    log("remove_pdf_extension_from_bookmarks(" + std::to_string(collapse) + ")");
    return doc;
  };
}

}  // namespace

// Compares the complete sequence for each option set, so a step that is added, dropped, moved or
// handed another value fails the test, and so does a changed printed line. A deliberate change to
// the pipeline's messages or order has to be made in the lists below too.
TEST(CreatePdfRoad, StepsPrintsAndTheirValuesInOrder) {
  struct Case {
    const char* name;
    test::RunOptions o;
    InvalidPdfList invalids;
    std::vector<std::string> road;  // with {in}, {out}, {temp}, {tmpdir} put in below
  };
  std::vector<Case> cases;
  {
    // With default options there is no temporary folder, so the input folder itself is validated
    // and read, and no question is asked. The ratios 1 and 1, level 1 and the 330 by 210 view are
    // the defaults of RunOptions.
    Case k{"defaults", {}, {}, {}};
    k.road = {
        "print: 選択されたフォルダ: {in}",
        "call: find_invalid_pdfs_with_errors({in})",
        "print: すべてのPDFファイルは正常に読み込めます。",
        "print: フォルダー構造を解析しています。",
        "call: build_tree_data({in})",
        "print: しおり順とページ位置を計算しています。",
        "call: prepare_treedata_for_merge(built)",
        "print: PDFファイルを結合しています。",
        "call: merge_pdfs_from_df(built+prepared)",
        "print: 親しおりを追加しています。",
        "call: add_bookmarks_to_pdf(built+prepared, 3)",
        "print: 結合前PDFが持つしおりを取得しています。",
        "call: get_each_pdf_toc(built+prepared)",
        "print: 結合前PDFのしおりを子しおりとして追加しています。",
        "call: add_children_to_existing_toc(1)",
        "print: 一時PDFを保存しています。",
        "print: 一時PDFを開き直しています。",
        "print: しおりのクリック位置、ズーム倍率、展開階層を設定しています。",
        "call: set_newtoc({temp}, 1.000000, 1.000000, 1, 330, 210, false)",
        "print: しおり名の末尾にある.pdfを削除しています。",
        "call: remove_pdf_extension_from_bookmarks(1)",
        "print: 最終PDFを保存しています。",
        "print: 一時PDFを削除しています。",
        "print: PDF作成が完了しました: {out}",
    };
    cases.push_back(k);
  }
  {
    // Both set_newtoc and the extension removal are expected to get level 99: expand_all wins over
    // the collapse_level of 4, which appears nowhere in the road. The other values differ from the
    // defaults so that a value that is not passed on shows up.
    Case k{"every option, all levels open", {}, {}, {}};
    k.o.add_page = true;
    k.o.exist_w_e_file = true;
    k.o.ppt_slide_bookmarks = true;
    k.o.resize_pdf = true;
    k.o.resize_size = "B5";
    k.o.add_pdf_page_numbers = true;
    k.o.page_number_options.start_number = 7;
    k.o.xratio = 0.5;
    k.o.yratio = 0.75;
    k.o.base_view_width_mm = 300;
    k.o.base_view_height_mm = 150;
    k.o.expand_all = true;
    k.o.collapse_level = 4;
    k.o.tebrix_format = true;
    k.road = {
        "print: 選択されたフォルダ: {in}",
        "print: OfficeファイルをPDFに変換するため、一時フォルダへコピーしています。",
        "call: copy_all_folders_to_temp({in}, {out}, true)",
        "call: find_invalid_pdfs_with_errors({tmpdir})",
        "print: すべてのPDFファイルは正常に読み込めます。",
        "print: フォルダー構造を解析しています。",
        "call: build_tree_data({tmpdir})",
        "print: Tebrix向けにしおり名を調整しています。",
        "call: modify_pdf_names_in_all_columns(built)",
        "print: しおり順とページ位置を計算しています。",
        "call: prepare_treedata_for_merge(built+tebrix)",
        "print: PDFファイルを結合しています。",
        "call: merge_pdfs_from_df(built+tebrix+prepared)",
        "print: PDFページをB5サイズに変更しています。",
        "call: resize_doc_auto_orientation(B5)",
        "print: 結合PDFの各ページにページ番号を追加しています。",
        "call: add_page_numbers_to_doc(start 7)",
        "print: 親しおりを追加しています。",
        "call: add_bookmarks_to_pdf(built+tebrix+prepared, 3)",
        "print: 結合前PDFが持つしおりを取得しています。",
        "call: get_each_pdf_toc(built+tebrix+prepared)",
        "print: 結合前PDFのしおりを子しおりとして追加しています。",
        "call: add_children_to_existing_toc(1)",
        "print: Tebrix向けにしおり名を最終調整しています。",
        "call: last_bookmarks_rename",
        "print: しおり名に含まれるページ数を追記しています。",
        "call: add_page_number_to_bookmarks",
        "print: 一時PDFを保存しています。",
        "print: 一時PDFを開き直しています。",
        "print: しおりのクリック位置、ズーム倍率、展開階層を設定しています。",
        "call: set_newtoc({temp}, 0.500000, 0.750000, 99, 300, 150, true)",
        "print: しおり名の末尾にある.pdfを削除しています。",
        "call: remove_pdf_extension_from_bookmarks(99)",
        "print: 最終PDFを保存しています。",
        "print: 一時PDFを削除しています。",
        "call: confirmation_dialog({tmpdir}を削除します。\nよろしいですか。)",
        "print: PDF作成が完了しました: {out}",
    };
    cases.push_back(k);
  }
  {
    // Keeping the extension takes away both the line and the call of the removal step, while level
    // 3 still reaches set_newtoc. The run continues after the question because the replaced dialog
    // simply returns.
    Case k{"problem files, .pdf kept, open level 3", {}, {}, {}};
    k.o.keep_pdf_extension = true;
    k.o.collapse_level = 3;
    k.invalids = {{"/x/a.pdf", "File size is 0"}, {"/x/b.pdf", "Not a file"}};
    // The same text is expected twice, printed line by line and handed to the dialog as one
    // message, so both have to change together.
    const std::string list =
        "問題のあるPDFファイル一覧:\n - /x/a.pdf -> File size is 0\n - /x/b.pdf -> Not a file\n"
        "問題のあるファイルを削除してから、やり直してください。";
    k.road = {
        "print: 選択されたフォルダ: {in}",
        "call: find_invalid_pdfs_with_errors({in})",
        // The list arrives as one text; the recorder splits it at its line feeds.
        "print: 問題のあるPDFファイル一覧:",
        "print:  - /x/a.pdf -> File size is 0",
        "print:  - /x/b.pdf -> Not a file",
        "print: 問題のあるファイルを削除してから、やり直してください。",
        "call: confirmation_dialog(" + list + ")",
        "print: フォルダー構造を解析しています。",
        "call: build_tree_data({in})",
        "print: しおり順とページ位置を計算しています。",
        "call: prepare_treedata_for_merge(built)",
        "print: PDFファイルを結合しています。",
        "call: merge_pdfs_from_df(built+prepared)",
        "print: 親しおりを追加しています。",
        "call: add_bookmarks_to_pdf(built+prepared, 3)",
        "print: 結合前PDFが持つしおりを取得しています。",
        "call: get_each_pdf_toc(built+prepared)",
        "print: 結合前PDFのしおりを子しおりとして追加しています。",
        "call: add_children_to_existing_toc(1)",
        "print: 一時PDFを保存しています。",
        "print: 一時PDFを開き直しています。",
        "print: しおりのクリック位置、ズーム倍率、展開階層を設定しています。",
        "call: set_newtoc({temp}, 1.000000, 1.000000, 3, 330, 210, false)",
        "print: 最終PDFを保存しています。",
        "print: 一時PDFを削除しています。",
        "print: PDF作成が完了しました: {out}",
    };
    cases.push_back(k);
  }

  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const std::string in = dir / "in";
    const std::string out = dir / "out.pdf";
    // The temporary PDF stands beside the output, with "temp.PDF" in place of ".pdf": "out.pdf"
    // gives "outtemp.PDF".
    const std::string temp = dir / "outtemp.PDF";
    const std::string tmpdir = dir / "temp_folder";
    const std::string source = dir / "one.pdf";
    fs::create_directories(in);
    // Must exist before the run, as the replaced merge step opens it; it lies outside the input
    // folder.
    test::make_pdf(source, 1);
    test::PipelineSandbox sandbox;
    Road road;
    record_steps(road, source, tmpdir, k.invalids);
    {
      // Only the run itself prints to the road. The former stream is put back on the normal path
      // and on an exception, since the road is a local object and the output must not keep
      // pointing to it.
      OutputStream* before = set_output(&road);
      try {
        test::run_create_pdf(in, out, k.o);
      } catch (...) {
        set_output(before);
        throw;
      }
      set_output(before);
    }
    std::vector<std::string> expected;
    for (std::string line : k.road) {
      for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
               {"{in}", in}, {"{out}", out}, {"{temp}", temp}, {"{tmpdir}", tmpdir}}) {
        // Searches from the start again after each replacement until the key is gone. This ends
        // only because no value contains its own key; a path with "{in}" in it would loop forever.
        for (std::size_t at; (at = line.find(key)) != std::string::npos;)
          line.replace(at, key.size(), value);
      }
      expected.push_back(line);
    }
    EXPECT_EQ(road.events, expected);
    // None of the replaced steps writes this file, so its presence shows that the pipeline did the
    // final save itself.
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(tmpdir));  // removed after the question, or never made
  }
}

// A real run on the real options window: the pipeline's own lines reach the
// progress panel through the writer that the run loop installs, and move
// the step row as they are printed; the panel is read when the completion
// question comes, which is answered with Cancel, then the window is closed.
TEST(CreatePdfRoad, StepRowFollowsARealRun) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  struct Case {
    const char* name;
    bool tebrix;
    // Current step when each step is called.
    std::vector<std::pair<std::string, int>> at;
  };
  // The numbers are positions in the step row checked at the end, counted from 0. In the plain run
  // the row goes from 2 (結合) to 4 (しおり), passing over 3 (ページ加工), since no option for page work is
  // set.
  const std::vector<Case> cases = {
      {"plain", false,
       {{"build_tree_data", 1}, {"merge", 2}, {"bookmarks", 4}, {"set_newtoc", 5}}},
      // The first Tebrix line jumps to Bookmarks; Merge is never current.
      {"Tebrix rules", true,
       {{"build_tree_data", 1}, {"merge", 4}, {"bookmarks", 4}, {"set_newtoc", 5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    test::make_sample_tree(dir / "in");
    test::PipelineSandbox sandbox;
    // Set only when main_loop hands over its window. The wrappers below are built earlier but read
    // it through the reference held by note, so they see the later value.
    FileSelectorApp* window = nullptr;
    std::vector<std::pair<std::string, int>> at;
    PipelineComponents& c = components();
    auto note = [&](const std::string& step) {
      // The value -2 matches no expected step, so a step called before the window is known fails
      // the comparison.
      at.emplace_back(step, window ? window->progress_step_index : -2);
    };
    auto build = c.tree_data.build_tree_data;
    // Copies the real step into the wrapper and notes the index before calling it. The step's own
    // line has been printed by then, so the index shows the effect of that line.
    c.tree_data.build_tree_data = [=, &note](const std::string& f) {
      note("build_tree_data");
      return build(f);
    };
    auto merge = c.pdf_merge.merge_pdfs_from_df;
    // The second table is passed on by reference, so the real merge works on the caller's table
    // and not on a copy.
    c.pdf_merge.merge_pdfs_from_df = [=, &note](const FolderTreeTable& t, FolderTreeTable& m,
                                                const ScratchPlan& plan) {
      note("merge");
      return merge(t, m, plan);
    };
    auto bookmarks = c.bookmark_builder.add_bookmarks_to_pdf;
    c.bookmark_builder.add_bookmarks_to_pdf = [=, &note](const FolderTreeTable& t, int n,
                                                         engine::Document d) {
      note("bookmarks");
      return bookmarks(t, n, std::move(d));
    };
    auto links = c.bookmark_links.set_newtoc;
    c.bookmark_links.set_newtoc = [=, &note](engine::Document d, double x, double y, int cl,
                                             int w, int h, bool t) {
      note("set_newtoc");
      return links(std::move(d), x, y, cl, w, h, t);
    };

    std::string log, current;
    std::vector<std::string> steps;
    // The panel has to be read in here, while the window still exists; after main_loop returns,
    // window no longer points to a live object.
    MessageBox previous = set_message_box([&](tk::Interp& ip, const MessageBoxRequest&) {
      // A Tk text widget ends with a line feed of its own; "end-1c" leaves it out, so the log
      // holds just what was written.
      log = ip.call({window->progress_text, "get", "1.0", "end-1c"});
      current = window->progress_current_text.get();
      for (const auto& l : window->progress_step_labels)
        steps.push_back(ip.call({l, "cget", "-text"}));
      // Closing is put off by 50 ms so that the answer "cancel" is returned first and the window
      // is not destroyed underneath the code that asked.
      ip.after(50, [&ip] { ip.call({"destroy", "."}); });
      return std::string("cancel");
    });
    const std::string in = dir / "in";
    const std::string out = dir / "out.pdf";
    int status = -1;
    {
      CapturedOutput quiet;
      status = main_loop([&](FileSelectorApp& app) {
        window = &app;
        app.selected_folder = in;
        app.selected_file = out;
        if (k.tebrix) app.tebrix_format_var.set("1");
        // Queued rather than called directly, so that the run starts from the window's event loop,
        // as it would after a click.
        app.interp->after(50, [&app] { app.finish(); });
      });
    }
    // The handler refers to local variables of this loop pass and must be gone before they are.
    set_message_box(previous);
    EXPECT_EQ(status, 0);
    // Checks order and count as well as the indexes: a step called twice or out of turn makes the
    // lists differ.
    EXPECT_EQ(at, k.at);
    EXPECT_TRUE(log.starts_with("PDF作成を開始します...\n選択されたフォルダ: " + in + "\n"))
        << log;
    // This line is in none of the recorded roads above, where the steps are replaced, so it comes
    // from a real step: what the steps print reaches the panel too.
    EXPECT_NE(log.find("\n\u3000しおり名とページ番号をキーとしたスタイル情報"), std::string::npos);
    EXPECT_TRUE(log.ends_with("PDF作成が完了しました: " + out + "\n\n完了しました。\n")) << log;
    EXPECT_EQ(current, "完了しました。");
    // A tick marks the steps before the current one, even one that was never current itself, such
    // as 結合 under the Tebrix rules. The last step keeps its arrow after completion.
    EXPECT_EQ(steps, (std::vector<std::string>{"✓ 確認", "✓ 解析", "✓ 結合", "✓ ページ加工",
                                                "✓ しおり", "▶ 保存"}));
  }
}
