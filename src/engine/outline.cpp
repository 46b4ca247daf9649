/*
 * Turns a PDF's bookmark tree into a flat list of entries with levels, and replaces the tree by
 * such a list. Reading walks the linked items once into plain records, resolving destinations to
 * page indexes on the way, and converts the records afterwards. Writing checks the list, removes
 * the old tree, works out links, counts and destinations as indexes, and only then makes objects.
 * MuPDF calls that can fail run inside guarded blocks, while the C++ containers they fill are
 * declared outside. Both directions number pages by their order in the page tree.
 */
#include "engine/outline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/errors.h"
#include "engine/page_info.h"
#include "platform/utf8.h"

namespace brevant {
namespace {

using engine::ctx;
using engine::guarded;

// Name-tree nodes nested deeper than this are ignored.
constexpr int kMaxNameTreeDepth = 64;

// ---------------------------------------------------------------------------
// Small pure-C++ helpers called from inside guarded blocks. They make no
// MuPDF call, so their own non-trivial locals never meet a longjmp.

void push_title(std::vector<std::string>& titles, const char* s) {
  // A missing or empty title becomes one space, so the list still gets one string per item and
  // stays in step with the item records.
  titles.emplace_back(s && *s ? s : " ");
}

// Insert-or-keep: the first value stored under a key wins.
void put_name(std::unordered_map<std::string, pdf_obj*>& names, const char* buf, int len,
              pdf_obj* value, bool overwrite) {
  // With overwrite set the later value replaces the earlier one; without it the stored value
  // stays. The key is built from an explicit length because a PDF string may contain zero bytes.
  std::string key(buf, static_cast<size_t>(len));
  if (overwrite)
    names[std::move(key)] = value;
  else
    names.emplace(std::move(key), value);
}

// Gives null for an unknown name, which ends the loop in resolve_dest without a destination.
pdf_obj* find_name(const std::unordered_map<std::string, pdf_obj*>& names, const char* buf,
                   int len) {
  auto it = names.find(std::string(buf, static_cast<size_t>(len)));
  return it == names.end() ? nullptr : it->second;
}

// True only the first time a key comes by; callers give up on the node when it is false, which is
// what ends loops in damaged files.
bool mark_visited(std::unordered_set<const void*>& seen, const void* key) {
  return seen.insert(key).second;
}

// The -1 for an unknown number serves two callers: no target page when reading, and not a page
// when remove_outline picks objects to delete.
int page_of_num(const std::unordered_map<int, int>& map, int num) {
  auto it = map.find(num);
  return it == map.end() ? -1 : it->second;
}

// Identity of an object for loop detection: its object number when it is
// indirect, else its address.
const void* identity(fz_context* c, pdf_obj* obj) {
  // A direct object has number 0 and falls through to its address. Numbers are shifted and get
  // their low bit set, so object 12 becomes 25; such odd values cannot equal the address of an
  // allocated object, which is aligned. The result is only compared, never dereferenced.
  int num = pdf_to_num(c, obj);
  if (num > 0) return reinterpret_cast<const void*>(static_cast<uintptr_t>(num) << 1 | 1u);
  return pdf_resolve_indirect(c, obj);
}

// ---------------------------------------------------------------------------
// Walking the item tree

// Calls visit(item, level) for the outline items from `first` on, in walk
// order, without recursion: each stack slot is the next sibling to visit at
// one depth. Every item is visited at most once (loops and broken links
// tolerated), so the stack never holds more slots than there are items and
// every level is kept, however deep.
template <class Visit>
void walk_items(fz_context* c, pdf_obj* first, std::unordered_set<const void*>& seen,
                std::vector<pdf_obj*>& stack, Visit&& visit) {
  // A null or broken first item needs no test by the caller: the first pass pops it and the walk
  // ends without a visit.
  stack.push_back(first);
  while (!stack.empty()) {
    pdf_obj* item = stack.back();
    // Ends the sibling chain at this depth only. The slot below already holds the parent's next
    // sibling, so the walk goes on from there.
    if (!pdf_is_dict(c, item) || !mark_visited(seen, identity(c, item))) {
      stack.pop_back();
      continue;
    }
    // Taken before the child is pushed, so the depth of the stack is the level of this item, 1 for
    // the top.
    int level = static_cast<int>(stack.size());
    visit(item, level);
    // The slot moves on to the next sibling before the child goes on top, so children come before
    // later siblings. With A holding child B and followed by C, the stack goes from A to C, B and
    // then back to C, giving A at level 1, B at 2, C at 1. A missing Next leaves null, which the
    // next pass over that slot pops.
    stack.back() = pdf_dict_get(c, item, PDF_NAME(Next));
    pdf_obj* child = pdf_dict_get(c, item, PDF_NAME(First));
    if (child) stack.push_back(child);
  }
}

// ---------------------------------------------------------------------------
// Reading

struct RawItem {
  // Plain values only, so a record can be used after the walk without touching the document. The
  // title is kept apart, in ReadState::titles at the same index.
  int level;
  int page;  // 0-based, -1 for none
  // Set only when the page was found too; left, top and zoom stay 0 otherwise.
  bool has_xyz;
  bool left_null, top_null;
  // As stored in the file, with top measured upwards; full_form turns it into a distance from the
  // page top.
  double left, top, zoom;
  bool has_color;
  double rgb[3];
  // The raw /F value: bit 1 is italic, bit 2 is bold.
  int flags;
};

// What one read shares between its steps. The page maps and page_count must be filled before the
// walk, since page_of_target looks targets up in them. The object pointers are borrowed from the
// document and are good only while it stays unchanged.
struct ReadState {
  fz_context* c;
  pdf_document* doc;
  std::unordered_map<int, int> page_by_num;        // object number → page index
  std::unordered_map<const void*, int> page_by_ptr;  // direct page objects
  int page_count = 0;
  // The names are read when the first named destination turns up, so outlines with explicit
  // destinations alone never pay for the name tree.
  bool names_loaded = false;
  std::unordered_map<std::string, pdf_obj*> names;  // named destinations
  std::vector<RawItem> items;
  std::vector<std::string> titles;
};

void collect_name_tree(ReadState& st, pdf_obj* node, int depth,
                       std::unordered_set<const void*>& seen) {
  fz_context* c = st.c;
  // This also takes the null that a missing tree or a broken kid gives, so callers pass nodes
  // unchecked.
  if (!pdf_is_dict(c, node) || depth > kMaxNameTreeDepth) return;
  if (!mark_visited(seen, identity(c, node))) return;
  pdf_obj* arr = pdf_dict_get(c, node, PDF_NAME(Names));
  int n = pdf_array_len(c, arr);
  // Keys and values alternate. The bound drops a last key without a value: five elements give the
  // pairs at 0 and 2.
  for (int i = 0; i + 1 < n; i += 2) {
    pdf_obj* key = pdf_array_get(c, arr, i);
    pdf_obj* val = pdf_array_get(c, arr, i + 1);
    // Tree keys are strings by the standard, but names are taken as well. Passing false keeps
    // entries already stored, so the catalog's Dests dictionary and earlier tree nodes take
    // precedence.
    if (pdf_is_string(c, key))
      put_name(st.names, pdf_to_str_buf(c, key), static_cast<int>(pdf_to_str_len(c, key)), val,
               false);
    else if (pdf_is_name(c, key)) {
      const char* s = pdf_to_name(c, key);
      put_name(st.names, s, static_cast<int>(strlen(s)), val, false);
    }
  }
  pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
  int k = pdf_array_len(c, kids);
  for (int i = 0; i < k; ++i) collect_name_tree(st, pdf_array_get(c, kids, i), depth + 1, seen);
}

// Builds the map of named destinations once: /Root/Dests first, then the
// /Names/Dests tree for names the first does not hold.
void load_names(ReadState& st, std::unordered_set<const void*>& seen) {
  fz_context* c = st.c;
  // Set even if nothing is found below, so a document without named destinations is not searched
  // again for each bookmark.
  st.names_loaded = true;
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, st.doc), PDF_NAME(Root));
  pdf_obj* dests = pdf_dict_get(c, root, PDF_NAME(Dests));
  if (pdf_is_dict(c, dests)) {
    int n = pdf_dict_len(c, dests);
    for (int i = 0; i < n; ++i) {
      pdf_obj* key = pdf_dict_get_key(c, dests, i);
      const char* s = pdf_to_name(c, key);
      put_name(st.names, s, static_cast<int>(strlen(s)), pdf_dict_get_val(c, dests, i), true);
    }
  }
  pdf_obj* tree = pdf_dict_getp(c, root, "Names/Dests");
  collect_name_tree(st, tree, 0, seen);
}

// The explicit destination array a /Dest value or GoTo /D stands for, or
// nullptr.
pdf_obj* resolve_dest(ReadState& st, pdf_obj* dest, std::unordered_set<const void*>& seen) {
  fz_context* c = st.c;
  // Each pass peels off one layer: a name may lead to a dictionary, its D to an array, which the
  // third pass returns. The limit of eight passes ends names that lead back to themselves.
  for (int hop = 0; hop < 8 && dest; ++hop) {
    if (pdf_is_array(c, dest)) return dest;
    if (pdf_is_dict(c, dest)) {
      dest = pdf_dict_get(c, dest, PDF_NAME(D));
      continue;
    }
    if (pdf_is_name(c, dest) || pdf_is_string(c, dest)) {
      // The set passed on is for name-tree nodes; the item walk keeps its own, so neither can hide
      // nodes from the other.
      if (!st.names_loaded) load_names(st, seen);
      if (pdf_is_name(c, dest)) {
        const char* s = pdf_to_name(c, dest);
        dest = find_name(st.names, s, static_cast<int>(strlen(s)));
      } else {
        // Names and strings are looked up in the same map, so either spelling with the same bytes
        // finds the same destination.
        dest = find_name(st.names, pdf_to_str_buf(c, dest),
                         static_cast<int>(pdf_to_str_len(c, dest)));
      }
      continue;
    }
    return nullptr;
  }
  return nullptr;
}

int page_of_target(ReadState& st, pdf_obj* target) {
  fz_context* c = st.c;
  // Tested first because the type tests below look through references. A reference to an object
  // outside the page tree gives -1.
  if (pdf_is_indirect(c, target)) return page_of_num(st.page_by_num, pdf_to_num(c, target));
  if (pdf_is_int(c, target)) {
    // An integer target is taken as a 0-based page index; one outside the document counts as no
    // page.
    int p = pdf_to_int(c, target);
    return (p >= 0 && p < st.page_count) ? p : -1;
  }
  if (pdf_is_dict(c, target)) {
    // A page dictionary stored directly has no object number, so it is found by its address.
    auto it = st.page_by_ptr.find(target);
    return it == st.page_by_ptr.end() ? -1 : it->second;
  }
  return -1;
}

void read_item(ReadState& st, pdf_obj* item, int level, std::unordered_set<const void*>& names_seen) {
  fz_context* c = st.c;
  RawItem r{};
  r.level = level;
  r.page = -1;
  pdf_obj* dest = pdf_dict_get(c, item, PDF_NAME(Dest));
  // Dest wins over an action, and only GoTo actions are followed; other kinds leave the item
  // without a page.
  if (!dest) {
    pdf_obj* action = pdf_dict_get(c, item, PDF_NAME(A));
    if (pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo)))
      dest = pdf_dict_get(c, action, PDF_NAME(D));
  }
  pdf_obj* arr = resolve_dest(st, dest, names_seen);
  if (arr) {
    r.page = page_of_target(st, pdf_array_get(c, arr, 0));
    if (r.page >= 0 && pdf_name_eq(c, pdf_array_get(c, arr, 1), PDF_NAME(XYZ))) {
      pdf_obj* l = pdf_array_get(c, arr, 2);
      pdf_obj* t = pdf_array_get(c, arr, 3);
      r.has_xyz = true;
      // Anything that is not a number counts as null. The flag is needed because pdf_to_real gives
      // 0 for it, which would look like a real coordinate.
      r.left_null = !pdf_is_number(c, l);
      r.top_null = !pdf_is_number(c, t);
      r.left = pdf_to_real(c, l);
      r.top = pdf_to_real(c, t);
      r.zoom = pdf_to_real(c, pdf_array_get(c, arr, 4));
    }
  }
  pdf_obj* col = pdf_dict_get(c, item, PDF_NAME(C));
  // Only a color with exactly three components is kept; other lengths read as no color.
  if (pdf_array_len(c, col) == 3) {
    r.has_color = true;
    for (int k = 0; k < 3; ++k) r.rgb[k] = pdf_to_real(c, pdf_array_get(c, col, k));
  }
  r.flags = pdf_dict_get_int(c, item, PDF_NAME(F));
  const char* title = pdf_dict_get_text_string(c, item, PDF_NAME(Title));
  // Title and record are added together, once per item, since read_outline pairs them by index.
  push_title(st.titles, title);
  st.items.push_back(r);
}

// Reads every item from `first` on into `st`.
void walk_outline(ReadState& st, pdf_obj* first, std::unordered_set<const void*>& seen,
                  std::unordered_set<const void*>& names_seen, std::vector<pdf_obj*>& stack) {
  walk_items(st.c, first, seen, stack,
             [&](pdf_obj* item, int level) { read_item(st, item, level, names_seen); });
}

DestinationDict full_form(const RawItem& r, const std::vector<engine::PageGeometry>& geo) {
  DestinationDict d;
  d.kind = r.page >= 0 ? DestinationDict::Kind::GoTo : DestinationDict::Kind::None;
  d.page = r.page;
  // Two null coordinates give no landing point at all; a single null one reads as 0.
  if (r.page >= 0 && r.has_xyz && !(r.left_null && r.top_null)) {
    double h = r.page < static_cast<int>(geo.size()) ? geo[r.page].box.height() : 0;
    // Turns the upward coordinate into a distance below the top: height 792 and top 700 give 92.
    // write_outline subtracts from the height again and gets back 700.
    d.to = Point{r.left_null ? 0.0 : r.left, r.top_null ? 0.0 : h - r.top};
  }
  d.zoom = (r.has_xyz && std::isfinite(r.zoom)) ? r.zoom : 0;
  if (r.has_color) d.color = Rgb{r.rgb[0], r.rgb[1], r.rgb[2]};
  d.italic = (r.flags & 1) != 0;
  d.bold = (r.flags & 2) != 0;
  return d;
}

// ---------------------------------------------------------------------------
// Writing

// PDF text string bytes: PDFDocEncoding where every character has the same
// code there as in Unicode, else UTF-16BE with a byte-order mark.
std::string pdf_text_bytes(const std::string& utf8) {
  std::vector<char32_t> cps;
  cps.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    // Each pass consumes at least one byte, even for a broken sequence, so the loop ends.
    const Utf8Char u = utf8_char_at(utf8, i);
    // Broken sequences, surrogates and values past U+10FFFF: U+FFFD for
    // their first byte, the rest read anew.
    const bool usable = u.ok && u.cp <= 0x10FFFF && !(u.cp >= 0xD800 && u.cp <= 0xDFFF);
    cps.push_back(usable ? u.cp : 0xFFFD);
    i += usable ? u.length : 1;
  }
  bool literal = true;
  for (char32_t cp : cps)
    if (cp > 0xFF || fz_unicode_from_pdf_doc_encoding[cp] != cp) {
      literal = false;
      break;
    }
  std::string out;
  if (literal) {
    out.reserve(cps.size());
    for (char32_t cp : cps) out.push_back(static_cast<char>(cp));
    return out;
  }
  out.reserve(2 + cps.size() * 2);
  out += "\xFE\xFF";
  auto unit = [&](unsigned u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  for (char32_t cp : cps) {
    if (cp >= 0x10000) {
      // Characters past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
      // give D83D and whose low ten bits give DE00.
      unsigned v = static_cast<unsigned>(cp - 0x10000);
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<unsigned>(cp));
    }
  }
  return out;
}

// The number as "%g" prints it (six significant digits).
double round_g(double v) {
  // Infinities and NaN become 0, as PDF has no way to write them. Others lose digits past the
  // sixth: 123.456789 becomes 123.457.
  if (!std::isfinite(v)) return 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return std::strtod(buf, nullptr);
}

void push_number(fz_context* c, pdf_obj* arr, double v) {
  // Whole values are stored as integers, 72.0 as 72. The size limit keeps the cast well within
  // range.
  if (v == std::floor(v) && std::fabs(v) < 1e9)
    pdf_array_push_int(c, arr, static_cast<int64_t>(v));
  else
    pdf_array_push_real(c, arr, v);
}

// One item to be written, with its links held as list indexes rather than objects, so the whole
// tree can be settled before anything is made. A link of -1 is left out of the item's dictionary,
// except that a parent of -1 means the outline root.
struct WriteItem {
  int parent = -1;  // index, -1 for the root
  int prev = -1, next = -1, first = -1, last = -1;
  int count = 0;  // signed /Count, 0 for none
  bool has_dest = false;
  int page = 0;  // 0-based
  double left = 0, top = 0, zoom = 0;
  bool has_color = false;
  double rgb[3] = {0, 0, 0};
  int flags = 0;
};

// Object numbers of the current outline's items, in walk order (loops and
// broken links tolerated).
void collect_old_items(fz_context* c, pdf_obj* first, std::unordered_set<const void*>& seen,
                       std::vector<pdf_obj*>& stack, std::vector<int>& nums) {
  // Direct items are recorded as 0: they count towards the number removed, but have no object to
  // delete.
  walk_items(c, first, seen, stack, [&](pdf_obj* item, int) { nums.push_back(pdf_to_num(c, item)); });
}

// Unlinks the outline from the catalog and frees its item objects. Returns
// the number of items the outline had. Page objects are never freed, even
// when a broken outline links to them.
int remove_outline(pdf_document* d, const std::unordered_map<int, int>& page_by_num) {
  std::unordered_set<const void*> seen;
  std::vector<pdf_obj*> stack;
  std::vector<int> nums;
  int root_num = 0;
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* catalog = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(c, catalog, PDF_NAME(Outlines));
    if (!outlines) return;
    root_num = pdf_to_num(c, outlines);
    if (pdf_is_dict(c, outlines)) {
      // Marks the root as seen, so an item linking back to it is not taken for a bookmark.
      mark_visited(seen, identity(c, outlines));
      collect_old_items(c, pdf_dict_get(c, outlines, PDF_NAME(First)), seen, stack, nums);
    }
    // Comes after the walk, because the items are reached through this entry. From here on only
    // object numbers are used, no pointers into the old outline.
    pdf_dict_del(c, catalog, PDF_NAME(Outlines));
  });
  // Counted before the root's number joins the list, so the root is not reported as a bookmark.
  int removed = static_cast<int>(nums.size());
  if (root_num > 0) nums.push_back(root_num);
  std::vector<int> to_delete;
  for (int num : nums)
    if (num > 0 && page_of_num(page_by_num, num) < 0) to_delete.push_back(num);
  const int* del = to_delete.data();
  size_t ndel = to_delete.size();
  guarded([&] {
    fz_context* c = ctx();
    int xref_len = pdf_xref_len(c, d);
    for (size_t i = 0; i < ndel; ++i) {
      // A broken link may name an object past the end of the cross-reference table; there is
      // nothing to free.
      if (del[i] >= xref_len) continue;
      pdf_obj* obj = pdf_load_object(c, d, del[i]);
      // The map knows only the leaf pages. Inner page tree nodes and the catalog are recognised
      // here by their Type, so a stray link cannot delete them.
      bool is_page_node = pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Page)) ||
                          pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Pages)) ||
                          pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Catalog));
      pdf_drop_obj(c, obj);
      if (!is_page_node) pdf_delete_object(c, d, del[i]);
    }
  });
  return removed;
}

std::unordered_map<int, int> page_numbers(fz_context* c, const std::vector<pdf_obj*>& pages) {
  std::unordered_map<int, int> map;
  map.reserve(pages.size() * 2);
  for (size_t i = 0; i < pages.size(); ++i) {
    int num = pdf_to_num(c, pages[i]);  // does not throw
    // A page listed twice in the tree keeps its first index. Direct pages have number 0 and are
    // left out; read_outline finds those by address.
    if (num > 0) map.emplace(num, static_cast<int>(i));
  }
  return map;
}

}  // namespace

Toc read_outline(const engine::Document& doc, bool simple) {
  pdf_document* d = doc.raw();
  fz_context* c = ctx();
  ReadState st;
  st.c = c;
  st.doc = d;
  pdf_obj* first = nullptr;
  guarded([&] {
    pdf_obj* outlines = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Outlines");
    first = pdf_dict_get(c, outlines, PDF_NAME(First));
  });
  // Without bookmarks the page tree is not walked at all.
  if (!first) return {};

  std::vector<pdf_obj*> pages = engine::page_objects(doc);
  st.page_count = static_cast<int>(pages.size());
  st.page_by_num = page_numbers(c, pages);
  for (size_t i = 0; i < pages.size(); ++i)
    if (pdf_to_num(c, pages[i]) <= 0) st.page_by_ptr.emplace(pages[i], static_cast<int>(i));

  std::unordered_set<const void*> seen;
  std::unordered_set<const void*> names_seen;
  std::vector<pdf_obj*> stack;
  guarded([&] {
    pdf_obj* outlines = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Outlines");
    mark_visited(seen, identity(c, outlines));
    walk_outline(st, first, seen, names_seen, stack);
  });

  std::vector<engine::PageGeometry> geo;
  // Page heights are needed only for the landing points in the full form.
  if (!simple) geo = engine::all_page_geometry(doc);
  Toc toc;
  toc.reserve(st.items.size());
  for (size_t i = 0; i < st.items.size(); ++i) {
    const RawItem& r = st.items[i];
    TocEntry e;
    e.level = r.level;
    e.title = std::move(st.titles[i]);
    // Page index 4 becomes page 5, while -1 stays -1.
    e.page = r.page >= 0 ? r.page + 1 : -1;
    if (!simple) e.extra = full_form(r, geo);
    toc.push_back(std::move(e));
  }
  return toc;
}

int write_outline(engine::Document& doc, const Toc& toc, int collapse) {
  if (doc.is_closed() || doc.needs_password())
    throw ValueError("document closed or encrypted");
  pdf_document* d = doc.raw();
  fz_context* c = ctx();
  const int page_count = doc.page_count();

  // Checks, all before any change.
  const int n = static_cast<int>(toc.size());
  if (n > 0 && toc[0].level != 1) throw ValueError("hierarchy level of item 0 must be 1");
  for (int i = 0; i + 1 < n; ++i) {
    if (toc[i].page < -1 || toc[i].page > page_count)
      throw ValueError("row " + std::to_string(i) + ": page number out of range");
    int next = toc[i + 1].level;
    // Levels may drop by any amount but rise by one at most: 1 followed by 3 fails, as the entry
    // would have no parent at level 2. The linking below relies on this.
    if (next < 1 || next > toc[i].level + 1)
      throw ValueError("bad hierarchy level in row " + std::to_string(i + 1));
  }

  std::vector<pdf_obj*> pages = engine::page_objects(doc);
  std::unordered_map<int, int> page_by_num = page_numbers(c, pages);
  int removed = remove_outline(d, page_by_num);
  if (n == 0) return removed;

  std::vector<engine::PageGeometry> geo = engine::all_page_geometry(doc);
  const int npages = static_cast<int>(pages.size());

  // Tree links and destinations, worked out before any object is made.
  std::vector<WriteItem> w(n);
  int root_first = -1, root_last = -1;
  {
    std::vector<int> open_at;  // open_at[k]: latest entry at level k + 1
    for (int i = 0; i < n; ++i) {
      int level = toc[i].level;
      // Drops entries at this level and deeper, leaving the ancestors. For levels 1, 2, 2, 1 the
      // third entry keeps only entry 0, its parent, and is linked after entry 1; the fourth
      // empties the list and follows entry 0 at the root.
      open_at.resize(level - 1);
      int parent = level > 1 ? open_at[level - 2] : -1;
      w[i].parent = parent;
      int& first = parent < 0 ? root_first : w[parent].first;
      int& last = parent < 0 ? root_last : w[parent].last;
      if (last >= 0) {
        w[last].next = i;
        w[i].prev = last;
      } else {
        first = i;
      }
      last = i;
      open_at.push_back(i);
    }
  }
  // /Count: the number of descendants shown while the item is open; the
  // sign says whether it is open. Children come after their parent, so a
  // backward pass sees every child's count before its parent's.
  std::vector<int> visible(n, 0);
  for (int i = n - 1; i >= 0; --i) {
    if (w[i].first < 0) continue;
    // With 0 or less everything stays open; 1 closes each entry that has children; 2 shows the
    // children of level 1 and closes what lies below.
    bool closed = collapse > 0 && toc[i].level >= collapse;
    int sum = 0;
    // For levels 1, 2, 3, 3, 2 and collapse 2, entry 1 gets -2 and shows nothing, entry 0 gets 2,
    // and the root 3. With collapse 0 they get 2, 4 and 5.
    for (int k = w[i].first; k >= 0; k = w[k].next) sum += 1 + visible[k];
    visible[i] = closed ? 0 : sum;
    w[i].count = closed ? -sum : sum;
  }
  int root_count = 0;
  for (int k = root_first; k >= 0; k = w[k].next) root_count += 1 + visible[k];

  std::vector<std::string> titles(n);
  for (int i = 0; i < n; ++i) {
    const TocEntry& e = toc[i];
    titles[i] = pdf_text_bytes(e.title);
    WriteItem& it = w[i];
    // Brings the page into the range of geo, so an entry with page -1 can still look up a height
    // without reading outside it.
    int target = e.page < 1 ? 1 : (e.page > npages ? npages : e.page);
    double h = npages > 0 ? geo[target - 1].box.height() : 0;
    it.page = target - 1;
    if (const auto* dd = std::get_if<DestinationDict>(&e.extra)) {
      // The kind decides whether there is a destination; the page comes from the entry, not from
      // the dictionary.
      if (dd->kind == DestinationDict::Kind::GoTo) {
        it.has_dest = true;
        it.left = dd->to ? dd->to->x : 72;
        // Without a point the landing place is 72 from the left and 36 below the top, which is 756
        // on a page 792 high.
        it.top = h - (dd->to ? dd->to->y : 36);
        it.zoom = dd->zoom;
      }
      if (dd->color) {
        it.has_color = true;
        it.rgb[0] = dd->color->r;
        it.rgb[1] = dd->color->g;
        it.rgb[2] = dd->color->b;
      }
      it.flags = (dd->italic ? 1 : 0) + (dd->bold ? 2 : 0);
    } else if (e.page >= 0) {
      it.has_dest = true;
      it.left = 72;
      const double* t = std::get_if<double>(&e.extra);
      it.top = h - (t ? *t : 36);
      it.zoom = 0;
    }
    // A destination must name its page by reference, so a page without an object of its own gets
    // none. The empty case is tested first to keep from indexing an empty list.
    if (npages == 0 || !pdf_is_indirect(c, pages[it.page < npages ? it.page : 0]))
      it.has_dest = false;
    it.left = round_g(it.left);
    it.top = round_g(it.top);
    it.zoom = round_g(it.zoom);
    for (double& v : it.rgb) v = round_g(v);
  }

  std::vector<pdf_obj*> objs(n, nullptr);
  pdf_obj* root = nullptr;
  pdf_obj** o = objs.data();
  const WriteItem* wi = w.data();
  const std::string* ti = titles.data();
  pdf_obj* const* pg = pages.data();
  // The dictionaries hold references of their own, so these are released after success as well as
  // after an error. Slots not filled yet are null, which pdf_drop_obj ignores.
  auto drop_all = [&] {
    for (pdf_obj* p : objs) pdf_drop_obj(c, p);
    pdf_drop_obj(c, root);
  };
  try {
    guarded([&] {
      root = pdf_add_new_dict(c, d, 4);
      // All items exist before any is filled, since First, Last and Next point at entries further
      // down the list.
      for (int i = 0; i < n; ++i) o[i] = pdf_add_new_dict(c, d, 8);
      pdf_dict_put(c, root, PDF_NAME(Type), PDF_NAME(Outlines));
      pdf_dict_put(c, root, PDF_NAME(First), o[root_first]);
      pdf_dict_put(c, root, PDF_NAME(Last), o[root_last]);
      pdf_dict_put_int(c, root, PDF_NAME(Count), root_count);
      for (int i = 0; i < n; ++i) {
        const WriteItem& it = wi[i];
        pdf_obj* item = o[i];
        pdf_dict_put_drop(c, item, PDF_NAME(Title),
                          pdf_new_string(c, ti[i].data(), ti[i].size()));
        pdf_dict_put(c, item, PDF_NAME(Parent), it.parent < 0 ? root : o[it.parent]);
        if (it.prev >= 0) pdf_dict_put(c, item, PDF_NAME(Prev), o[it.prev]);
        if (it.next >= 0) pdf_dict_put(c, item, PDF_NAME(Next), o[it.next]);
        if (it.first >= 0) {
          pdf_dict_put(c, item, PDF_NAME(First), o[it.first]);
          pdf_dict_put(c, item, PDF_NAME(Last), o[it.last]);
          pdf_dict_put_int(c, item, PDF_NAME(Count), it.count);
        }
        if (it.has_dest) {
          pdf_obj* action = pdf_dict_put_dict(c, item, PDF_NAME(A), 2);
          pdf_dict_put(c, action, PDF_NAME(S), PDF_NAME(GoTo));
          pdf_obj* dest = pdf_dict_put_array(c, action, PDF_NAME(D), 5);
          pdf_array_push(c, dest, pg[it.page]);
          pdf_array_push(c, dest, PDF_NAME(XYZ));
          push_number(c, dest, it.left);
          push_number(c, dest, it.top);
          push_number(c, dest, it.zoom);
        }
        if (it.has_color) {
          pdf_obj* col = pdf_dict_put_array(c, item, PDF_NAME(C), 3);
          for (int k = 0; k < 3; ++k) push_number(c, col, it.rgb[k]);
        }
        if (it.flags > 0) pdf_dict_put_int(c, item, PDF_NAME(F), it.flags);
      }
      pdf_obj* catalog = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Root));
      // Done last, so an error while the items are built leaves no half-finished outline in the
      // catalog.
      pdf_dict_put(c, catalog, PDF_NAME(Outlines), root);
    });
  } catch (...) {
    drop_all();
    throw;
  }
  drop_all();
  return n;
}

}  // namespace brevant
