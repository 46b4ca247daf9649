/*
 * Runs qpdf in JSON mode and turns its outline tree into a flat list. The outlines part gives
 * titles, pages, destinations and nesting; colour, flags and count are looked up in the object
 * table that the same run prints. Each bookmark is stored before its children, so the list keeps
 * outline order.
 */
#include "support/qpdf_bookmarks.h"

#include <stdexcept>

#include "support/fixtures.h"
#include "support/mini_json.h"

namespace brevant::test {
namespace {

void flatten(const Json& list, int level, const Json& objects, std::vector<QpdfBookmark>& out) {
  for (const Json& item : list.array) {
    QpdfBookmark b;
    b.level = level;
    b.title = item["title"].string;
    const Json& page = item["destpageposfrom1"];
    if (page.type == Json::Type::Number) b.page = static_cast<int>(page.number);
    const Json& dest = item["dest"];
    if (dest.type == Json::Type::Array) {
      for (const Json& d : dest.array) {
        // Nulls and the page reference are passed over, so positions can shift: ["3 0 R", "/XYZ",
        // null, 700, 0] gives numbers {700, 0}.
        if (d.type == Json::Type::Number)
          b.numbers.push_back(d.number);
        else if (d.type == Json::Type::String && d.string.starts_with("/"))
          b.kind = d.string;
      }
    }
    const Json& dict = objects["obj:" + item["object"].string]["value"];
    const Json& color = dict["/C"];
    if (color.type == Json::Type::Array) {
      std::vector<double> rgb;
      for (const Json& v : color.array) rgb.push_back(v.number);
      b.color = rgb;
    }
    if (dict["/F"].type == Json::Type::Number) b.flags = dict["/F"].number;
    if (dict["/Count"].type == Json::Type::Number) b.count = dict["/Count"].number;
    out.push_back(std::move(b));
    flatten(item["kids"], level + 1, objects, out);
  }
}

}  // namespace

std::vector<QpdfBookmark> qpdf_bookmarks(const std::string& path) {
  int status = 0;
  std::string text =
      run_program({"qpdf", "--json", "--json-key=outlines", "--json-key=qpdf", path}, &status);
  // Status 3 is success with warnings, so the output is still read.
  if (status != 0 && status != 3) throw std::runtime_error("qpdf failed on " + path);
  Json json = parse_json(text);
  const Json& qpdf = json["qpdf"];
  // Element 1 holds the objects that flatten() searches.
  if (qpdf.type != Json::Type::Array || qpdf.size() < 2)
    throw std::runtime_error("qpdf: no objects");
  std::vector<QpdfBookmark> out;
  flatten(json["outlines"], 1, qpdf[1], out);
  return out;
}

}  // namespace brevant::test
