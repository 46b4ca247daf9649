/*
 * Finds a document's pages, works out their visible area, rotation and unit, and edits page
 * dictionaries. The list of pages and the list of geometries come from the same tree walk, so an
 * index means the same page in both; the functions for a single page ask MuPDF for it by index
 * instead. Page pointers handed out are borrowed from the document. The functions that take a
 * context let MuPDF errors pass through and so need an enclosing handler.
 */
#include "engine/page_info.h"

#include <cmath>

namespace brevant::engine {
namespace {

// Depth-first walk of the page tree; guards against loops and absurd depth.
void collect_pages(fz_context* c, pdf_obj* node, std::vector<pdf_obj*>& out, int depth) {
  // The mark is on a node only while its subtree is walked, so a node inside itself is skipped,
  // but a page listed twice is returned twice.
  if (depth > 64 || pdf_mark_obj(c, node)) return;
  pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
  // A Kids array makes a node an inner one whatever its Type says. A node without Kids counts as a
  // page even if its Type is missing.
  if (pdf_is_array(c, kids)) {
    int n = pdf_array_len(c, kids);
    for (int i = 0; i < n; ++i) collect_pages(c, pdf_array_get(c, kids, i), out, depth + 1);
  } else if (pdf_name_eq(c, pdf_dict_get(c, node, PDF_NAME(Type)), PDF_NAME(Page)) ||
             !kids) {
    out.push_back(node);
  }
  pdf_unmark_obj(c, node);
}

Rect to_rect(fz_rect r) { return Rect{r.x0, r.y0, r.x1, r.y1}; }

}  // namespace

PageGeometry geometry_of_page(fz_context* c, pdf_obj* page) {
  PageGeometry g;
  fz_rect media = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
  // A missing or empty MediaBox falls back to US Letter, so later steps have a page size to work
  // with.
  if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
  pdf_obj* cropobj = pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox));
  fz_rect crop = pdf_is_array(c, cropobj) ? pdf_to_rect(c, cropobj) : media;
  g.mediabox = to_rect(media);
  g.cropbox = to_rect(crop);
  // The visible area is the part of the crop box inside the media box. When they do not overlap,
  // the whole media box is used.
  fz_rect box = fz_intersect_rect(crop, media);
  if (fz_is_empty_rect(box)) box = media;
  g.box = to_rect(box);
  // The stored value itself: MuPDF's own page transform would snap 45 to
  // 90 and 135 to 180.
  int r = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
  // The second addition handles negative values, for which the remainder is negative: -90 becomes
  // 270, and 450 becomes 90. Values off the quarter turns, such as 45, then count as 0.
  r = ((r % 360) + 360) % 360;
  g.rotation = r % 90 == 0 ? r : 0;
  pdf_obj* unit = pdf_dict_get(c, page, PDF_NAME(UserUnit));
  if (pdf_is_number(c, unit)) {
    double u = pdf_to_real(c, unit);
    // A unit that is zero, negative or not finite leaves the default in place.
    if (u > 0 && std::isfinite(u)) g.user_unit = u;
  }
  return g;
}

fz_matrix display_transform(const PageGeometry& g) {
  // Left-handed, scaled by the user unit, turned by the rotation, with the
  // shown area's top-left corner at the origin.
  fz_matrix m = fz_scale(g.user_unit, -g.user_unit);
  // The turn is applied before the flip and scaling. A 612 by 792 page at 90 degrees ends up 792
  // wide and 612 high; unrotated, its top edge lands at -792 and the final shift moves it to 0.
  m = fz_pre_rotate(m, -g.rotation);
  fz_rect shown = fz_transform_rect(fz_make_rect(g.box.x0, g.box.y0, g.box.x1, g.box.y1), m);
  return fz_concat(m, fz_translate(-shown.x0, -shown.y0));
}

std::vector<pdf_obj*> page_objects(const Document& doc) {
  pdf_document* d = doc.raw();
  std::vector<pdf_obj*> pages;
  std::vector<pdf_obj*>* out = &pages;
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
    if (root) collect_pages(c, root, *out, 0);
  });
  return pages;
}

std::vector<PageGeometry> all_page_geometry(const Document& doc) {
  std::vector<pdf_obj*> pages = page_objects(doc);
  // Sized beforehand, so the guarded block only fills existing slots and allocates no C++ memory.
  std::vector<PageGeometry> result(pages.size());
  PageGeometry* out = result.data();
  guarded([&] {
    fz_context* c = ctx();
    for (size_t i = 0; i < pages.size(); ++i) out[i] = geometry_of_page(c, pages[i]);
  });
  return result;
}

PageGeometry page_geometry(const Document& doc, int index) {
  pdf_document* d = doc.raw();
  PageGeometry g;
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* page = pdf_lookup_page_obj(c, d, index);
    g = geometry_of_page(c, page);
  });
  return g;
}

void set_page_rotation(Document& doc, int index, int rotation) {
  pdf_document* d = doc.raw();
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* page = pdf_lookup_page_obj(c, d, index);
    // Set on the page itself, so it overrides an inherited value and leaves other pages alone. The
    // number is stored as given.
    pdf_dict_put_int(c, page, PDF_NAME(Rotate), rotation);
  });
}

namespace pagewrite {

void append_contents(fz_context* c, pdf_document* doc, pdf_obj* page, const char* data, size_t len) {
  pdf_obj* old = pdf_dict_get(c, page, PDF_NAME(Contents));
  pdf_obj* stream = nullptr;
  pdf_obj* arr = nullptr;
  fz_buffer* buf = nullptr;
  fz_buffer* save = nullptr;
  fz_buffer* restore = nullptr;
  // These are assigned inside the try block and read after a possible longjmp, so fz_var keeps
  // their values reliable for the cleanup.
  fz_var(stream);
  fz_var(arr);
  fz_var(buf);
  fz_var(save);
  fz_var(restore);
  fz_try(c) {
    buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), len);
    stream = pdf_add_stream(c, doc, buf, nullptr, 0);
    bool has_old = pdf_is_stream(c, old) || (pdf_is_array(c, old) && pdf_array_len(c, old) > 0);
    // Wrapping the old content in q and Q restores the graphics state, so the new stream does not
    // inherit its changes. One old stream gives four parts: q, old, Q, new.
    if (!has_old) {
      pdf_dict_put(c, page, PDF_NAME(Contents), stream);
    } else {
      save = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("q\n"), 2);
      restore = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("Q\n"), 2);
      arr = pdf_new_array(c, doc, 4);
      pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, save, nullptr, 0));
      if (pdf_is_array(c, old)) {
        int n = pdf_array_len(c, old);
        // The parts go into a new array, so an old array that other pages share is not changed.
        for (int i = 0; i < n; ++i) pdf_array_push(c, arr, pdf_array_get(c, old, i));
      } else {
        pdf_array_push(c, arr, old);
      }
      pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, restore, nullptr, 0));
      pdf_array_push(c, arr, stream);
      pdf_dict_put(c, page, PDF_NAME(Contents), arr);  // drops the old entry
    }
  }
  fz_always(c) {
    pdf_drop_obj(c, arr);
    pdf_drop_obj(c, stream);
    fz_drop_buffer(c, buf);
    fz_drop_buffer(c, save);
    fz_drop_buffer(c, restore);
  }
  fz_catch(c) fz_rethrow(c);
}

pdf_obj* resources(fz_context* c, pdf_document* doc, pdf_obj* page) {
  // The dictionary may be inherited; what is added to it is then seen by the other pages below the
  // same node.
  pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
  if (pdf_is_dict(c, res)) return res;
  return pdf_dict_put_dict(c, page, PDF_NAME(Resources), 4);
}

pdf_obj* resource_dict(fz_context* c, pdf_document* doc, pdf_obj* res, pdf_obj* kind) {
  pdf_obj* sub = pdf_dict_get(c, res, kind);
  // An entry of the wrong type is replaced by an empty dictionary, so the caller can always add to
  // the result.
  if (pdf_is_dict(c, sub)) return sub;
  return pdf_dict_put_dict(c, res, kind, 4);
}

void unused_name(fz_context* c, pdf_obj* dict, const char* prefix, char* out, size_t out_len) {
  for (int n = 0;; ++n) {
    fz_snprintf(out, out_len, "%s%d", prefix, n);
    // Tries prefix0, prefix1 and so on; on return the buffer holds the first free name. Nothing is
    // reserved, so the caller must add its entry before asking again.
    if (!pdf_dict_gets(c, dict, out)) return;
  }
}

}  // namespace pagewrite
}  // namespace brevant::engine
