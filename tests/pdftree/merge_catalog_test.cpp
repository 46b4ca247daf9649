// What a merged page keeps of its file beyond its content: the file's form
// and its layers, read back by qpdf, pikepdf and poppler after a save in
// every mode, with the merge held in memory or kept in a scratch file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/document.h"
#include "pdftree/m02merge_from_treedata.h"
#include "pdftree/merge_memory.h"
#include "platform/console.h"
#include "support/catalog_samples.h"
#include "support/fixtures.h"
#include "support/page_check.h"

using namespace brevant;
using brevant::engine::Document;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Mode {
  const char* name;
  SaveOptions options;
};
const Mode kModes[] = {{"fast", {1, false}},
                       {"standard", {2, false}},
                       {"cleanup", {3, false}},
                       {"compress", {4, true}}};

FolderTreeTable table_of(const std::vector<std::string>& paths) {
  FolderTreeTable table;
  for (const std::string& p : paths) {
    FolderTreeRow r;
    r.full_path = p;
    r.sortpath = p;
    r.levels = {fs::path(p).filename().string()};
    table.rows.push_back(r);
  }
  return table;
}

// Merges `files` (in memory, or kept in a scratch file after every file)
// and saves the result as the run does: a plain temporary save, reopened,
// then the final save in `mode`.
void merge_and_save(const std::vector<std::string>& files, const std::string& out,
                    const SaveOptions& mode, const std::string& scratch) {
  Document doc;
  {
    CapturedOutput quiet;
    FolderTreeTable merged;
    doc = merge_pdfs_from_df(table_of(files), merged,
                             scratch.empty() ? ScratchPlan{} : ScratchPlan{scratch, 1});
  }
  doc.save(out + ".temp.pdf", SaveOptions{0, false});
  doc.close();
  Document again = Document::open(out + ".temp.pdf");
  again.save(out, mode);
}

// Page `page` of `pdf` looks exactly as page `source_page` of `source` in
// poppler's rendering.
void expect_same_look(const std::string& pdf, int page, const std::string& source,
                      int source_page = 1) {
  test::Picture a = test::render(pdf, page, 50);
  test::Picture b = test::render(source, source_page, 50);
  EXPECT_EQ(test::differing_share(a, b, 0), 0.0) << "page " << page << " differs from " << source;
}

std::vector<test::Field> renamed(std::vector<test::Field> fields, const std::string& suffix,
                                 const std::string& font) {
  for (test::Field& f : fields) {
    std::size_t dot = f.name.find('.');
    f.name = dot == std::string::npos ? f.name + suffix
                                      : f.name.substr(0, dot) + suffix + f.name.substr(dot);
    if (f.da.starts_with("/Helv ")) f.da = "/" + font + f.da.substr(5);
  }
  return fields;
}

}  // namespace

TEST(MergeCatalog, EveryFileKeepsItsOwnWholeFormInEverySaveMode) {
  if (!test::have_program("qpdf") || !test::have_program("pdftoppm"))
    GTEST_SKIP() << "qpdf or poppler missing";
  TempDir dir;
  // The same checklist twice, a file without a form between them, and a
  // third copy whose form font /Helv is another font.
  test::write_form_pdf(dir / "a_form.pdf");
  test::make_pdf(dir / "b_plain.pdf", 1);
  fs::copy_file(dir / "a_form.pdf", dir / "c_form.pdf");
  test::write_form_pdf(dir / "d_form.pdf", test::FormSample{"Courier", false, "Hanako"});
  const std::vector<std::string> files = {dir / "a_form.pdf", dir / "b_plain.pdf",
                                          dir / "c_form.pdf", dir / "d_form.pdf"};

  // The source's fields as pikepdf reads them: the form's default
  // appearance moves down to the top-level fields that have none.
  std::vector<test::Field> source = test::pikepdf_fields(dir / "a_form.pdf");
  ASSERT_EQ(source.size(), 7u);
  std::vector<test::Field> expected;
  for (test::Field f : source) {
    if (f.name.find('.') == std::string::npos && f.da.empty()) f.da = "/Helv 0 Tf 0 g";
    expected.push_back(f);
  }
  std::vector<test::Field> want = expected;
  for (const test::Field& f : renamed(expected, "_2", "Helv")) want.push_back(f);
  std::vector<test::Field> third = renamed(expected, "_3", "Helv_2");
  for (test::Field& f : third)
    if (f.value == "Taro") f.value = "Hanako";
  want.insert(want.end(), third.begin(), third.end());

  for (const std::string& scratch : {std::string(), dir / "scratch"}) {
    if (!scratch.empty()) fs::create_directories(scratch);
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(mode.name) + (scratch.empty() ? " in memory" : " through scratch"));
      std::string out = dir / "out.pdf";
      merge_and_save(files, out, mode.options, scratch);

      std::vector<test::Field> got = test::pikepdf_fields(out);
      ASSERT_EQ(got.size(), want.size());
      std::set<int> objects;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].value, want[i].value) << got[i].name;
        EXPECT_EQ(got[i].type, want[i].type) << got[i].name;
        EXPECT_EQ(got[i].kids, want[i].kids) << got[i].name;
        EXPECT_EQ(got[i].da, want[i].da) << got[i].name;
        objects.insert(got[i].object);
      }
      // Three forms of their own: no field object is shared.
      EXPECT_EQ(objects.size(), got.size());

      // qpdf finds every terminal field with its full name and value; the
      // radio group's two buttons are one field of two widgets.
      std::vector<test::QpdfField> q = test::qpdf_fields(out);
      std::vector<test::QpdfField> q_want;
      for (const char* suffix : {"", "_2", "_3"}) {
        std::string s = suffix;
        std::string name = s == "_3" ? "Hanako" : "Taro";
        q_want.insert(q_want.end(), {{"name" + s, name},
                                     {"agree" + s, "/Yes"},
                                     {"choice" + s, "/B"},
                                     {"choice" + s, "/B"},
                                     {"address" + s + ".city", "Osaka"},
                                     {"address" + s + ".zip", "530"},
                                     {"color" + s, "Red"}});
      }
      EXPECT_EQ(q, q_want);

      // Both fonts are in the form's resources, each under its own name.
      EXPECT_EQ(test::pikepdf_form_entries(out),
                (std::vector<std::string>{"DR /Font /Helv /Helvetica", "DR /Font /Helv_2 /Courier"}));

      // The pages look as their sources, widgets included.
      expect_same_look(out, 1, dir / "a_form.pdf");
      expect_same_look(out, 2, dir / "b_plain.pdf");
      expect_same_look(out, 3, dir / "c_form.pdf");
      expect_same_look(out, 4, dir / "d_form.pdf");
    }
    if (!scratch.empty()) {
      EXPECT_TRUE(fs::is_empty(scratch));
    }
  }
}

TEST(MergeCatalog, FormFlagsOfAnySourceReachTheMergedForm) {
  TempDir dir;
  test::write_form_pdf(dir / "plain_form.pdf");
  test::write_form_pdf(dir / "needs.pdf", test::FormSample{"Helvetica", true, "Taro"});
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool need_appearances;
  } cases[] = {
      {"no source asks", {dir / "plain_form.pdf", dir / "plain_form.pdf"}, false},
      {"the second asks", {dir / "plain_form.pdf", dir / "needs.pdf"}, true},
      {"the first asks", {dir / "needs.pdf", dir / "plain_form.pdf"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    merge_and_save(c.files, dir / "out.pdf", SaveOptions{1, false}, "");
    std::vector<std::string> entries = test::pikepdf_form_entries(dir / "out.pdf");
    bool set = !entries.empty() && entries[0] == "NeedAppearances true";
    EXPECT_EQ(set, c.need_appearances);
  }
}

TEST(MergeCatalog, LayersKeepTheirStatesGroupsAndFilesInEverySaveMode) {
  if (!test::have_program("pdftotext") || !test::have_program("pdftoppm"))
    GTEST_SKIP() << "poppler missing";
  TempDir dir;
  // A file with a hidden, locked layer and a radio-button group, one with
  // a shown layer, one without layers, and one whose configuration starts
  // from "off".
  test::write_layers_pdf(dir / "a.pdf", {{"Notes", "HIDDEN NOTES", true, true, true, true},
                                         {"Plan", "PLAN OF A", false, false, true}});
  test::write_layers_pdf(dir / "b.pdf", {{"Sketch", "SKETCH OF B", false}});
  test::make_pdf(dir / "c.pdf", 1);
  test::write_layers_pdf(dir / "d.pdf", {{"Extra", "EXTRA OF D", true}, {"Base", "BASE OF D"}},
                         /*base_off=*/true);
  const std::vector<std::string> files = {dir / "a.pdf", dir / "b.pdf", dir / "c.pdf",
                                          dir / "d.pdf"};
  const std::vector<std::pair<std::string, bool>> want = {
      {"Notes", true}, {"Plan", false}, {"Sketch", false}, {"Extra", true}, {"Base", false}};

  for (const std::string& scratch : {std::string(), dir / "scratch"}) {
    if (!scratch.empty()) fs::create_directories(scratch);
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(mode.name) + (scratch.empty() ? " in memory" : " through scratch"));
      std::string out = dir / "out.pdf";
      merge_and_save(files, out, mode.options, scratch);

      // What is hidden in its file is hidden here, and nothing else.
      std::string text = test::page_text(out, 1) + test::page_text(out, 2) +
                         test::page_text(out, 4);
      EXPECT_EQ(text.find("HIDDEN NOTES"), std::string::npos) << text;
      EXPECT_EQ(text.find("EXTRA OF D"), std::string::npos) << text;
      for (const char* shown : {"PLAN OF A", "SKETCH OF B", "BASE OF D"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in " << text;
      expect_same_look(out, 1, dir / "a.pdf");
      expect_same_look(out, 2, dir / "b.pdf");
      expect_same_look(out, 3, dir / "c.pdf");
      expect_same_look(out, 4, dir / "d.pdf");

      // Every layer is a layer of its own, in its file's state.
      std::vector<test::Layer> layers = test::pikepdf_layers(out);
      ASSERT_EQ(layers.size(), want.size());
      std::set<int> objects;
      for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].name, want[i].first);
        EXPECT_EQ(layers[i].hidden, want[i].second) << layers[i].name;
        objects.insert(layers[i].object);
      }
      EXPECT_EQ(objects.size(), layers.size());

      // The panel lists each file's layers under the file's name.
      EXPECT_EQ(test::pikepdf_layer_order(out),
                (std::vector<std::string>{"a.pdf\tNotes\tPlan", "b.pdf\tSketch", "d.pdf\tExtra\tBase"}));
      EXPECT_EQ(test::pikepdf_layer_groups(out),
                (std::vector<std::string>{
                    "group\t" + std::to_string(layers[0].object) + "\t" +
                        std::to_string(layers[1].object),
                    "locked\t" + std::to_string(layers[0].object),
                    // The link that shows the hidden notes switches their copy.
                    "page 1\t" + std::to_string(layers[0].object)}));
    }
    if (!scratch.empty()) {
      EXPECT_TRUE(fs::is_empty(scratch));
    }
  }
}

TEST(MergeCatalog, SameNamedLayersOfTwoFilesStayTwoLayersInEverySaveMode) {
  if (!test::have_program("pdftotext") || !test::have_program("pdftoppm"))
    GTEST_SKIP() << "poppler missing";
  TempDir dir;
  // Drawings of one office carry the same layer names; here one file hides
  // its notes and the other shows them. Layers are objects of their own
  // even where their dictionaries read the same, also to the duplicate
  // merging of the cleanup and compress modes.
  test::write_layers_pdf(dir / "a.pdf", {{"Notes", "NOTES OF A", true}});
  test::write_layers_pdf(dir / "b.pdf", {{"Notes", "NOTES OF B", false}});
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    std::string out = dir / "out.pdf";
    merge_and_save({dir / "a.pdf", dir / "b.pdf", dir / "a.pdf"}, out, mode.options, "");
    std::string text = test::page_text(out, 1) + test::page_text(out, 2) + test::page_text(out, 3);
    EXPECT_EQ(text.find("NOTES OF A"), std::string::npos) << text;
    EXPECT_NE(text.find("NOTES OF B"), std::string::npos) << text;
    expect_same_look(out, 1, dir / "a.pdf");
    expect_same_look(out, 2, dir / "b.pdf");
    expect_same_look(out, 3, dir / "a.pdf");
    std::vector<test::Layer> layers = test::pikepdf_layers(out);
    ASSERT_EQ(layers.size(), 3u);
    std::set<int> objects;
    for (const test::Layer& l : layers) objects.insert(l.object);
    EXPECT_EQ(objects.size(), 3u) << "layers of two files were folded into one";
    EXPECT_TRUE(layers[0].hidden);
    EXPECT_FALSE(layers[1].hidden);
    EXPECT_TRUE(layers[2].hidden);
  }
}
