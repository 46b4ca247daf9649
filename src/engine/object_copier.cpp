#include "engine/object_copier.h"

#include <algorithm>

#include "engine/stream_extent.h"

namespace brevant::engine {
namespace {

// Direct objects nested deeper than this are refused (real files nest a
// few levels; the limit keeps the copy's own recursion bounded).
constexpr int kMaxDepth = 64;

// Appends to a vector from code that runs between fz_try and fz_catch,
// where no C++ exception may pass: a failed allocation becomes a MuPDF
// error, raised once the C++ exception is over.
template <class T>
void push(fz_context* c, std::vector<T>& v, T x) {
  bool ok = true;
  try {
    v.push_back(x);
  } catch (...) {
    ok = false;
  }
  if (!ok) fz_throw(c, FZ_ERROR_MEMORY, "out of memory");
}

}  // namespace

ObjectCopier::Slot& ObjectCopier::slot(int num) {
  if (num >= static_cast<int>(slots_.size())) slots_.resize(static_cast<std::size_t>(num) + 1);
  return slots_[num];
}

int ObjectCopier::target_of(int num) const {
  if (num <= 0 || num >= static_cast<int>(slots_.size())) return 0;
  const Slot& s = slots_[num];
  return s.state == kDone || s.state == kPending ? s.target : 0;
}

void ObjectCopier::bind(int num, int target_num) {
  if (num <= 0) return;
  Slot& s = slot(num);
  s.target = target_num;
  s.state = kDone;
}

void ObjectCopier::block(int num) {
  if (num <= 0) return;
  Slot& s = slot(num);
  s.target = 0;
  s.state = kBlocked;
}

int ObjectCopier::reserve(fz_context* c, pdf_document* target, int num) {
  forget_unfinished();
  Slot& s = slot(num);
  if (s.state == kDone && s.target > 0) return s.target;
  s.target = pdf_create_object(c, target);
  s.state = kDone;
  return s.target;
}

// What a copy that failed half-way had mapped goes back to unmapped: the
// objects it made may be incomplete, and nothing refers to them.
void ObjectCopier::forget_unfinished() {
  for (int num : made_) {
    Slot& s = slots_[num];
    s.target = 0;
    s.state = kNone;
  }
  made_.clear();
  pending_.clear();
}

void ObjectCopier::mend_stream(fz_context* c, int num, pdf_obj* dict) {
  if (!source_->file) return;  // a document made in memory
  mend_stream_length(c, source_, num, dict, next_object_offset(c, num));
}

// The file offset of the object that follows source object `num` in the
// source's file; -1 when none or unknown.
std::int64_t ObjectCopier::next_object_offset(fz_context* c, int num) {
  if (!offsets_read_) {
    // One look at the cross-reference table, no object read.
    int len = pdf_xref_len(c, source_);
    bool ok = true;
    try {
      offsets_.reserve(static_cast<std::size_t>(len));
    } catch (...) {
      ok = false;
    }
    if (!ok) fz_throw(c, FZ_ERROR_MEMORY, "out of memory");
    for (int i = 1; i < len; ++i) {
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, source_, i);
      if (e->type == 'n' && e->ofs > 0) offsets_.push_back(e->ofs);
    }
    std::sort(offsets_.begin(), offsets_.end());
    offsets_read_ = true;
  }
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, source_, num);
  if (e->type != 'n' || e->ofs <= 0) return -1;
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), e->ofs);
  return it == offsets_.end() ? -1 : *it;
}

pdf_obj* ObjectCopier::copy(fz_context* c, pdf_document* target, pdf_obj* obj) {
  forget_unfinished();
  // Room for every object of the source, so that the copy itself need not
  // grow the map.
  int len = pdf_xref_len(c, source_);
  if (len > static_cast<int>(slots_.size())) {
    bool ok = true;
    try {
      slots_.resize(static_cast<std::size_t>(len));
    } catch (...) {
      ok = false;
    }
    if (!ok) fz_throw(c, FZ_ERROR_MEMORY, "out of memory");
  }
  pdf_obj* out = copy_value(c, target, obj, 0);
  fz_try(c) copy_pending(c, target);
  fz_catch(c) {
    pdf_drop_obj(c, out);
    fz_rethrow(c);
  }
  // Complete: what it mapped stays mapped.
  made_.clear();
  return out;
}

void ObjectCopier::copy_pending(fz_context* c, pdf_document* target) {
  while (!pending_.empty()) {
    int num = pending_.back();
    pending_.pop_back();
    Slot& s = slots_[num];
    if (s.state != kPending) continue;
    s.state = kDone;
    copy_object(c, target, num, s.target);
  }
}

// Fills target object `target_num` with a copy of source object `num`,
// its stream data included.
void ObjectCopier::copy_object(fz_context* c, pdf_document* target, int num, int target_num) {
  pdf_obj* val = nullptr;
  pdf_obj* out = nullptr;
  pdf_obj* ref = nullptr;
  fz_buffer* data = nullptr;
  fz_var(val);
  fz_var(out);
  fz_var(ref);
  fz_var(data);
  fz_try(c) {
    // Missing and unreadable objects read as null, as readers take them.
    ref = pdf_new_indirect(c, source_, num, 0);
    val = pdf_keep_obj(c, pdf_resolve_indirect(c, ref));
    bool is_stream = pdf_obj_num_is_stream(c, source_, num) && pdf_is_dict(c, val);
    if (is_stream) {
      mend_stream(c, num, val);
      int n = pdf_dict_len(c, val);
      out = pdf_new_dict(c, target, n);
      for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(c, val, i);
        if (pdf_name_eq(c, key, PDF_NAME(Length))) continue;
        pdf_dict_put_drop(c, out, key, copy_value(c, target, pdf_dict_get_val(c, val, i), 1));
      }
      pdf_update_object(c, target, target_num, out);
      data = pdf_load_raw_stream_number(c, source_, num);
      pdf_drop_obj(c, ref);
      ref = nullptr;
      ref = pdf_new_indirect(c, target, target_num, 0);
      pdf_update_stream(c, target, ref, data, 1);
    } else {
      out = val ? copy_value(c, target, val, 0) : nullptr;
      pdf_update_object(c, target, target_num, out ? out : PDF_NULL);
    }
  }
  fz_always(c) {
    fz_drop_buffer(c, data);
    pdf_drop_obj(c, ref);
    pdf_drop_obj(c, out);
    pdf_drop_obj(c, val);
  }
  fz_catch(c) fz_rethrow(c);
}

// A copy of a direct value; references become references to the target
// objects that stand for them.
pdf_obj* ObjectCopier::copy_value(fz_context* c, pdf_document* target, pdf_obj* obj, int depth) {
  if (!obj) return nullptr;
  if (pdf_is_indirect(c, obj)) {
    int num = pdf_to_num(c, obj);
    if (num <= 0 || num >= static_cast<int>(slots_.size())) return PDF_NULL;
    Slot& s = slots_[num];
    if (s.state == kBlocked) return PDF_NULL;
    if (s.state == kNone) {
      // Mapped before it is filled, so that references back to it (a
      // page's annotation naming the page) find it.
      s.target = pdf_create_object(c, target);
      s.state = kPending;
      push(c, made_, num);
      push(c, pending_, num);
    }
    return pdf_new_indirect(c, target, s.target, 0);
  }
  if (depth > kMaxDepth) fz_throw(c, FZ_ERROR_SYNTAX, "object nested too deeply");
  pdf_obj* out = nullptr;
  fz_var(out);
  if (pdf_is_dict(c, obj)) {
    int n = pdf_dict_len(c, obj);
    out = pdf_new_dict(c, target, n);
    fz_try(c) {
      for (int i = 0; i < n; ++i) {
        pdf_obj* v = copy_value(c, target, pdf_dict_get_val(c, obj, i), depth + 1);
        pdf_dict_put_drop(c, out, pdf_dict_get_key(c, obj, i), v ? v : PDF_NULL);
      }
    }
    fz_catch(c) {
      pdf_drop_obj(c, out);
      fz_rethrow(c);
    }
    return out;
  }
  if (pdf_is_array(c, obj)) {
    int n = pdf_array_len(c, obj);
    out = pdf_new_array(c, target, n);
    fz_try(c) {
      for (int i = 0; i < n; ++i) {
        pdf_obj* v = copy_value(c, target, pdf_array_get(c, obj, i), depth + 1);
        pdf_array_push_drop(c, out, v ? v : PDF_NULL);
      }
    }
    fz_catch(c) {
      pdf_drop_obj(c, out);
      fz_rethrow(c);
    }
    return out;
  }
  // Numbers, names, strings, booleans and null belong to no document.
  return pdf_keep_obj(c, obj);
}

}  // namespace brevant::engine
