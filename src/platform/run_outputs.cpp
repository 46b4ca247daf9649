/*
 * Builds the names of a run's temporary PDFs and recognises the run's own files among others. The
 * constructor records the device and inode of the output file and of its folder once, and kind_of
 * later compares candidates with them. Temporary names are recognised by building them again with
 * temporary_pdf_path, so a change to the naming carries over only while the names keep the endings
 * that is_temporary_name looks for.
 */
#include "platform/run_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/utf8.h"

namespace brevant {
namespace {

// Byte positions at which the characters of `text` start: a complete
// UTF-8 sequence is one character, any other byte is one of its own.
std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  // The length is at least 1, so the loop advances even over bytes that start no sequence.
  for (std::size_t i = 0; i < text.size(); i += utf8_char_at(text, i).length) starts.push_back(i);
  return starts;
}

// The longest name a file in `folder` may have.
std::size_t name_limit(const std::string& folder) {
  // pathconf gives -1 on failure or when there is no limit; NAME_MAX then stands in.
  long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind(kPathSeparator);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool same_file(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

// For "out/report.pdf" and n = 2, six of the name's ten characters are kept, giving
// "out/reporttemp(2).PDF".
std::string temporary_pdf_path(const std::string& output_file_path, int n) {
  std::string_view name = file_name_of(output_file_path);
  std::string folder = output_file_path.substr(0, output_file_path.size() - name.size());
  std::vector<std::size_t> starts = char_starts(name);
  std::size_t kept = starts.size() > 4 ? starts.size() - 4 : 0;  // characters before the cut
  const std::string ending = n == 0 ? "temp.PDF" : "temp(" + std::to_string(n) + ").PDF";
  const std::size_t limit = name_limit(folder);
  auto length = [&](std::size_t chars) { return chars < starts.size() ? starts[chars] : name.size(); };
  while (kept > 0 && length(kept) + ending.size() > limit) --kept;
  return folder + std::string(name.substr(0, length(kept))) + ending;
}

RunOutputs::RunOutputs(const std::string& output_file_path) : output_(output_file_path) {
  struct stat st;
  // When stat fails, as for an output not yet written, the id stays unknown and kind_of never
  // answers output.
  if (::stat(output_.c_str(), &st) == 0) output_id_ = {true, st.st_dev, st.st_ino};
  std::string_view name = file_name_of(output_);
  std::string folder = output_.substr(0, output_.size() - name.size());
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0)
    folder_id_ = {true, st.st_dev, st.st_ino};
}

bool RunOutputs::is_temporary_name(const std::string& name) const {
  auto made_as = [&](int n) { return file_name_of(temporary_pdf_path(output_, n)) == name; };
  static constexpr std::string_view kNumbered = ").PDF";
  if (name.size() > kNumbered.size() &&
      name.compare(name.size() - kNumbered.size(), kNumbered.size(), kNumbered) == 0) {
    // "...temp(n).PDF": the number in decimal, from 1, without leading zeros.
    std::size_t close = name.size() - kNumbered.size();
    std::size_t open = name.rfind('(', close);
    // At most nine digits are accepted, so n stays below 1000000000 and fits an int.
    if (open == std::string::npos || open < 4 || name.compare(open - 4, 4, "temp") != 0 ||
        open + 1 == close || name[open + 1] == '0' || close - open - 1 > 9)
      return false;
    int n = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
      n = n * 10 + (name[i] - '0');
    }
    // The whole name is compared, so a stem shortened to the folder's name limit matches too.
    return made_as(n);
  }
  static constexpr std::string_view kFirst = "temp.PDF";
  return name.size() >= kFirst.size() &&
         name.compare(name.size() - kFirst.size(), kFirst.size(), kFirst) == 0 && made_as(0);
}

RunOutputs::Kind RunOutputs::kind_of(const std::string& folder_path,
                                     const std::string& name) const {
  // Temporary names end in ".PDF" and pass; an output with another extension is reported as none.
  if (!has_pdf_extension(name)) return Kind::none;
  if (output_id_.known && same_file(join_path(folder_path, name), output_id_.dev, output_id_.ino))
    return Kind::output;
  if (folder_id_.known && is_temporary_name(name) &&
      same_file(folder_path, folder_id_.dev, folder_id_.ino))
    return Kind::temporary;
  return Kind::none;
}

}  // namespace brevant
