// Whole-outline access: read the bookmark tree as an ordered list and
// replace it by such a list.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/document.h"

namespace brevant {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
  bool operator==(const Rgb&) const = default;
};

// Where a bookmark lands and how its title looks.
//
// read_outline(doc, false) fills one in for every bookmark: kind GoTo with
// the 0-based page for a target in the document (else None and -1); "to"
// from a stored /XYZ left and top (a null coordinate reads as 0; other
// destination kinds such as /Fit give no "to", which writes as the plain
// landing point); "zoom" 0 when none is stored; "color" from /C; "bold" and
// "italic" from /F.
struct DestinationDict {
  enum class Kind { None, GoTo };
  Kind kind = Kind::GoTo;   // "kind"
  int page = 0;             // "page" (0-based; writing ignores it)
  std::optional<Point> to;  // "to": x from the left, y down from the top, unrotated page
  double zoom = 0;          // "zoom": 0 keeps the viewer's zoom
  std::optional<Rgb> color; // "color"
  bool bold = false;        // "bold"
  bool italic = false;      // "italic"
  bool operator==(const DestinationDict&) const = default;
};

// One bookmark: level (from 1), title, page (1-based; -1: leads nowhere) and
// an optional fourth item: a landing distance below the page top in points,
// or a DestinationDict.
struct TocEntry {
  int level = 1;
  std::string title;  // UTF-8
  int page = -1;
  std::variant<std::monostate, double, DestinationDict> extra;

  bool has_extra() const { return extra.index() != 0; }
  bool operator==(const TocEntry&) const = default;
};

using Toc = std::vector<TocEntry>;

// The whole outline in outline order; `simple` leaves out the fourth items.
Toc read_outline(const engine::Document& doc, bool simple = true);

// Checks `toc`, removes the whole outline and writes `toc` in its place with
// open level `collapse`. Returns the number of entries written (or removed,
// for an empty list). Throws ValueError when a check fails; the outline is
// unchanged then.
int write_outline(engine::Document& doc, const Toc& toc, int collapse = 1);

}  // namespace brevant
