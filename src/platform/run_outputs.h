// The files a run writes itself: its output file and the temporary PDFs
// beside it. One function makes the temporary names, so the run that
// writes them and the walks that must not take them for inputs agree.
#pragma once
#include <string>
#include <sys/types.h>

namespace brevant {

// The temporary PDF of `output_file_path` with the number `n`: the output
// path less its last four characters, followed by "temp.PDF" for n = 0 or
// "temp(n).PDF" for n >= 1. The characters are UTF-8 sequences (any byte
// that starts none counts as one), and the cut never reaches into the
// folder part: a file name of four characters or fewer leaves only the
// ending. Where the name would exceed the folder's limit for file names,
// the part before "temp" is shortened at a character boundary until it fits.
std::string temporary_pdf_path(const std::string& output_file_path, int n);

// The run's own files of one output path, as they stand when the object is
// made: the file at the output path (the same file, by device and inode,
// whatever name or link leads to it) and the temporary PDF names of that
// output in the output's own folder (by name).
class RunOutputs {
 public:
  explicit RunOutputs(const std::string& output_file_path);

  enum class Kind { none, output, temporary };
  // Which of them the file `name` in the folder `folder_path` is, if any.
  Kind kind_of(const std::string& folder_path, const std::string& name) const;
  // True when the file is one of them.
  bool contains(const std::string& folder_path, const std::string& name) const {
    return kind_of(folder_path, name) != Kind::none;
  }

 private:
  bool is_temporary_name(const std::string& name) const;

  struct Id {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::string output_;
  Id output_id_;
  Id folder_id_;
};

}  // namespace brevant
