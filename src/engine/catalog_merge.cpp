#include "engine/catalog_merge.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brevant::engine {

KeptObjects::~KeptObjects() {
  for (pdf_obj* o : objs_) pdf_drop_obj(ctx(), o);
}

pdf_obj* KeptObjects::own(pdf_obj* o) {
  if (!o) return nullptr;
  try {
    objs_.push_back(o);
  } catch (...) {
    pdf_drop_obj(ctx(), o);
    throw;
  }
  return o;
}

pdf_obj* KeptObjects::keep(pdf_obj* o) {
  if (!o) return nullptr;
  // Room first: only the reservation may throw, never after the keep.
  if (objs_.size() == objs_.capacity()) objs_.reserve(2 * objs_.capacity() + 64);
  objs_.push_back(pdf_keep_obj(ctx(), o));
  return o;
}

void CatalogUndo::room() {
  if (changes_.size() == changes_.capacity()) changes_.reserve(2 * changes_.capacity() + 16);
}

void CatalogUndo::array_grows(fz_context* c, pdf_obj* array) {
  room();
  Change ch;
  ch.container = pdf_keep_obj(c, pdf_resolve_indirect(c, array));
  ch.length = pdf_array_len(c, array);
  changes_.push_back(ch);
}

void CatalogUndo::entry_changes(fz_context* c, pdf_obj* dict, pdf_obj* key) {
  room();
  Change ch;
  ch.container = pdf_keep_obj(c, pdf_resolve_indirect(c, dict));
  ch.key = pdf_keep_obj(c, key);
  ch.old = pdf_keep_obj(c, pdf_dict_get(c, dict, key));
  changes_.push_back(ch);
}

void CatalogUndo::undo() noexcept {
  std::vector<Change>* changes = &changes_;
  try {
    guarded([&] {
      fz_context* c = ctx();
      for (auto it = changes->rbegin(); it != changes->rend(); ++it) {
        if (!it->key) {
          while (pdf_array_len(c, it->container) > it->length)
            pdf_array_delete(c, it->container, pdf_array_len(c, it->container) - 1);
        } else if (it->old) {
          pdf_dict_put(c, it->container, it->key, it->old);
        } else {
          pdf_dict_del(c, it->container, it->key);
        }
      }
    });
  } catch (...) {
  }
  clear();
}

void CatalogUndo::clear() noexcept {
  fz_context* c = ctx();
  for (Change& ch : changes_) {
    pdf_drop_obj(c, ch.container);
    pdf_drop_obj(c, ch.key);
    pdf_drop_obj(c, ch.old);
  }
  changes_.clear();
}

namespace {

// The entry `key` of `dict` as a dictionary (or an array), made when there
// is none; the change is recorded.
pdf_obj* dict_entry(fz_context* c, CatalogUndo& undo, pdf_obj* dict, pdf_obj* key, int size) {
  pdf_obj* v = pdf_dict_get(c, dict, key);
  if (pdf_is_dict(c, v)) return v;
  undo.entry_changes(c, dict, key);
  return pdf_dict_put_dict(c, dict, key, size);
}
pdf_obj* array_entry(fz_context* c, CatalogUndo& undo, pdf_obj* dict, pdf_obj* key, int size) {
  pdf_obj* v = pdf_dict_get(c, dict, key);
  if (!pdf_is_array(c, v)) {
    undo.entry_changes(c, dict, key);
    v = pdf_dict_put_array(c, dict, key, size);
  }
  undo.array_grows(c, v);
  return v;
}

bool is_field(fz_context* c, pdf_obj* node) {
  return pdf_dict_get(c, node, PDF_NAME(T)) || pdf_dict_get(c, node, PDF_NAME(Kids)) ||
         pdf_dict_get(c, node, PDF_NAME(FT));
}

// Two fonts that stand for the same face in the same encoding (a form's
// /Helv from one file and another's).
bool same_font(fz_context* c, pdf_obj* a, pdf_obj* b) {
  if (!pdf_is_dict(c, a) || !pdf_is_dict(c, b)) return false;
  if (!pdf_name_eq(c, pdf_dict_get(c, a, PDF_NAME(Subtype)), pdf_dict_get(c, b, PDF_NAME(Subtype))))
    return false;
  if (!pdf_name_eq(c, pdf_dict_get(c, a, PDF_NAME(BaseFont)),
                   pdf_dict_get(c, b, PDF_NAME(BaseFont))))
    return false;
  pdf_obj* ea = pdf_dict_get(c, a, PDF_NAME(Encoding));
  pdf_obj* eb = pdf_dict_get(c, b, PDF_NAME(Encoding));
  if (!ea && !eb) return true;
  return pdf_is_name(c, ea) && pdf_is_name(c, eb) && pdf_name_eq(c, ea, eb);
}

bool is_name_char(unsigned char ch) {
  return ch > ' ' && !std::strchr("()<>[]{}/%", ch) && ch < 127;
}

}  // namespace

// The names a top-level field takes at the top of the target's field
// tree: its own, or for a field without a name those of the named fields
// below it.
void FormMerger::roots_of(fz_context* c, pdf_obj* field, std::vector<std::string>& out,
                          int depth) {
  if (depth > 32 || !pdf_is_dict(c, field)) return;
  if (pdf_is_indirect(c, field) && !seen_.insert(pdf_to_num(c, field)).second) return;
  if (pdf_obj* t = pdf_dict_get(c, field, PDF_NAME(T)); pdf_is_string(c, t)) {
    out.emplace_back(pdf_to_text_string(c, t));
    return;
  }
  pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
  int n = pdf_array_len(c, kids);
  for (int i = 0; i < n; ++i) {
    pdf_obj* kid = pdf_array_get(c, kids, i);
    if (pdf_is_dict(c, kid) && is_field(c, kid)) roots_of(c, kid, out, depth + 1);
  }
}

void FormMerger::read_target_names(fz_context* c, pdf_obj* fields) {
  if (state_.names_read_) return;
  int n = pdf_array_len(c, fields);
  roots_.clear();
  seen_.clear();
  for (int i = 0; i < n; ++i) roots_of(c, pdf_array_get(c, fields, i), roots_, 0);
  for (std::string& name : roots_) state_.field_names_.insert(std::move(name));
  roots_.clear();
  state_.names_read_ = true;
}

std::string FormMerger::unique_name(const std::string& base) {
  // Where the search ended for this name before (taken for good once the
  // append went through).
  auto known = state_.next_suffix_.find(base);
  int& next = next_suffix_.try_emplace(base, known == state_.next_suffix_.end() ? 2 : known->second)
                  .first->second;
  for (int k = next;; ++k) {
    std::string name = base + "_" + std::to_string(k);
    if (state_.field_names_.count(name)) continue;
    if (source_names_.count(name)) continue;
    if (std::find(new_names_.begin(), new_names_.end(), name) != new_names_.end()) continue;
    next = k + 1;
    return name;
  }
}

// The source's default resources go into the target's. A font under a
// name the target already gives another font goes in under a new name,
// which the source's default appearances then use.
void FormMerger::merge_resources(fz_context* c, pdf_obj* src_form, pdf_obj* dst_form) {
  pdf_obj* src_dr = pdf_dict_get(c, src_form, PDF_NAME(DR));
  if (!pdf_is_dict(c, src_dr)) return;
  pdf_obj* dst_dr = dict_entry(c, undo_, dst_form, PDF_NAME(DR), 4);
  int n = pdf_dict_len(c, src_dr);
  for (int i = 0; i < n; ++i) {
    pdf_obj* kind = pdf_dict_get_key(c, src_dr, i);
    pdf_obj* src_set = pdf_dict_get_val(c, src_dr, i);
    if (!pdf_is_dict(c, src_set)) {
      if (!pdf_dict_get(c, dst_dr, kind)) {
        undo_.entry_changes(c, dst_dr, kind);
        pdf_dict_put_drop(c, dst_dr, kind, copier_.copy(c, dst_, src_set));
      }
      continue;
    }
    bool fonts = pdf_name_eq(c, kind, PDF_NAME(Font));
    pdf_obj* dst_set = dict_entry(c, undo_, dst_dr, kind, pdf_dict_len(c, src_set));
    int m = pdf_dict_len(c, src_set);
    for (int j = 0; j < m; ++j) {
      pdf_obj* key = pdf_dict_get_key(c, src_set, j);
      pdf_obj* val = pdf_dict_get_val(c, src_set, j);
      pdf_obj* there = pdf_dict_get(c, dst_set, key);
      if (!there) {
        undo_.entry_changes(c, dst_set, key);
        pdf_dict_put_drop(c, dst_set, key, copier_.copy(c, dst_, val));
        continue;
      }
      if (!fonts || same_font(c, there, val)) continue;
      const char* name = pdf_to_name(c, key);
      for (int k = 2;; ++k) {
        text_ = std::string(name) + "_" + std::to_string(k);
        if (!pdf_dict_gets(c, dst_set, text_.c_str())) break;
      }
      pdf_obj* new_key = kept_.own(pdf_new_name(c, text_.c_str()));
      undo_.entry_changes(c, dst_set, new_key);
      pdf_dict_put_drop(c, dst_set, new_key, copier_.copy(c, dst_, val));
      font_renames_.emplace_back(name, text_);
    }
  }
}

// A default appearance string with the renamed fonts under their new
// names (a new string), or `da` itself.
pdf_obj* FormMerger::rewritten_da(fz_context* c, pdf_obj* da) {
  if (font_renames_.empty() || !pdf_is_string(c, da)) return da;
  const char* s = pdf_to_str_buf(c, da);
  std::size_t len = pdf_to_str_len(c, da);
  text_.clear();
  bool changed = false;
  for (std::size_t i = 0; i < len;) {
    if (s[i] != '/') {
      text_ += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (j < len && is_name_char(static_cast<unsigned char>(s[j]))) ++j;
    std::string_view name(s + i + 1, j - i - 1);
    const std::string* to = nullptr;
    for (const auto& [from, renamed] : font_renames_)
      if (name == from) to = &renamed;
    text_ += '/';
    if (to) {
      text_ += *to;
      changed = true;
    } else {
      text_.append(name);
    }
    i = j;
  }
  if (!changed) return da;
  return kept_.own(pdf_new_string(c, text_.data(), text_.size()));
}

// Every default appearance in the copied field tree below `field` (the
// widgets included) with the renamed fonts.
void FormMerger::rename_fonts(fz_context* c, pdf_obj* field, int depth) {
  if (depth > 32 || !pdf_is_dict(c, field)) return;
  if (pdf_is_indirect(c, field) && !seen_.insert(pdf_to_num(c, field)).second) return;
  pdf_obj* da = pdf_dict_get(c, field, PDF_NAME(DA));
  pdf_obj* renamed = rewritten_da(c, da);
  if (renamed != da) pdf_dict_put(c, field, PDF_NAME(DA), renamed);
  pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
  int n = pdf_array_len(c, kids);
  for (int i = 0; i < n; ++i) rename_fonts(c, pdf_array_get(c, kids, i), depth + 1);
}

void FormMerger::run(fz_context* c) {
  pdf_obj* src_form = pdf_dict_getp(c, pdf_trailer(c, src_), "Root/AcroForm");
  if (!pdf_is_dict(c, src_form)) return;
  pdf_obj* src_fields = pdf_dict_get(c, src_form, PDF_NAME(Fields));
  int n = pdf_array_len(c, src_fields);
  if (n == 0) return;

  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, dst_), PDF_NAME(Root));
  pdf_obj* dst_form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
  if (!pdf_is_dict(c, dst_form)) {
    undo_.entry_changes(c, root, PDF_NAME(AcroForm));
    dst_form = kept_.own(pdf_add_new_dict(c, dst_, 4));
    pdf_dict_put(c, root, PDF_NAME(AcroForm), dst_form);
  }
  pdf_obj* old_fields = pdf_dict_get(c, dst_form, PDF_NAME(Fields));
  if (pdf_is_array(c, old_fields)) read_target_names(c, old_fields);
  state_.names_read_ = true;
  pdf_obj* dst_fields = array_entry(c, undo_, dst_form, PDF_NAME(Fields), n);

  merge_resources(c, src_form, dst_form);
  // The form's default appearance and alignment go down to the source's
  // top-level fields: another source's may differ.
  pdf_obj* da = rewritten_da(c, pdf_dict_get(c, src_form, PDF_NAME(DA)));
  pdf_obj* q = pdf_dict_get(c, src_form, PDF_NAME(Q));
  if (pdf_is_string(c, da) && !pdf_dict_get(c, dst_form, PDF_NAME(DA))) {
    undo_.entry_changes(c, dst_form, PDF_NAME(DA));
    pdf_dict_put(c, dst_form, PDF_NAME(DA), da);
  }

  // Every name the source's fields take at the top, so that a new name
  // given to one of them is none of its own.
  new_names_.clear();
  renamed_.clear();
  source_names_.clear();
  seen_.clear();
  roots_.clear();
  for (int i = 0; i < n; ++i) roots_of(c, pdf_array_get(c, src_fields, i), roots_, 0);
  for (std::string& name : roots_) source_names_.insert(std::move(name));

  for (int i = 0; i < n; ++i) {
    pdf_obj* field = pdf_array_get(c, src_fields, i);
    if (!pdf_is_dict(c, field)) continue;
    roots_.clear();
    seen_.clear();
    roots_of(c, field, roots_, 0);
    bool taken = false;
    for (const std::string& name : roots_)
      if (state_.field_names_.count(name)) taken = true;
    pdf_obj* copy = kept_.own(copier_.copy(c, dst_, field));
    if (taken) {
      // The whole subtree moves under a name of its own; fields of the
      // source that share a name keep sharing the new one.
      bool named = pdf_is_string(c, pdf_dict_get(c, field, PDF_NAME(T)));
      auto it = named ? renamed_.find(roots_.front()) : renamed_.end();
      if (it == renamed_.end()) {
        text_ = unique_name(roots_.empty() ? std::string("form") : roots_.front());
        new_names_.push_back(text_);
        if (named) renamed_.emplace(roots_.front(), text_);
      } else {
        text_ = it->second;
      }
      pdf_dict_put_text_string(c, copy, PDF_NAME(T), text_.c_str());
    } else {
      for (std::string& name : roots_) new_names_.push_back(std::move(name));
    }
    // Values of their own: one shared by thousands of fields would outgrow
    // its reference count.
    if (pdf_is_string(c, da) && !pdf_dict_get(c, copy, PDF_NAME(DA)))
      pdf_dict_put_drop(c, copy, PDF_NAME(DA),
                        pdf_new_string(c, pdf_to_str_buf(c, da), pdf_to_str_len(c, da)));
    if (pdf_is_int(c, q) && !pdf_dict_get(c, copy, PDF_NAME(Q)))
      pdf_dict_put_int(c, copy, PDF_NAME(Q), pdf_to_int(c, q));
    if (!font_renames_.empty()) {
      seen_.clear();
      rename_fonts(c, copy, 0);
    }
    pdf_array_push(c, dst_fields, copy);
  }

  // Names MuPDF has no constant for.
  pdf_obj* co_key = kept_.own(pdf_new_name(c, "CO"));
  pdf_obj* need_key = kept_.own(pdf_new_name(c, "NeedAppearances"));
  if (pdf_obj* co = pdf_dict_get(c, src_form, co_key); pdf_array_len(c, co) > 0) {
    pdf_obj* dst_co = array_entry(c, undo_, dst_form, co_key, pdf_array_len(c, co));
    int m = pdf_array_len(c, co);
    for (int i = 0; i < m; ++i)
      pdf_array_push_drop(c, dst_co, copier_.copy(c, dst_, pdf_array_get(c, co, i)));
  }
  if (pdf_dict_get_bool(c, src_form, need_key) && !pdf_dict_get_bool(c, dst_form, need_key)) {
    undo_.entry_changes(c, dst_form, need_key);
    pdf_dict_put_bool(c, dst_form, need_key, 1);
  }
  // Signature fields are there; nothing of a signature survives a merge
  // beyond that, so "append only" is not carried.
  if ((pdf_dict_get_int(c, src_form, PDF_NAME(SigFlags)) & 1) &&
      !(pdf_dict_get_int(c, dst_form, PDF_NAME(SigFlags)) & 1)) {
    undo_.entry_changes(c, dst_form, PDF_NAME(SigFlags));
    pdf_dict_put_int(c, dst_form, PDF_NAME(SigFlags),
                     pdf_dict_get_int(c, dst_form, PDF_NAME(SigFlags)) | 1);
  }
}

void FormMerger::commit_names() {
  for (std::string& name : new_names_) state_.field_names_.insert(std::move(name));
  new_names_.clear();
  for (const auto& [base, next] : next_suffix_) state_.next_suffix_[base] = next;
  next_suffix_.clear();
}

void merge_layers(fz_context* c, pdf_document* dst, pdf_document* src, ObjectCopier& copier,
                  const char* label, KeptObjects& kept, CatalogUndo& undo) {
  pdf_obj* ocp = pdf_dict_getp(c, pdf_trailer(c, src), "Root/OCProperties");
  pdf_obj* ocgs = pdf_dict_get(c, ocp, PDF_NAME(OCGs));
  int n = pdf_array_len(c, ocgs);
  if (n == 0) return;
  pdf_obj* config = pdf_dict_get(c, ocp, PDF_NAME(D));
  pdf_obj* on = pdf_dict_get(c, config, PDF_NAME(ON));
  pdf_obj* off = pdf_dict_get(c, config, PDF_NAME(OFF));
  bool base_off = pdf_name_eq(c, pdf_dict_get(c, config, PDF_NAME(BaseState)), PDF_NAME(OFF));

  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, dst), PDF_NAME(Root));
  pdf_obj* dst_ocp = dict_entry(c, undo, root, PDF_NAME(OCProperties), 2);
  pdf_obj* dst_ocgs = array_entry(c, undo, dst_ocp, PDF_NAME(OCGs), n);
  pdf_obj* dst_config = dict_entry(c, undo, dst_ocp, PDF_NAME(D), 4);
  pdf_obj* dst_on = nullptr;
  pdf_obj* dst_off = nullptr;
  // The layers with the state they have in the source's default view (the
  // target's starts from "on").
  for (int i = 0; i < n; ++i) {
    pdf_obj* ocg = pdf_array_get(c, ocgs, i);
    if (!pdf_is_dict(c, ocg)) continue;
    pdf_obj* copy = kept.own(copier.copy(c, dst, ocg));
    pdf_array_push(c, dst_ocgs, copy);
    bool listed_on = pdf_array_contains(c, on, ocg);
    bool hidden = base_off ? !listed_on : pdf_array_contains(c, off, ocg);
    if (hidden) {
      if (!dst_off) dst_off = array_entry(c, undo, dst_config, PDF_NAME(OFF), 8);
      pdf_array_push(c, dst_off, copy);
    } else if (listed_on) {
      if (!dst_on) dst_on = array_entry(c, undo, dst_config, PDF_NAME(ON), 8);
      pdf_array_push(c, dst_on, copy);
    }
  }
  // One entry of the layer panel for the source, its own order inside (all
  // its layers when it gives none).
  pdf_obj* dst_order = array_entry(c, undo, dst_config, PDF_NAME(Order), 8);
  pdf_obj* entry = pdf_array_push_array(c, dst_order, n + 1);
  pdf_array_push_drop(c, entry, pdf_new_text_string(c, label));
  pdf_obj* order = pdf_dict_get(c, config, PDF_NAME(Order));
  pdf_obj* items = pdf_is_array(c, order) ? order : ocgs;
  int m = pdf_array_len(c, items);
  for (int i = 0; i < m; ++i)
    pdf_array_push_drop(c, entry, copier.copy(c, dst, pdf_array_get(c, items, i)));
  // Radio-button groups, locked layers and the states that depend on how
  // the document is used (viewing, printing ...).
  static pdf_obj* const lists[] = {PDF_NAME(RBGroups), PDF_NAME(Locked), PDF_NAME(AS)};
  for (pdf_obj* key : lists) {
    pdf_obj* list = pdf_dict_get(c, config, key);
    int k = pdf_array_len(c, list);
    if (k == 0) continue;
    pdf_obj* dst_list = array_entry(c, undo, dst_config, key, k);
    for (int i = 0; i < k; ++i)
      pdf_array_push_drop(c, dst_list, copier.copy(c, dst, pdf_array_get(c, list, i)));
  }
  // MuPDF reads a document's layers once; they changed.
  pdf_drop_ocg(c, dst);
  dst->ocg = nullptr;
}

}  // namespace brevant::engine
