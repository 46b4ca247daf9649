// Small PDFs with a form or with layers, and what qpdf and pikepdf read of
// them: the fields with their full names, values and kids, and the layers
// with their default states.
#pragma once
#include <string>
#include <vector>

namespace brevant::test {

struct FormSample {
  // The base font of the form's default font /Helv.
  std::string helv_font = "Helvetica";
  bool need_appearances = false;
  std::string text_value = "Taro";  // value of the text field "name"
};

// One page (300 x 300) titled "Checklist" with a form whose widgets all
// draw their appearance: a text field "name", a check box "agree" (on), a
// radio group "choice" of two buttons (the second on, value /B), a field
// "address" with the text fields "city" and "zip" below it, and a combo box
// "color" (value "Red"). The form's default resources hold /Helv, its
// default appearance uses it.
void write_form_pdf(const std::string& path, const FormSample& sample = {});

// The fields of write_form_pdf by full name with their values, as pikepdf
// reads them: name=Taro agree=/Yes choice=/B address= address.city=Osaka
// address.zip=530 color=Red.
struct Field {
  std::string name;   // fully qualified
  std::string value;  // "" for none; names with their slash
  std::string type;   // /FT, inherited; "" for none
  int kids = 0;       // entries of /Kids
  int object = 0;     // object number
  std::string da;     // /DA of the field itself
  bool operator==(const Field&) const = default;
};
// Every field of the form of `pdf` (the whole tree from /AcroForm /Fields,
// pure widgets left out), in tree order, read by pikepdf.
std::vector<Field> pikepdf_fields(const std::string& pdf);

// The fields as qpdf --json reports them (its "acroform" part): full
// name and value of every terminal field, in qpdf's order.
struct QpdfField {
  std::string name;
  std::string value;
  bool operator==(const QpdfField&) const = default;
};
std::vector<QpdfField> qpdf_fields(const std::string& pdf);

// The form dictionary's other entries as pikepdf reads them: a line
// "NeedAppearances true" when set, one "DR <kind> <name> <BaseFont>" per
// default resource (fonts with their base font).
std::vector<std::string> pikepdf_form_entries(const std::string& pdf);

struct LayerSample {
  std::string name;  // the layer's /Name
  std::string text;  // drawn inside the layer, with a blue box beside it
  bool hidden = false;
  bool locked = false;   // listed in /Locked
  bool grouped = false;  // in the one radio-button group of the file
  bool switch_link = false;  // a link beside its text shows and hides it
};
// One page (300 x 300) with the text "ALWAYS" outside any layer and each
// layer's text inside it, one line each. The default configuration lists
// the hidden layers in /OFF, or with `base_off` starts from "off" and lists
// the shown ones in /ON.
void write_layers_pdf(const std::string& path, const std::vector<LayerSample>& layers,
                      bool base_off = false);

struct Layer {
  int object = 0;
  std::string name;
  bool hidden = false;
  bool operator==(const Layer&) const = default;
};
// The layers of `pdf` (its /OCProperties /OCGs, in order) with their states
// in the default configuration, read by pikepdf.
std::vector<Layer> pikepdf_layers(const std::string& pdf);
// The default configuration's /Order, as pikepdf reads it: per entry, its
// label ("" when it starts with a layer) and the names of its layers,
// tab-separated.
std::vector<std::string> pikepdf_layer_order(const std::string& pdf);
// Its radio-button groups ("group", then the layers' object numbers) and
// locked layers ("locked", then theirs), tab-separated; then per page with
// links that switch layers, "page <n>" and the object numbers they switch.
std::vector<std::string> pikepdf_layer_groups(const std::string& pdf);

// Runs a Python script with Debian's interpreter (which has pikepdf);
// returns its standard output. `status` receives the exit status.
std::string run_python(const std::string& script, const std::vector<std::string>& args,
                       int* status = nullptr);

}  // namespace brevant::test
