#include "prep/m45invalid_pdflist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits.h>

#include "platform/console.h"
#include "support/fixtures.h"
#include "support/pdf_samples.h"

using namespace brevant;
using brevant::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The names of a folder's files in the order the file system lists them.
std::vector<std::string> listed_files(const fs::path& p) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(p))
    if (!e.is_directory()) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(FindInvalidPdfs, EachProblemGetsItsMessageInWalkOrder) {
  TempDir dir;
  std::string r = dir / "R";
  test::make_pdf(r + "/good.pdf", 2);
  test::write_file(r + "/empty.pdf", "");
  test::write_file(r + "/text.PDF", "plain text renamed as a PDF\n");
  test::write_file(r + "/truncated.pdf",
                   "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                   "2 0 obj\n<< /Type /Pages /Kids [3 0 R");
  test::write_raw_pdf(r + "/zero.pdf", {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  test::make_pdf(dir / "three.pdf", 3);
  ASSERT_TRUE(test::encrypt_pdf(dir / "three.pdf", r + "/user.pdf", "secret", "owner"));
  ASSERT_TRUE(test::encrypt_pdf(dir / "three.pdf", r + "/owner.pdf", "", "owner"));
  fs::create_symlink(dir / "nowhere.pdf", r + "/dangling.pdf");
  test::write_file(r + "/notes.txt", "");                 // not examined at all
  test::write_file(r + "/archive.pdf.bak", "");          // more follows ".pdf"
  test::write_file(r + "/sub.pdf/inner.pdf", "");        // a folder named like a PDF
  test::write_file(r + "/sub.pdf/deeper/bad.pdf", "%PDF-1.4 nothing\n");

  CapturedOutput out;
  InvalidPdfList got = find_invalid_pdfs_with_errors(r);
  EXPECT_EQ(out.text(), "");

  std::map<std::string, std::string> prefix = {
      {"empty.pdf", "File size is 0"},
      {"text.PDF", "FileDataError: "},
      {"truncated.pdf", "FileDataError: "},
      {"dangling.pdf", "Not a file"},
      {"user.pdf", "Password required"},  // owner.pdf needs no password to be read
  };
  // The expected pairs of R's own files, in R's listing order.
  std::vector<std::string> want_names;
  for (const std::string& n : listed_files(r))
    if (prefix.count(n)) want_names.push_back(n);
  ASSERT_EQ(got.size(), want_names.size() + 2) << "R's files then sub.pdf's";
  for (std::size_t i = 0; i < want_names.size(); ++i) {
    SCOPED_TRACE(want_names[i]);
    EXPECT_EQ(got[i].first, r + "/" + want_names[i]);
    const std::string& p = prefix[want_names[i]];
    EXPECT_EQ(got[i].second.substr(0, p.size()), p);
    if (p.back() == ' ') EXPECT_GT(got[i].second.size(), p.size()) << "the engine's text follows";
    else EXPECT_EQ(got[i].second, p);
  }
  EXPECT_EQ(got[want_names.size()], (std::pair<std::string, std::string>{r + "/sub.pdf/inner.pdf", "File size is 0"}));
  EXPECT_EQ(got[want_names.size() + 1].first, r + "/sub.pdf/deeper/bad.pdf");
  EXPECT_EQ(got[want_names.size() + 1].second.rfind("FileDataError: ", 0), 0u);
}

TEST(FindInvalidPdfs, EmptyListsAndNamesThatPass) {
  TempDir dir;
  EXPECT_TRUE(find_invalid_pdfs_with_errors(dir / "missing").empty());
  test::write_file(dir / "file.pdf", "");
  EXPECT_TRUE(find_invalid_pdfs_with_errors(dir / "file.pdf").empty());

  std::string r = dir / "R";
  test::write_file(r + "/a.txt", "");
  test::write_file(r + "/b.doc", "x");
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\u691C";  // 240 bytes + ".pdf"
  long_name += ".pdf";
  ASSERT_LE(long_name.size(), static_cast<std::size_t>(NAME_MAX));
  test::make_pdf(r + "/\u5DE5\u4E8B/" + long_name, 1);
  test::make_pdf(r + "/\u5DE5\u4E8B/UPPER.PDF", 1);
  EXPECT_TRUE(find_invalid_pdfs_with_errors(r).empty());

  test::write_file(r + "/\u5DE5\u4E8B/\u58CA\u308C.pdf", "broken");
  InvalidPdfList got = find_invalid_pdfs_with_errors(r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, r + "/\u5DE5\u4E8B/\u58CA\u308C.pdf");
}
