/*
 * Builds pages in a PDF and places pages of another PDF on them as form objects. Drawing goes from
 * displayed coordinates to PDF space, fits the source area into the target rectangle with one
 * matrix, and then adds two nested forms to the target: an inner one with the page's content and
 * an outer one with the cut and the matrix. A PageDrawer keeps one object copier for its whole
 * life, so page drawing and layer copying share the same map from source to target objects. MuPDF
 * calls that may fail run under guarded or guarded_value, and fz_always blocks give back the local
 * references.
 */
#include "engine/draw.h"

#include <algorithm>
#include <cstring>

namespace brevant::engine {
namespace {

// Takes a reference of its own to each page object; drop_all must give back exactly these.
std::vector<pdf_obj*> kept_page_objects(const Document& doc) {
  std::vector<pdf_obj*> pages = page_objects(doc);
  for (pdf_obj* p : pages) pdf_keep_obj(ctx(), p);
  return pages;
}

void drop_all(std::vector<pdf_obj*>& objs) {
  for (pdf_obj* o : objs) pdf_drop_obj(ctx(), o);
  objs.clear();
}

// Form object holding the source page's content streams with their
// resources (copied into the target), bounded by the visible area `bbox`.
pdf_obj* page_content_form(fz_context* c, pdf_document* target, ObjectCopier& copier,
                           pdf_obj* src_page, fz_rect bbox) {
  pdf_obj* contents = pdf_dict_get(c, src_page, PDF_NAME(Contents));
  pdf_obj* dict = nullptr;
  pdf_obj* form = nullptr;
  fz_buffer* data = nullptr;
  fz_buffer* part = nullptr;
  // fz_try rests on setjmp, so a pointer assigned inside the block is only reliable in fz_always
  // and fz_catch when it was marked with fz_var.
  fz_var(dict);
  fz_var(form);
  fz_var(data);
  fz_var(part);
  fz_try(c) {
    dict = pdf_new_dict(c, target, 6);
    pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Form));
    pdf_dict_put_rect(c, dict, PDF_NAME(BBox), bbox);
    // Resources may sit on an ancestor in the page tree, but a form has no such parent to inherit
    // from, so they are looked up here and written into the form itself.
    pdf_obj* res = pdf_dict_get_inheritable(c, src_page, PDF_NAME(Resources));
    if (res)
      pdf_dict_put_drop(c, dict, PDF_NAME(Resources), copier.copy(c, target, res));
    else
      pdf_dict_put_dict(c, dict, PDF_NAME(Resources), 1);
    // Tells pdf_update_stream whether the bytes are still encoded. With 1 the copied Filter and
    // DecodeParms have to match the data; with 0 the data is plain.
    int compressed = 0;
    if (pdf_is_stream(c, contents)) {
      // One stream: its bytes go over still encoded.
      copier.mend_stream(c, pdf_to_num(c, contents), pdf_resolve_indirect(c, contents));
      data = pdf_load_raw_stream(c, contents);
      pdf_obj* filter = pdf_dict_get(c, contents, PDF_NAME(Filter));
      pdf_obj* parms = pdf_dict_get(c, contents, PDF_NAME(DecodeParms));
      if (filter) {
        pdf_dict_put_drop(c, dict, PDF_NAME(Filter), copier.copy(c, target, filter));
        if (parms) pdf_dict_put_drop(c, dict, PDF_NAME(DecodeParms), copier.copy(c, target, parms));
        compressed = 1;
      }
    } else {
      // Several streams make one content stream, decoded and joined.
      data = fz_new_buffer(c, 1024);
      int n = pdf_array_len(c, contents);
      for (int i = 0; i < n; ++i) {
        pdf_obj* s = pdf_array_get(c, contents, i);
        if (!pdf_is_stream(c, s)) continue;
        copier.mend_stream(c, pdf_to_num(c, s), pdf_resolve_indirect(c, s));
        part = pdf_load_stream(c, s);
        fz_append_buffer(c, data, part);
        // Keeps the last token of one stream apart from the first of the next: "Q" followed by "q"
        // would otherwise read as "Qq".
        fz_append_byte(c, data, '\n');
        fz_drop_buffer(c, part);
        // Cleared because fz_always drops it too; if the next load fails, the old buffer would be
        // dropped twice.
        part = nullptr;
      }
    }
    form = pdf_add_object(c, target, dict);
    pdf_update_stream(c, target, form, data, compressed);
  }
  fz_always(c) {
    pdf_drop_obj(c, dict);
    fz_drop_buffer(c, data);
    fz_drop_buffer(c, part);
  }
  fz_catch(c) {
    pdf_drop_obj(c, form);
    fz_rethrow(c);
  }
  return form;
}

// An array counts as content as soon as one entry is a stream; a missing, empty or stream-free
// Contents gives false. The length of the stream does not matter.
bool has_content(fz_context* c, pdf_obj* page) {
  pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
  if (pdf_is_stream(c, contents)) return true;
  if (!pdf_is_array(c, contents)) return false;
  int n = pdf_array_len(c, contents);
  for (int i = 0; i < n; ++i)
    if (pdf_is_stream(c, pdf_array_get(c, contents, i))) return true;
  return false;
}

}  // namespace

// Pages made here go into intermediate page-tree nodes of at most this many
// pages, so that looking a page up by number stays cheap in long documents.
constexpr int kPagesPerNode = 64;

// Appends at the end of the page tree, two levels down: root, node, page. The 65th page made in an
// empty document finds the first node full (64 < 64 fails) and opens a second one.
int new_page(Document& doc, double width, double height) {
  pdf_document* d = doc.raw();
  return guarded_value([&] {
    fz_context* c = ctx();
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
    if (!pdf_is_dict(c, root)) fz_throw(c, FZ_ERROR_GENERIC, "document has no page tree");
    pdf_obj* root_kids = pdf_dict_get(c, root, PDF_NAME(Kids));
    if (!pdf_is_array(c, root_kids)) root_kids = pdf_dict_put_array(c, root, PDF_NAME(Kids), 8);
    // Counted before the page is added, so the old count is the new page's 0-based index: 3 pages
    // give 3.
    int index = pdf_count_pages(c, d);
    pdf_obj* page = nullptr;
    pdf_obj* ref = nullptr;
    pdf_obj* node = nullptr;
    fz_var(page);
    fz_var(ref);
    fz_var(node);
    fz_try(c) {
      // The last node under the root, when it has room left and passes on
      // nothing for its pages to inherit.
      int n = pdf_array_len(c, root_kids);
      // Only the last kid is considered. Room in an earlier node is of no use, since a page put
      // there would not be the last of the document.
      pdf_obj* parent = n ? pdf_array_get(c, root_kids, n - 1) : nullptr;
      bool usable = parent && pdf_name_eq(c, pdf_dict_get(c, parent, PDF_NAME(Type)), PDF_NAME(Pages)) &&
                    pdf_is_array(c, pdf_dict_get(c, parent, PDF_NAME(Kids))) &&
                    pdf_array_len(c, pdf_dict_get(c, parent, PDF_NAME(Kids))) < kPagesPerNode &&
                    !pdf_dict_get(c, parent, PDF_NAME(Resources)) &&
                    !pdf_dict_get(c, parent, PDF_NAME(MediaBox)) &&
                    !pdf_dict_get(c, parent, PDF_NAME(CropBox)) &&
                    !pdf_dict_get(c, parent, PDF_NAME(Rotate));
      if (!usable) {
        pdf_obj* fresh = pdf_new_dict(c, d, 5);
        // Takes over `fresh` and returns an indirect reference; the edits below go through it to
        // the object itself.
        node = pdf_add_object_drop(c, d, fresh);
        pdf_dict_put(c, node, PDF_NAME(Type), PDF_NAME(Pages));
        pdf_dict_put_array(c, node, PDF_NAME(Kids), kPagesPerNode);
        pdf_dict_put_int(c, node, PDF_NAME(Count), 0);
        // A reference of its own: one shared by every node would outgrow
        // its reference count in a long document.
        if (pdf_is_indirect(c, root))
          pdf_dict_put_drop(c, node, PDF_NAME(Parent),
                            pdf_new_indirect(c, d, pdf_to_num(c, root), 0));
        else
          pdf_dict_put(c, node, PDF_NAME(Parent), root);
        pdf_array_push(c, root_kids, node);
        parent = node;
      }
      page = pdf_new_dict(c, d, 5);
      pdf_dict_put(c, page, PDF_NAME(Type), PDF_NAME(Page));
      pdf_dict_put_rect(c, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, width, height));
      // Set on the page because a Rotate or Resources on the root would otherwise be inherited.
      pdf_dict_put_int(c, page, PDF_NAME(Rotate), 0);
      pdf_dict_put_dict(c, page, PDF_NAME(Resources), 1);
      pdf_dict_put(c, page, PDF_NAME(Parent), parent);
      ref = pdf_add_object(c, d, page);
      pdf_array_push(c, pdf_dict_get(c, parent, PDF_NAME(Kids)), ref);
      // The parent hangs directly under the root, so these two Counts are the ones to raise. For a
      // 65th page the new node goes from 0 to 1 and the root from 64 to 65.
      pdf_dict_put_int(c, parent, PDF_NAME(Count),
                       pdf_to_int(c, pdf_dict_get(c, parent, PDF_NAME(Count))) + 1);
      pdf_dict_put_int(c, root, PDF_NAME(Count),
                       pdf_to_int(c, pdf_dict_get(c, root, PDF_NAME(Count))) + 1);
    }
    fz_always(c) {
      pdf_drop_obj(c, ref);
      pdf_drop_obj(c, page);
      pdf_drop_obj(c, node);
    }
    fz_catch(c) fz_rethrow(c);
    return index;
  });
}

// The check comes before any page reference is taken: a constructor that throws does not run the
// destructor, so references kept earlier would leak. copier_ can be built from source_ because
// source_ is declared before it.
PageDrawer::PageDrawer(Document& target, const Document& source)
    : target_(target), source_(source.raw()), copier_(source_) {
  if (target.raw() == source_) throw ValueError("source must not be target");
  source_pages_ = kept_page_objects(source);
}

PageDrawer::~PageDrawer() { drop_all(source_pages_); }

void PageDrawer::show_page(int target_page, const Rect& target_rect, int source_page,
                           const std::optional<Rect>& clip, double angle) {
  if (source_page < 0 || source_page >= static_cast<int>(source_pages_.size()))
    throw ValueError("source page number out of range");
  pdf_obj* src = source_pages_[source_page];
  pdf_document* t = target_.raw();
  ObjectCopier& copier = copier_;
  // A page without content streams shows nothing, as an empty one does.
  bool empty = guarded_value([&] { return !has_content(ctx(), src); });
  // Leaves before the clip is looked at, so a page without streams never raises the empty-area
  // error.
  if (empty) return;

  // Source area: the page as displayed, cut to the clip, back in PDF space.
  PageGeometry src_geo;
  guarded([&] { src_geo = geometry_of_page(ctx(), src); });
  const Rect& b = src_geo.box;
  const fz_rect src_box = fz_make_rect(b.x0, b.y0, b.x1, b.y1);
  const fz_matrix src_ctm = display_transform(src_geo);
  fz_rect shown = fz_transform_rect(src_box, src_ctm);
  if (clip) shown = fz_intersect_rect(shown, fz_make_rect(clip->x0, clip->y0, clip->x1, clip->y1));
  // Also keeps an area without width or height away from the divisions below.
  if (fz_is_empty_rect(shown)) throw ValueError("source area is empty");
  // For an unrotated page of 600 by 800, the clip (0, 0, 600, 200) is the top strip as displayed
  // and becomes y 600 to 800 in PDF space.
  fz_rect area = fz_transform_rect(shown, fz_invert_matrix(src_ctm));
  // The turn a viewer gives the source page (its rotation and user unit), as
  // a map of y-up PDF space: the page's display transform followed by a flip
  // back to y up; the two flips cancel.
  fz_matrix turn = fz_concat(fz_make_matrix(src_ctm.a, src_ctm.b, src_ctm.c, src_ctm.d, 0, 0),
                             fz_make_matrix(1, 0, 0, -1, 0, 0));

  // Borrowed from the target's page tree, so it is not dropped here.
  pdf_obj* target_obj = nullptr;
  fz_rect dest{};
  guarded([&] {
    fz_context* c = ctx();
    target_obj = pdf_lookup_page_obj(c, t, target_page);
    fz_matrix tctm = display_transform(geometry_of_page(c, target_obj));
    dest = fz_transform_rect(fz_make_rect(target_rect.x0, target_rect.y0, target_rect.x1,
                                          target_rect.y1),
                             fz_invert_matrix(tctm));
  });

  fz_point centre = fz_make_point((area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2);
  // fz_concat applies its first matrix first. The area's centre moves to the origin, so that the
  // turns and the scaling happen around it, and moves to the centre of `dest` last.
  fz_matrix m = fz_translate(-centre.x, -centre.y);
  m = fz_concat(m, turn);
  m = fz_concat(m, fz_rotate(static_cast<float>(angle)));
  // Measured after turning and before scaling. An area of 200 by 100 turned by 90 degrees is 100
  // by 200; in a 300 by 300 rectangle the factors are 3 and 1.5, and the smaller one gives 150 by
  // 300, with 75 free on either side.
  fz_rect turned = fz_transform_rect(area, m);
  double fw = (dest.x1 - dest.x0) / (turned.x1 - turned.x0);
  double fh = (dest.y1 - dest.y0) / (turned.y1 - turned.y0);
  double f = std::min(fw, fh);
  m = fz_concat(m, fz_scale(static_cast<float>(f), static_cast<float>(f)));
  m = fz_concat(m, fz_translate((dest.x0 + dest.x1) / 2, (dest.y0 + dest.y1) / 2));

  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* inner = nullptr;
    pdf_obj* outer = nullptr;
    pdf_obj* res = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(inner);
    fz_var(outer);
    fz_var(res);
    fz_var(buf);
    fz_try(c) {
      // Bounded by the whole page box, not by the clip, which is left to the outer form.
      inner = page_content_form(c, t, copier, src, src_box);
      res = pdf_new_dict(c, t, 1);
      pdf_obj* xobjs = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
      // A fixed name is enough here, as this resource dictionary belongs to the outer form alone.
      pdf_dict_puts(c, xobjs, "fullpage", inner);
      buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("/fullpage Do"),
                                           12);
      // The bounding box `area` is in the form's own space, the source's PDF space, so the cut
      // takes effect before `m` turns and scales the result.
      outer = pdf_new_xobject(c, t, area, m, res, buf);
      pdf_obj* tres = pagewrite::resources(c, t, target_obj);
      pdf_obj* txobjs = pagewrite::resource_dict(c, t, tres, PDF_NAME(XObject));
      char name[32];
      pagewrite::unused_name(c, txobjs, "fzFrm", name, sizeof name);
      pdf_dict_puts(c, txobjs, name, outer);
      char ops[64];
      // q and Q keep the drawing from changing the page's graphics state. A name of at most 31
      // characters makes 40 in all, which fits `ops`.
      fz_snprintf(ops, sizeof ops, "q /%s Do Q\n", name);
      pagewrite::append_contents(c, t, target_obj, ops, strlen(ops));
    }
    fz_always(c) {
      pdf_drop_obj(c, inner);
      pdf_drop_obj(c, outer);
      pdf_drop_obj(c, res);
      fz_drop_buffer(c, buf);
    }
    fz_catch(c) fz_rethrow(c);
  });
}

// Uses the same copier as show_page, so a layer named by a drawn page's resources and by the
// copied OCProperties is one and the same target object. With separate copies the layer states
// would not reach the drawn content.
void PageDrawer::copy_layers() {
  pdf_document* t = target_.raw();
  pdf_document* s = source_;
  ObjectCopier& copier = copier_;
  guarded([&] {
    fz_context* c = ctx();
    pdf_obj* ocp = pdf_dict_getp(c, pdf_trailer(c, s), "Root/OCProperties");
    if (!pdf_is_dict(c, ocp)) return;
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, t), PDF_NAME(Root));
    if (!pdf_is_dict(c, root)) fz_throw(c, FZ_ERROR_GENERIC, "document has no catalog");
    pdf_dict_put_drop(c, root, PDF_NAME(OCProperties), copier.copy(c, t, ocp));
    // MuPDF reads a document's layers once; they changed.
    pdf_drop_ocg(c, t);
    // pdf_drop_ocg frees what this pointer refers to; null keeps the freed data from being used or
    // dropped again.
    t->ocg = nullptr;
  });
}

// The map of copied objects ends with the call, so repeated calls copy shared fonts and images
// again; one PageDrawer avoids that.
void show_page(Document& target, int target_page, const Rect& target_rect, const Document& source,
               int source_page, const std::optional<Rect>& clip, double angle) {
  PageDrawer drawer(target, source);
  drawer.show_page(target_page, target_rect, source_page, clip, angle);
}

}  // namespace brevant::engine
