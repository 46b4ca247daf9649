/*
 * Runs qpdf and Python's pikepdf as separate programs, so that tests can compare a PDF with what
 * other readers make of it.
 */
#include "support/pdf_readers.h"

#include "support/fixtures.h"

namespace brevant::test {

QpdfCheck qpdf_check(const std::string& pdf) {
  QpdfCheck c;
  // The path is passed as $0 and not pasted into the script, so spaces or quotes in it do no harm.
  // With exec the status is qpdf's own.
  c.output = run_program({"sh", "-c", "exec qpdf --check \"$0\" 2>&1", pdf}, &c.status);
  return c;
}

bool have_pikepdf() {
  int status = -1;
  run_program({"/usr/bin/python3", "-c", "import pikepdf"}, &status);
  return status == 0;
}

std::string pikepdf_run(const std::string& script, const std::vector<std::string>& args, int* status) {
  // Goes before each script, which can call show() and finds `args` from sys.argv[1] on. `seen`
  // holds only the references on the current path, so a loop ends but a shared object is printed
  // at each place. Keys are sorted to give a stable text.
  static const char* prelude = R"PY(
import sys, pikepdf
from decimal import Decimal

def show(o, depth=0, follow=False, seen=frozenset()):
    if isinstance(o, pikepdf.Object) and o.is_indirect and depth > 0:
        if not follow:
            return "<%d %d R>" % o.objgen
        if o.objgen in seen:
            return "<loop>"
        seen = seen | {o.objgen}
    if isinstance(o, pikepdf.Stream):
        return "stream" + show(o.stream_dict, 1, follow, seen) + " " + repr(o.read_bytes())
    if isinstance(o, pikepdf.Dictionary):
        return "<<" + " ".join(k + " " + show(o[k], depth + 1, follow, seen) for k in sorted(o.keys())) + ">>"
    if isinstance(o, pikepdf.Array):
        return "[" + " ".join(show(v, depth + 1, follow, seen) for v in o) + "]"
    if isinstance(o, pikepdf.Name):
        return "Name(" + repr(str(o)) + ")"
    if isinstance(o, pikepdf.String):
        return repr(bytes(o))
    if o is None:
        return "null"
    if isinstance(o, bool):
        return "true" if o else "false"
    if isinstance(o, Decimal):
        return "real(" + repr(float(o)) + ")"
    return repr(o)
)PY";
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", std::string(prelude) + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, status);
}

}  // namespace brevant::test
