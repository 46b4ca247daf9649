/*
 * Makes and removes what tests work on: scratch folders, environment settings, generated PDFs and
 * plain files, and runs other programs. TempDir and EnvVar undo their effect in the destructor, so
 * they must outlive the code that depends on them. make_pdf prepares each page's drawing commands
 * as text first and then builds the document with MuPDF inside guarded blocks. have_program is
 * built on run_program, which collects a child's output through a pipe.
 */
#include "support/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/context.h"
#include "engine/handles.h"

namespace brevant::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and `tmpl` then holds the
  // real name.
  std::string tmpl = (fs::temp_directory_path() / "brevant-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The calls below report through `ec` instead of throwing, as an exception leaving a destructor
  // would end the program.
  std::error_code ec;
  // Tests may leave read-only files or folders behind: make them writable.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows links, so a link is skipped to leave its target, perhaps outside this
    // folder, unchanged. A subfolder gets its rights before increment() steps into it.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void make_pdf(const std::string& path, const std::vector<PageSpec>& pages) {
  using namespace brevant::engine;
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::vector<std::string> contents;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::ostringstream s;
    // The baseline lies 60 below the top edge: a page 842 high has its text at y 782.
    s << "0.2 0.4 0.8 rg 20 20 60 60 re f BT /Helv 24 Tf 30 " << (pages[i].height - 60)
      << " Td (Page " << (i + 1) << ") Tj ET";
    contents.push_back(s.str());
  }
  // MuPDF leaves a failing call by longjmp, which runs no C++ destructors, so the guarded block
  // below works on plain pointers and numbers only.
  const char* cpath = path.c_str();
  const PageSpec* specs = pages.data();
  const std::string* texts = contents.data();
  size_t n = pages.size();
  pdf_document* doc = nullptr;
  guarded([&] { doc = pdf_create_document(ctx()); });
  PdfDocHandle owner(doc);
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* font = pdf_add_new_dict(c, doc, 4);
    pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
    pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
    pdf_dict_put(c, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    for (size_t i = 0; i < n; ++i) {
      pdf_obj* res = pdf_new_dict(c, doc, 1);
      pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
      // The pages share one font object; each dictionary keeps its own reference, so the local one
      // is dropped after the loop.
      pdf_dict_puts(c, fonts, "Helv", font);
      fz_buffer* buf = fz_new_buffer_from_copied_data(
          c, reinterpret_cast<const unsigned char*>(texts[i].data()), texts[i].size());
      fz_rect box = fz_make_rect(0, 0, (float)specs[i].width, (float)specs[i].height);
      pdf_obj* page = pdf_add_page(c, doc, box, specs[i].rotate, res, buf);
      // pdf_add_page only creates the page object. This call puts it into the page tree, with -1
      // meaning at the end.
      pdf_insert_page(c, doc, -1, page);
      pdf_drop_obj(c, page);
      fz_drop_buffer(c, buf);
      pdf_drop_obj(c, res);
    }
    pdf_drop_obj(c, font);
    pdf_save_document(c, doc, cpath, &pdf_default_write_options);
  });
}

void make_pdf(const std::string& path, int page_count, double width, double height) {
  make_pdf(path, std::vector<PageSpec>(page_count, PageSpec{width, height, 0}));
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

EnvVar::EnvVar(const std::string& name, const char* value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer from getenv. An empty `old_`
  // means the variable was not set, which differs from set to "". Objects for the same name must
  // go away in reverse order.
  if (const char* old = std::getenv(name.c_str())) old_ = old;
  if (value)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
}

EnvVar::~EnvVar() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// "a\n\nb" gives "a", "", "b"; "a\n" gives just "a", and an empty text no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// argv[0] is the program, looked up on PATH. Only standard output is captured; error output goes
// where the parent's goes.
std::string run_program(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the program could not be started. _exit skips the parent's exit handlers
    // and its buffered output, which the child has copies of.
    _exit(127);
  }
  // While the parent holds the write end open, read() would never report the end of the output.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t k;
  while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
  close(fds[0]);
  int st = 0;
  // Waiting comes after reading to the end: a child with more output than the pipe holds would
  // otherwise block forever. A child ended by a signal gives status -1.
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool have_program(const std::string& name) {
  int st = 0;
  // The name reaches the shell as $0 and not as part of the script, so special characters in it
  // are not interpreted.
  run_program({"sh", "-c", "command -v \"$0\" >/dev/null", name}, &st);
  return st == 0;
}

}  // namespace brevant::test
