// Two readers other than the engine, for files the engine wrote: qpdf's
// check and pikepdf (through Debian's /usr/bin/python3).
#pragma once
#include <string>
#include <vector>

namespace brevant::test {

struct QpdfCheck {
  int status = -1;     // 0: no errors or warnings, 2: errors, 3: warnings
  std::string output;  // what it printed, standard error included
};
QpdfCheck qpdf_check(const std::string& pdf);

// True when /usr/bin/python3 has pikepdf.
bool have_pikepdf();

// Runs `script` under /usr/bin/python3 with `args` as sys.argv[1:]; the
// script finds the helper `show(obj, follow=False)` defined, which gives
// an object's text with references as "<n g R>" (with `follow`: the
// object they lead to, "<loop>" for one on the way there), dictionary
// keys sorted, strings as Python byte literals, reals as floats, streams
// as their dictionary and decoded data. Returns what it printed (its standard
// output); `status` gets its exit status.
std::string pikepdf_run(const std::string& script, const std::vector<std::string>& args,
                        int* status = nullptr);

}  // namespace brevant::test
