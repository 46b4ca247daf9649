#include "engine/pages.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/catalog_merge.h"
#include "engine/object_copier.h"

namespace brevant::engine {
namespace {

// The inheritable page attributes, as found on the way down the tree.
struct Inherited {
  pdf_obj* resources = nullptr;
  pdf_obj* mediabox = nullptr;
  pdf_obj* cropbox = nullptr;
  pdf_obj* rotate = nullptr;
};

struct SourcePage {
  pdf_obj* page = nullptr;  // kept reference (usually indirect)
  Inherited inherited;      // kept references or null
};

// Everything one append needs. The containers live here, outside the
// guarded blocks, so that a MuPDF error (a longjmp) never skips their
// destructors; the blocks themselves hold raw pointers only.
class Appender {
 public:
  Appender(pdf_document* dst, pdf_document* src, AppendState& state, std::string label)
      : c_(ctx()),
        dst_(dst),
        src_(src),
        copier_(src),
        label_(std::move(label)),
        forms_(dst, src, copier_, state, kept_, undo_) {}
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  void run();

 private:
  pdf_obj* keep(pdf_obj* o) { return kept_.keep(o); }
  // Takes ownership of a reference MuPDF handed out.
  pdf_obj* own(pdf_obj* o) { return kept_.own(o); }
  // A reference of its own to the target object `ref` stands for: one
  // reference object shared by every use (every annotation of a page
  // naming it) would outgrow its reference count.
  pdf_obj* fresh_ref(pdf_obj* ref) {
    if (!pdf_is_indirect(c_, ref)) return ref;
    return own(pdf_new_indirect(c_, dst_, pdf_to_num(c_, ref), 0));
  }

  void collect_source_pages();
  void make_pages();
  void copy_annotations(std::size_t index);
  pdf_obj* copy_annotation(pdf_obj* annot, pdf_obj* new_page);
  pdf_obj* copy_popup(pdf_obj* popup, pdf_obj* new_parent, pdf_obj* new_page);
  pdf_obj* add_annotation(pdf_obj* source, pdf_obj* copy);
  void link_annotations();
  pdf_obj* retarget_dest(pdf_obj* dest);
  pdf_obj* copy_action(pdf_obj* action);
  pdf_obj* copy_field_action(pdf_obj* action);
  pdf_obj* graft(pdf_obj* o) { return own(copier_.copy(c_, dst_, o)); }
  pdf_obj* graft_shared(pdf_obj* o);
  void attach();

  fz_context* c_;
  pdf_document* dst_;
  pdf_document* src_;
  ObjectCopier copier_;
  std::string label_;
  KeptObjects kept_;
  CatalogUndo undo_;
  FormMerger forms_;
  std::vector<SourcePage> pages_;
  std::unordered_map<int, std::size_t> page_index_;  // source object number -> page
  std::vector<pdf_obj*> new_pages_;                   // indirect refs in dst
  // Source annotation number -> its copy (as an annotation of a page).
  std::unordered_map<int, pdf_obj*> annot_copies_;
  std::vector<std::pair<pdf_obj*, pdf_obj*>> copied_;  // per page: (source, copy)
  // Copies whose /Parent (a widget's field) or /IRT (a reply's note) is
  // set once every page's annotations are copied: (copy, source value).
  std::vector<std::pair<pdf_obj*, pdf_obj*>> parents_;
  std::vector<std::pair<pdf_obj*, pdf_obj*>> replies_;
  struct Shared {
    pdf_obj* copy;
    int uses;
  };
  std::unordered_map<std::string, Shared> shared_;    // short number arrays by value
  pdf_obj* dst_pages_ref_ = nullptr;
};

void Appender::collect_source_pages() {
  struct Pending {
    pdf_obj* node;
    Inherited inherited;
  };
  std::vector<Pending> stack;
  std::unordered_set<int> seen;
  guarded([&] {
    pdf_obj* root = pdf_dict_get(c_, pdf_trailer(c_, src_), PDF_NAME(Root));
    pdf_obj* top = pdf_dict_get(c_, root, PDF_NAME(Pages));
    if (!pdf_is_dict(c_, top)) fz_throw(c_, FZ_ERROR_GENERIC, "document has no page tree");
    // What refers to the catalog or to a node of the page tree (a page's
    // /Parent, an odd annotation) must not drag the source's whole
    // document in: such references copy as null.
    if (pdf_is_indirect(c_, root)) copier_.block(pdf_to_num(c_, root));
    stack.push_back({top, {}});
    while (!stack.empty()) {
      Pending n = stack.back();
      stack.pop_back();
      pdf_obj* node = n.node;
      if (!pdf_is_dict(c_, node)) continue;
      Inherited inh = n.inherited;
      if (pdf_obj* v = pdf_dict_get(c_, node, PDF_NAME(Resources))) inh.resources = v;
      if (pdf_obj* v = pdf_dict_get(c_, node, PDF_NAME(MediaBox))) inh.mediabox = v;
      if (pdf_obj* v = pdf_dict_get(c_, node, PDF_NAME(CropBox))) inh.cropbox = v;
      if (pdf_obj* v = pdf_dict_get(c_, node, PDF_NAME(Rotate))) inh.rotate = v;
      pdf_obj* kids = pdf_dict_get(c_, node, PDF_NAME(Kids));
      pdf_obj* type = pdf_dict_get(c_, node, PDF_NAME(Type));
      bool is_tree_node = pdf_name_eq(c_, type, PDF_NAME(Pages)) ||
                          (!pdf_name_eq(c_, type, PDF_NAME(Page)) && pdf_is_array(c_, kids));
      if (is_tree_node) {
        // A node met twice would be a cycle (a page may well appear twice).
        if (pdf_is_indirect(c_, node) && !seen.insert(pdf_to_num(c_, node)).second) continue;
        if (pdf_is_indirect(c_, node)) copier_.block(pdf_to_num(c_, node));
        int n_kids = pdf_array_len(c_, kids);
        for (int i = n_kids - 1; i >= 0; --i) stack.push_back({pdf_array_get(c_, kids, i), inh});
        continue;
      }
      SourcePage p;
      p.page = keep(node);
      p.inherited.resources = keep(inh.resources);
      p.inherited.mediabox = keep(inh.mediabox);
      p.inherited.cropbox = keep(inh.cropbox);
      p.inherited.rotate = keep(inh.rotate);
      if (pdf_is_indirect(c_, node)) page_index_.emplace(pdf_to_num(c_, node), pages_.size());
      pages_.push_back(p);
    }
  });
}

void Appender::make_pages() {
  new_pages_.reserve(pages_.size());
  guarded([&] {
    pdf_obj* root = pdf_dict_get(c_, pdf_trailer(c_, dst_), PDF_NAME(Root));
    dst_pages_ref_ = pdf_dict_get(c_, root, PDF_NAME(Pages));
    if (!pdf_is_dict(c_, dst_pages_ref_)) fz_throw(c_, FZ_ERROR_GENERIC, "target has no page tree");
    // Every page first, so that whatever refers to a source page (an
    // annotation's /P, a field's widget, a destination) finds its copy.
    for (const SourcePage& sp : pages_) {
      pdf_obj* np = own(pdf_add_new_dict(c_, dst_, 12));
      if (pdf_is_indirect(c_, sp.page) && !copier_.target_of(pdf_to_num(c_, sp.page)))
        copier_.bind(pdf_to_num(c_, sp.page), pdf_to_num(c_, np));
      new_pages_.push_back(np);
    }
    static pdf_obj* const own_keys[] = {PDF_NAME(Contents), PDF_NAME(BleedBox), PDF_NAME(TrimBox),
                                        PDF_NAME(ArtBox),   PDF_NAME(UserUnit), PDF_NAME(Group)};
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      const SourcePage& sp = pages_[i];
      pdf_obj* np = new_pages_[i];
      pdf_dict_put(c_, np, PDF_NAME(Type), PDF_NAME(Page));
      pdf_dict_put(c_, np, PDF_NAME(Parent), fresh_ref(dst_pages_ref_));
      for (pdf_obj* key : own_keys) {
        if (pdf_obj* v = pdf_dict_get(c_, sp.page, key)) pdf_dict_put(c_, np, key, graft(v));
      }
      const Inherited& inh = sp.inherited;
      if (inh.resources) pdf_dict_put(c_, np, PDF_NAME(Resources), graft(inh.resources));
      if (inh.mediabox) pdf_dict_put(c_, np, PDF_NAME(MediaBox), graft(inh.mediabox));
      if (inh.cropbox) pdf_dict_put(c_, np, PDF_NAME(CropBox), graft(inh.cropbox));
      if (inh.rotate) pdf_dict_put(c_, np, PDF_NAME(Rotate), graft(inh.rotate));
    }
  });
}

// The explicit destination array a destination stands for (names looked up
// in /Root/Dests and in the /Names/Dests tree), or null.
pdf_obj* Appender::retarget_dest(pdf_obj* dest) {
  if (pdf_is_name(c_, dest) || pdf_is_string(c_, dest)) {
    pdf_obj* root = pdf_dict_get(c_, pdf_trailer(c_, src_), PDF_NAME(Root));
    pdf_obj* dests = pdf_dict_get(c_, root, PDF_NAME(Dests));
    pdf_obj* found = nullptr;
    pdf_obj* key = nullptr;
    if (pdf_is_name(c_, dest)) {
      found = pdf_dict_get(c_, dests, dest);
      const char* name = pdf_to_name(c_, dest);
      key = own(pdf_new_string(c_, name, strlen(name)));
    } else {
      key = dest;
      found = pdf_dict_gets(c_, dests, pdf_to_str_buf(c_, dest));
    }
    if (!found) found = pdf_lookup_name(c_, src_, PDF_NAME(Dests), key);
    if (pdf_is_dict(c_, found)) found = pdf_dict_get(c_, found, PDF_NAME(D));
    dest = found;
  }
  if (!pdf_is_array(c_, dest) || pdf_array_len(c_, dest) < 1) return nullptr;
  pdf_obj* target = pdf_array_get(c_, dest, 0);
  pdf_obj* new_page = nullptr;
  if (pdf_is_indirect(c_, target)) {
    auto it = page_index_.find(pdf_to_num(c_, target));
    if (it != page_index_.end()) new_page = new_pages_[it->second];
  } else if (pdf_is_int(c_, target)) {
    int i = pdf_to_int(c_, target);
    if (i >= 0 && static_cast<std::size_t>(i) < new_pages_.size()) new_page = new_pages_[i];
  }
  if (!new_page) return nullptr;
  int len = pdf_array_len(c_, dest);
  pdf_obj* out = own(pdf_new_array(c_, dst_, len));
  pdf_array_push(c_, out, fresh_ref(new_page));
  for (int i = 1; i < len; ++i) pdf_array_push(c_, out, graft(pdf_array_get(c_, dest, i)));
  return out;
}

// A copy of an action that is safe to carry over, or null: GoTo re-targeted
// to the copied pages; URI, Named, GoToR, Launch and SetOCGState (which
// shows and hides the file's layers, copied with them) as they are
// (without a /Next chain, which could lead back into the source's page
// tree).
pdf_obj* Appender::copy_action(pdf_obj* action) {
  if (!pdf_is_dict(c_, action)) return nullptr;
  pdf_obj* s = pdf_dict_get(c_, action, PDF_NAME(S));
  if (pdf_name_eq(c_, s, PDF_NAME(GoTo))) {
    pdf_obj* d = retarget_dest(pdf_dict_get(c_, action, PDF_NAME(D)));
    if (!d) return nullptr;
    pdf_obj* out = own(pdf_new_dict(c_, dst_, 2));
    pdf_dict_put(c_, out, PDF_NAME(S), PDF_NAME(GoTo));
    pdf_dict_put(c_, out, PDF_NAME(D), d);
    return out;
  }
  if (!pdf_name_eq(c_, s, PDF_NAME(URI)) && !pdf_name_eq(c_, s, PDF_NAME(Named)) &&
      !pdf_name_eq(c_, s, PDF_NAME(GoToR)) && !pdf_name_eq(c_, s, PDF_NAME(Launch)) &&
      !(pdf_is_name(c_, s) && std::strcmp(pdf_to_name(c_, s), "SetOCGState") == 0))
    return nullptr;
  int n = pdf_dict_len(c_, action);
  pdf_obj* out = own(pdf_new_dict(c_, dst_, n));
  for (int i = 0; i < n; ++i) {
    pdf_obj* k = pdf_dict_get_key(c_, action, i);
    if (pdf_name_eq(c_, k, PDF_NAME(Next))) continue;
    pdf_dict_put(c_, out, k, graft(pdf_dict_get_val(c_, action, i)));
  }
  return out;
}

// A copy of a direct array of up to four numbers (an annotation's /Border
// or /C, the same in nearly every link a file has), shared by every
// annotation of this append that has the same values: it is written out
// inline in each of them, as its own copy would be. Anything else is
// copied as it is.
pdf_obj* Appender::graft_shared(pdf_obj* o) {
  if (!pdf_is_array(c_, o) || pdf_is_indirect(c_, o)) return graft(o);
  int n = pdf_array_len(c_, o);
  if (n > 4) return graft(o);
  char key[4 * (1 + sizeof(std::int64_t))];
  int len = 0;
  for (int i = 0; i < n; ++i) {
    pdf_obj* v = pdf_array_get(c_, o, i);
    if (pdf_is_indirect(c_, v)) return graft(o);
    std::int64_t bits = 0;
    if (pdf_is_int(c_, v)) {
      key[len++] = 'i';
      bits = pdf_to_int64(c_, v);
    } else if (pdf_is_real(c_, v)) {
      key[len++] = 'r';
      float f = pdf_to_real(c_, v);
      std::memcpy(&bits, &f, sizeof f);
    } else {
      return graft(o);
    }
    std::memcpy(key + len, &bits, sizeof bits);
    len += sizeof bits;
  }
  // The reference count is a short: a copy serves a bounded number of uses.
  auto [it, added] = shared_.try_emplace(std::string(key, len), Shared{nullptr, 0});
  if (!added && it->second.uses < 4096) {
    ++it->second.uses;
    return it->second.copy;
  }
  pdf_obj* copy = graft(o);
  it->second = Shared{copy, 1};
  return copy;
}

// A copy of an action of a form field's widget: a GoTo re-targeted as a
// link's; every other action (scripts, submit, reset, hide ...) as it is,
// with what it names.
pdf_obj* Appender::copy_field_action(pdf_obj* action) {
  if (!pdf_is_dict(c_, action)) return nullptr;
  if (pdf_name_eq(c_, pdf_dict_get(c_, action, PDF_NAME(S)), PDF_NAME(GoTo)))
    return copy_action(action);
  return graft(action);
}

// The target object of a copied annotation: the one that stands for the
// source annotation wherever it is named (a field's /Kids, a popup's
// /Parent), unless an earlier page already has that one (an annotation
// listed twice gets a copy of its own for each listing).
pdf_obj* Appender::add_annotation(pdf_obj* source, pdf_obj* copy) {
  if (!pdf_is_indirect(c_, source)) return own(pdf_add_object(c_, dst_, copy));
  int num = pdf_to_num(c_, source);
  if (annot_copies_.count(num)) return own(pdf_add_object(c_, dst_, copy));
  int target = copier_.reserve(c_, dst_, num);
  pdf_update_object(c_, dst_, target, copy);
  pdf_obj* ref = own(pdf_new_indirect(c_, dst_, target, 0));
  annot_copies_.emplace(num, ref);
  return ref;
}

// A copy of one annotation bound to `new_page`, or null when it is a link
// that no longer leads anywhere.
pdf_obj* Appender::copy_annotation(pdf_obj* annot, pdf_obj* new_page) {
  pdf_obj* subtype = pdf_dict_get(c_, annot, PDF_NAME(Subtype));
  bool widget = pdf_name_eq(c_, subtype, PDF_NAME(Widget));
  int n = pdf_dict_len(c_, annot);
  pdf_obj* out = own(pdf_new_dict(c_, dst_, n + 1));
  for (int i = 0; i < n; ++i) {
    pdf_obj* k = pdf_dict_get_key(c_, annot, i);
    if (pdf_name_eq(c_, k, PDF_NAME(P)) || pdf_name_eq(c_, k, PDF_NAME(Parent)) ||
        pdf_name_eq(c_, k, PDF_NAME(Popup)) || pdf_name_eq(c_, k, PDF_NAME(IRT)) ||
        pdf_name_eq(c_, k, PDF_NAME(Dest)) || pdf_name_eq(c_, k, PDF_NAME(A)) ||
        pdf_name_eq(c_, k, PDF_NAME(AA)))
      continue;
    pdf_obj* v = pdf_dict_get_val(c_, annot, i);
    bool plain = pdf_name_eq(c_, k, PDF_NAME(Border)) || pdf_name_eq(c_, k, PDF_NAME(C));
    pdf_dict_put(c_, out, k, plain ? graft_shared(v) : graft(v));
  }
  pdf_dict_put(c_, out, PDF_NAME(P), fresh_ref(new_page));

  bool had_target = false, has_target = false;
  if (pdf_obj* dest = pdf_dict_get(c_, annot, PDF_NAME(Dest))) {
    had_target = true;
    if (pdf_obj* d = retarget_dest(dest)) {
      pdf_dict_put(c_, out, PDF_NAME(Dest), d);
      has_target = true;
    }
  }
  if (pdf_obj* action = pdf_dict_get(c_, annot, PDF_NAME(A))) {
    had_target = true;
    if (pdf_obj* a = widget ? copy_field_action(action) : copy_action(action)) {
      pdf_dict_put(c_, out, PDF_NAME(A), a);
      has_target = true;
    }
  }
  if (pdf_obj* aa = pdf_dict_get(c_, annot, PDF_NAME(AA)); pdf_is_dict(c_, aa)) {
    int m = pdf_dict_len(c_, aa);
    pdf_obj* naa = own(pdf_new_dict(c_, dst_, m));
    for (int i = 0; i < m; ++i) {
      pdf_obj* v = pdf_dict_get_val(c_, aa, i);
      if (pdf_obj* a = widget ? copy_field_action(v) : copy_action(v))
        pdf_dict_put(c_, naa, pdf_dict_get_key(c_, aa, i), a);
    }
    if (pdf_dict_len(c_, naa) > 0) pdf_dict_put(c_, out, PDF_NAME(AA), naa);
  }
  if (pdf_name_eq(c_, subtype, PDF_NAME(Link)) && had_target && !has_target) return nullptr;
  pdf_obj* ref = add_annotation(annot, out);
  // A widget's field, and the note a reply answers, once every page's
  // annotations are there.
  if (widget) {
    if (pdf_obj* parent = pdf_dict_get(c_, annot, PDF_NAME(Parent)))
      parents_.emplace_back(ref, keep(parent));
  }
  if (pdf_obj* irt = pdf_dict_get(c_, annot, PDF_NAME(IRT)); pdf_is_indirect(c_, irt))
    replies_.emplace_back(ref, keep(irt));
  return ref;
}

pdf_obj* Appender::copy_popup(pdf_obj* popup, pdf_obj* new_parent, pdf_obj* new_page) {
  int n = pdf_dict_len(c_, popup);
  pdf_obj* out = own(pdf_new_dict(c_, dst_, n + 2));
  for (int i = 0; i < n; ++i) {
    pdf_obj* k = pdf_dict_get_key(c_, popup, i);
    if (pdf_name_eq(c_, k, PDF_NAME(P)) || pdf_name_eq(c_, k, PDF_NAME(Parent))) continue;
    pdf_dict_put(c_, out, k, graft(pdf_dict_get_val(c_, popup, i)));
  }
  pdf_dict_put(c_, out, PDF_NAME(P), fresh_ref(new_page));
  pdf_dict_put(c_, out, PDF_NAME(Parent), fresh_ref(new_parent));
  return add_annotation(popup, out);
}

void Appender::copy_annotations(std::size_t index) {
  copied_.clear();
  pdf_obj* src_page = pages_[index].page;
  pdf_obj* new_page = new_pages_[index];
  guarded([&] {
    pdf_obj* annots = pdf_dict_get(c_, src_page, PDF_NAME(Annots));
    int n = pdf_array_len(c_, annots);
    if (n == 0) return;
    pdf_obj* out = own(pdf_new_array(c_, dst_, n));
    for (int i = 0; i < n; ++i) {
      pdf_obj* a = pdf_array_get(c_, annots, i);
      if (!pdf_is_dict(c_, a)) continue;
      // Popups come with their parents; one without a parent shows nothing.
      if (pdf_name_eq(c_, pdf_dict_get(c_, a, PDF_NAME(Subtype)), PDF_NAME(Popup))) continue;
      pdf_obj* copy = copy_annotation(a, new_page);
      if (!copy) continue;
      pdf_array_push(c_, out, copy);
      copied_.emplace_back(a, copy);
    }
    for (auto& [a, copy] : copied_) {
      pdf_obj* popup = pdf_dict_get(c_, a, PDF_NAME(Popup));
      if (pdf_is_dict(c_, popup)) {
        pdf_obj* np = copy_popup(popup, copy, new_page);
        pdf_dict_put(c_, copy, PDF_NAME(Popup), np);
        pdf_array_push(c_, out, np);
      }
    }
    // A popup that names its parent without the parent naming it back.
    for (int i = 0; i < n; ++i) {
      pdf_obj* a = pdf_array_get(c_, annots, i);
      if (!pdf_name_eq(c_, pdf_dict_get(c_, a, PDF_NAME(Subtype)), PDF_NAME(Popup))) continue;
      pdf_obj* parent = pdf_dict_get(c_, a, PDF_NAME(Parent));
      if (!pdf_is_indirect(c_, parent)) continue;
      auto it = annot_copies_.find(pdf_to_num(c_, parent));
      if (it == annot_copies_.end() || pdf_dict_get(c_, it->second, PDF_NAME(Popup))) continue;
      pdf_obj* np = copy_popup(a, it->second, new_page);
      pdf_dict_put(c_, it->second, PDF_NAME(Popup), np);
      pdf_array_push(c_, out, np);
    }
    if (pdf_array_len(c_, out) > 0) pdf_dict_put(c_, new_page, PDF_NAME(Annots), out);
  });
}

// Widgets get their fields (the field tree is copied with them, its
// /Kids naming the widget copies), replies the notes they answer when
// those were copied.
void Appender::link_annotations() {
  guarded([&] {
    for (auto& [copy, parent] : parents_) pdf_dict_put(c_, copy, PDF_NAME(Parent), graft(parent));
    for (auto& [copy, irt] : replies_) {
      auto it = annot_copies_.find(pdf_to_num(c_, irt));
      if (it != annot_copies_.end())
        pdf_dict_put(c_, copy, PDF_NAME(IRT), fresh_ref(it->second));
    }
  });
}

// Appends the new pages to the target's root /Kids in one go; on failure the
// target's page tree is as it was.
void Appender::attach() {
  pdf_obj* kids = nullptr;
  int kids_before = 0;
  int count_before = 0;
  try {
    guarded([&] {
      kids = pdf_dict_get(c_, dst_pages_ref_, PDF_NAME(Kids));
      if (!pdf_is_array(c_, kids)) {
        kids = pdf_dict_put_array(c_, dst_pages_ref_, PDF_NAME(Kids), (int)new_pages_.size());
      }
      kids_before = pdf_array_len(c_, kids);
      count_before = pdf_dict_get_int(c_, dst_pages_ref_, PDF_NAME(Count));
      for (pdf_obj* p : new_pages_) pdf_array_push(c_, kids, p);
      pdf_dict_put_int(c_, dst_pages_ref_, PDF_NAME(Count),
                       count_before + (int64_t)new_pages_.size());
    });
  } catch (...) {
    if (kids) {
      try {
        guarded([&] {
          while (pdf_array_len(c_, kids) > kids_before)
            pdf_array_delete(c_, kids, pdf_array_len(c_, kids) - 1);
          pdf_dict_put_int(c_, dst_pages_ref_, PDF_NAME(Count), count_before);
        });
      } catch (...) {
      }
    }
    throw;
  }
}

void Appender::run() {
  collect_source_pages();
  // A file none of whose pages can be read adds nothing, not even its form.
  if (pages_.empty()) return;
  make_pages();
  for (std::size_t i = 0; i < pages_.size(); ++i) copy_annotations(i);
  link_annotations();
  try {
    guarded([&] { forms_.run(c_); });
    const char* label = label_.c_str();
    guarded([&] { merge_layers(c_, dst_, src_, copier_, label, kept_, undo_); });
    attach();
  } catch (...) {
    undo_.undo();
    throw;
  }
  undo_.clear();
  forms_.commit_names();
}

}  // namespace

void append_all_pages(Document& dst, const Document& src, AppendState& state,
                      const std::string& label) {
  pdf_document* d = dst.raw();
  pdf_document* s = src.raw();
  if (d == s) throw ValueError("cannot append a document to itself");
  if (src.needs_password())
    throw EngineError("document is encrypted with a user password; its pages cannot be read");
  std::string title = label;
  if (title.empty()) {
    const std::string& path = src.path();
    std::size_t slash = path.find_last_of('/');
    title = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  Appender appender(d, s, state, std::move(title));
  appender.run();
}

void append_all_pages(Document& dst, const Document& src) {
  AppendState state;
  append_all_pages(dst, src, state);
}

}  // namespace brevant::engine
