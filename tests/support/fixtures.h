// Test fixtures made at run time: scratch folders, small PDFs, other readers.
#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brevant::test {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // path() / relative, as text
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  fs::path path_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of
// the object, then puts back what was there before.
class EnvVar {
 public:
  EnvVar(const std::string& name, const char* value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct PageSpec {
  double width = 595;
  double height = 842;
  int rotate = 0;
};

// Writes a PDF whose pages each draw the text "Page <n>" (1-based) near the
// top-left corner and a filled square, so renderings tell pages apart.
// Parent folders are made as needed.
void make_pdf(const std::string& path, const std::vector<PageSpec>& pages);
void make_pdf(const std::string& path, int page_count, double width = 595, double height = 842);

// Writes raw bytes to a file (parent folders made as needed).
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// The names of everything in a folder (files, folders, links), sorted.
std::set<std::string> names_in(const std::string& folder);

// Lines of a printed text (without their line feeds); a last line without
// a line feed counts too.
std::vector<std::string> lines_of(const std::string& text);

// Runs a program with arguments (no shell); returns its standard output.
// `status` receives the exit status when given.
std::string run_program(const std::vector<std::string>& argv, int* status = nullptr);

// True when the program is on PATH.
bool have_program(const std::string& name);

}  // namespace brevant::test
