/*
 * Builds small PDFs object by object as text, and reads forms and layers back through pikepdf and
 * qpdf. The writers gather numbered objects, with fixed references between them, and hand the list
 * to write_raw_pdf. The readers run a Python script or qpdf as a child process and split what it
 * prints into lines, or parse it as JSON. Where structs are filled from lines, each line must have
 * the expected number of tab-separated parts. A failed child process ends in an exception instead
 * of an empty result.
 */
#include "support/catalog_samples.h"

#include <sstream>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/mini_json.h"
#include "support/pdf_samples.h"

namespace brevant::test {
namespace {

// /Length counts only the bytes of `data`; the line feeds around it belong to the stream syntax.
// "0 g 0 0 15 15 re f" gives /Length 18.
std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The resources point at object 21, so a file using this must define its font under that number.
// `bbox` starts at 0 0 and has the size of the widget's /Rect: [20 230 150 250] goes with "0 0 130
// 20".
std::string appearance(const std::string& bbox, const std::string& ops) {
  return stream("/Type /XObject /Subtype /Form /BBox [" + bbox +
                    "] /Resources << /Font << /Helv 21 0 R >> >>",
                ops);
}

// A line feed at the very end adds no empty last line, but empty lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

// text_value goes unescaped into PDF literal strings, both as /V and in the drawn appearance, so
// it must have balanced parentheses and no backslash.
void write_form_pdf(const std::string& path, const FormSample& sample) {
  // Shared start of each widget's dictionary. /P names page object 3, and flag 4 is the
  // annotation's Print bit.
  const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /F 4 ";
  // /Fields lists the top of the field tree only: 12 and 15 are parents without a widget, so they
  // are missing from the page's /Annots, which lists their kids 13, 14, 16 and 17 instead.
  std::string form = "<< /Fields [10 0 R 11 0 R 12 0 R 15 0 R 18 0 R] "
                     "/DR << /Font << /Helv 21 0 R >> >> /DA (/Helv 0 Tf 0 g)";
  if (sample.need_appearances) form += " /NeedAppearances true";
  // Closed only here, so that the optional entry above still lands inside the dictionary.
  form += " >>";
  // /AS chooses which entry of /AP /N is drawn, so it has to agree with /V: the group's /V /B goes
  // with /AS /B on object 14 and /AS /Off on 13. Objects 13 and 14 have no /T and are mere widgets
  // of "choice", while 16 and 17 have one and are fields of their own, "address.city" and
  // "address.zip". In /Ff, 49152 is 32768 (radio) plus 16384 (no toggle to off), and 131072 marks
  // a combo box.
  write_raw_pdf(
      path,
      {
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
              "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
              "/Annots [10 0 R 11 0 R 13 0 R 14 0 R 16 0 R 17 0 R 18 0 R] >>"},
          {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
          {5, stream("", "BT /F1 14 Tf 20 270 Td (Checklist) Tj ET")},
          {10, "<< " + widget + "/FT /Tx /T (name) /V (" + sample.text_value +
                   ") /DA (/Helv 10 Tf 0 g) /Rect [20 230 150 250] /AP << /N 30 0 R >> >>"},
          {30, appearance("0 0 130 20", "/Tx BMC 0 0 1 RG 0.5 0.5 129 19 re S BT /Helv 10 Tf 0 g "
                                        "2 6 Td (" + sample.text_value + ") Tj ET EMC")},
          {11, "<< " + widget + "/FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [20 200 35 215] "
                   "/MK << /CA (4) >> /AP << /N << /Yes 31 0 R /Off 32 0 R >> >> >>"},
          {31, appearance("0 0 15 15", "0 g 0 0 15 15 re f")},
          {32, appearance("0 0 15 15", "0 0 1 RG 0.5 0.5 14 14 re S")},
          {12, "<< /FT /Btn /Ff 49152 /T (choice) /V /B /Kids [13 0 R 14 0 R] >>"},
          {13, "<< " + widget + "/Parent 12 0 R /AS /Off /Rect [20 170 35 185] "
                   "/AP << /N << /A 33 0 R /Off 32 0 R >> >> >>"},
          {14, "<< " + widget + "/Parent 12 0 R /AS /B /Rect [50 170 65 185] "
                   "/AP << /N << /B 33 0 R /Off 32 0 R >> >> >>"},
          {33, appearance("0 0 15 15", "0 0 1 RG 0.5 0.5 14 14 re S 0 g 4 4 7 7 re f")},
          {15, "<< /T (address) /Kids [16 0 R 17 0 R] >>"},
          {16, "<< " + widget + "/FT /Tx /T (city) /Parent 15 0 R /V (Osaka) "
                   "/Rect [20 130 150 150] /AP << /N 34 0 R >> >>"},
          {34, appearance("0 0 130 20", "/Tx BMC BT /Helv 10 Tf 0 g 2 6 Td (Osaka) Tj ET EMC")},
          {17, "<< " + widget + "/FT /Tx /T (zip) /Parent 15 0 R /V (530) "
                   "/Rect [160 130 220 150] /AP << /N 35 0 R >> >>"},
          {35, appearance("0 0 60 20", "/Tx BMC BT /Helv 10 Tf 0 g 2 6 Td (530) Tj ET EMC")},
          {18, "<< " + widget + "/FT /Ch /Ff 131072 /T (color) /Opt [(Red) (Blue)] /V (Red) "
                   "/DA (/Helv 10 Tf 0 g) /Rect [20 90 150 110] /AP << /N 36 0 R >> >>"},
          {36, appearance("0 0 130 20", "/Tx BMC BT /Helv 10 Tf 1 0 0 rg 2 6 Td (Red) Tj ET EMC")},
          {20, form},
          {21, "<< /Type /Font /Subtype /Type1 /BaseFont /" + sample.helv_font +
                   " /Encoding /WinAnsiEncoding >>"},
      });
}

// Layers take object numbers from 10 and their links from 30, so more than 20 layers would make
// the numbers collide. The page has room for six: the text baseline is 230 - 40 * i, which is 30
// for the sixth layer and -10 for a seventh. Names and texts go in unescaped, as in
// write_form_pdf.
void write_layers_pdf(const std::string& path, const std::vector<LayerSample>& layers,
                      bool base_off) {
  std::string content = "BT /F1 14 Tf 20 270 Td (ALWAYS) Tj ET\n";
  // Lists of references, each ending in a space so that the next one can follow directly. A layer
  // can be in several of them.
  std::string properties, ocgs, off, on, locked, group, annots;
  std::vector<std::pair<int, std::string>> objects;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    int num = 10 + static_cast<int>(i);
    std::string ref = std::to_string(num) + " 0 R ";
    // The page's /Properties maps the name /oc<i> to the layer object; the marked content below
    // can refer to a layer only through such a name.
    properties += "/oc" + std::to_string(i) + " " + ref;
    ocgs += ref;
    (layers[i].hidden ? off : on) += ref;
    if (layers[i].locked) locked += ref;
    if (layers[i].grouped) group += ref;
    // Everything between BDC and EMC shows only while the layer is on. The first layer's text sits
    // at y 230 and its box spans 225 to 250; each further layer is 40 lower.
    content += "/OC /oc" + std::to_string(i) + " BDC BT /F1 14 Tf 20 " +
               std::to_string(230 - 40 * static_cast<int>(i)) + " Td (" + layers[i].text +
               ") Tj ET 0 0 1 rg 200 " + std::to_string(225 - 40 * static_cast<int>(i)) +
               " 60 25 re f EMC\n";
    objects.emplace_back(num, "<< /Type /OCG /Name (" + layers[i].name + ") >>");
    if (layers[i].switch_link) {
      int link = 30 + static_cast<int>(i);
      annots += std::to_string(link) + " 0 R ";
      // The link has the height of the layer's blue box and sits to its right: the box ends at x
      // 260, the link starts at 270. It lies outside the layer, so it can still be clicked when
      // the layer is hidden.
      std::string y = std::to_string(225 - 40 * static_cast<int>(i));
      objects.emplace_back(link, "<< /Type /Annot /Subtype /Link /Rect [270 " + y + " 295 " +
                                     std::to_string(250 - 40 * static_cast<int>(i)) +
                                     "] /Border [0 0 2] /C [1 0 0] "
                                     "/A << /S /SetOCGState /State [/Toggle " + ref + "] >> >>");
    }
  }
  std::string config = "/Order [" + ocgs + "]";
  // Only the exceptions to the starting state are listed. With layers A shown and B hidden, the
  // normal form has B in /OFF; with base_off it has A in /ON, and both describe the same view.
  config += base_off ? " /BaseState /OFF /ON [" + on + "]" : " /OFF [" + off + "]";
  if (!locked.empty()) config += " /Locked [" + locked + "]";
  // /RBGroups is an array of groups, each an array itself, hence the double brackets around the
  // single group.
  if (!group.empty()) config += " /RBGroups [[" + group + "]]";
  // The catalog, page and content objects come after the loop because their text is made of the
  // lists it fills.
  objects.emplace_back(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + ocgs +
                              "] /D << " + config + " >> >> >>");
  objects.emplace_back(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.emplace_back(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                          "/Resources << /Font << /F1 4 0 R >> /Properties << " +
                              properties + ">> >> /Contents 5 0 R /Annots [" + annots + "] >>");
  objects.emplace_back(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.emplace_back(5, stream("", content));
  write_raw_pdf(path, objects);
}

// With -c, Python puts the first of `args` at sys.argv[1]. The absolute path keeps another python3
// that comes earlier on PATH from being run.
std::string run_python(const std::string& script, const std::vector<std::string>& args,
                       int* status) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, status);
}

namespace {

// Prints one tab-separated line per field: name, value, type, kids,
// object number, DA.
const char* kFieldsScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def text(v):
    if v is None: return ''
    if isinstance(v, pikepdf.Name): return str(v)
    if isinstance(v, pikepdf.String): return str(v)
    return str(v)
def walk(f, prefix, ft, seen):
    if f.objgen in seen: return
    seen.add(f.objgen)
    t = f.get('/T')
    name = prefix if t is None else (prefix + '.' if prefix else '') + str(t)
    ft = f.get('/FT', ft)
    kids = f.get('/Kids', [])
    if t is not None or '/FT' in f or len(kids):
        print('\t'.join([name, text(f.get('/V')), text(ft), str(len(kids)),
                         str(f.objgen[0]), text(f.get('/DA'))]))
    for k in kids: walk(k, name, ft, seen)
form = pdf.Root.get('/AcroForm')
if form is not None:
    seen = set()
    for f in form.get('/Fields', []): walk(f, '', None, seen)
)";

// The sample form gives "DR /Font /Helv /Helvetica": names keep their slash. Kinds and names are
// sorted, so the output does not depend on their order in the file. Without a form nothing is
// printed.
const char* kFormScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
form = pdf.Root.get('/AcroForm')
if form is not None:
    if form.get('/NeedAppearances', False): print('NeedAppearances true')
    dr = form.get('/DR', {})
    for kind in sorted(dr.keys()):
        for name in sorted(dr[kind].keys()):
            v = dr[kind][name]
            print('DR', kind, name, str(v.get('/BaseFont', '')) if isinstance(v, pikepdf.Dictionary) else '')
)";

// The second argument chooses the listing: "layers", "groups", or anything else for the order.
// Layers are compared by object number and generation. With /BaseState /OFF a layer is hidden
// unless it is in /ON, otherwise only when it is in /OFF. In "groups", the "locked" line comes out
// even with no locked layer, as long as the file has /OCProperties. The /State array of a link
// mixes names such as /Toggle with layers, so only its dictionaries are taken.
const char* kLayersScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
ocp = pdf.Root.get('/OCProperties')
if ocp is not None:
    d = ocp.get('/D', {})
    base_off = str(d.get('/BaseState', '/ON')) == '/OFF'
    on = set(o.objgen for o in d.get('/ON', []))
    off = set(o.objgen for o in d.get('/OFF', []))
    if sys.argv[2] == 'layers':
        for o in ocp.get('/OCGs', []):
            hidden = (o.objgen not in on) if base_off else (o.objgen in off)
            print('\t'.join([str(o.objgen[0]), str(o.Name), 'hidden' if hidden else 'shown']))
    elif sys.argv[2] == 'groups':
        for g in d.get('/RBGroups', []):
            print('\t'.join(['group'] + [str(o.objgen[0]) for o in g]))
        print('\t'.join(['locked'] + [str(o.objgen[0]) for o in d.get('/Locked', [])]))
        for n, page in enumerate(pdf.pages, 1):
            switched = [str(s.objgen[0]) for a in page.obj.get('/Annots', [])
                        if '/A' in a and a.A.get('/S') == '/SetOCGState'
                        for s in a.A.State if isinstance(s, pikepdf.Dictionary)]
            if switched: print('\t'.join(['page ' + str(n)] + switched))
    else:
        for e in d.get('/Order', []):
            if isinstance(e, pikepdf.Array):
                items = list(e)
                label = str(items[0]) if items and isinstance(items[0], pikepdf.String) else ''
                names = [str(i.Name) for i in items if isinstance(i, pikepdf.Dictionary)]
                print('\t'.join([label] + names))
            else:
                print('\t'.join(['', str(e.Name)]))
)";

// Keeps empty parts, also at the end, so the count is the number of tabs plus one: "a", tab, tab
// gives "a", "", "". The callers' checks on the count rely on this, since a field without /DA ends
// in an empty part.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

// args[0] must be the PDF's path, as the error message names it.
std::string checked_python(const char* script, const std::vector<std::string>& args) {
  int status = -1;
  std::string out = run_python(script, args, &status);
  if (status != 0) throw std::runtime_error("pikepdf could not read " + args.at(0));
  return out;
}

}  // namespace

std::vector<Field> pikepdf_fields(const std::string& pdf) {
  std::vector<Field> out;
  for (const std::string& line : lines(checked_python(kFieldsScript, {pdf}))) {
    std::vector<std::string> p = fields_of(line);
    // A tab or line feed inside a value changes the number of parts, so it stops here instead of
    // shifting the columns.
    if (p.size() != 6) throw std::runtime_error("unexpected line: " + line);
    out.push_back(Field{p[0], p[1], p[2], std::stoi(p[3]), std::stoi(p[4]), p[5]});
  }
  return out;
}

// Returns an empty list when the file has no form.
std::vector<std::string> pikepdf_form_entries(const std::string& pdf) {
  return lines(checked_python(kFormScript, {pdf}));
}

std::vector<QpdfField> qpdf_fields(const std::string& pdf) {
  int status = -1;
  std::string out = run_program({"qpdf", "--json", "--json-key=acroform", pdf}, &status);
  // qpdf exits with 3 when it had warnings but still produced its output.
  if (status != 0 && status != 3) throw std::runtime_error("qpdf could not read " + pdf);
  Json json = parse_json(out);
  std::vector<QpdfField> fields;
  // A missing key yields a null value instead of an exception, so the two lookups can be chained.
  const Json& list = json["acroform"]["fields"];
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& f = list[i];
    const Json& v = f["value"];
    // Text values come as "u:<text>", names as "/<name>".
    std::string value = v.type == Json::Type::String ? v.string : std::string();
    // "u:Taro" becomes "Taro", while "/Yes" keeps its slash and so matches what pikepdf_fields
    // gives.
    if (value.starts_with("u:")) value.erase(0, 2);
    fields.push_back(QpdfField{f["fullname"].string, value});
  }
  return fields;
}

std::vector<Layer> pikepdf_layers(const std::string& pdf) {
  std::vector<Layer> out;
  for (const std::string& line : lines(checked_python(kLayersScript, {pdf, "layers"}))) {
    std::vector<std::string> p = fields_of(line);
    // Object number, name and state, as the script's "layers" branch prints them.
    if (p.size() != 3) throw std::runtime_error("unexpected line: " + line);
    out.push_back(Layer{std::stoi(p[0]), p[1], p[2] == "hidden"});
  }
  return out;
}

std::vector<std::string> pikepdf_layer_order(const std::string& pdf) {
  // "order" has no branch of its own in the script; it is what the final else handles.
  return lines(checked_python(kLayersScript, {pdf, "order"}));
}

std::vector<std::string> pikepdf_layer_groups(const std::string& pdf) {
  return lines(checked_python(kLayersScript, {pdf, "groups"}));
}

}  // namespace brevant::test
