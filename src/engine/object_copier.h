// Copying objects of one document into another, each source object once.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/context.h"

namespace brevant::engine {

// Deep copies of objects of `source` for a target document, with a map
// from source to target object numbers: an object reached again (a font
// many pages share, an annotation that a form field lists) becomes a
// reference to the one copy made first.
//
// The map holds numbers only, and the target is named at every call: the
// copier serves a target document that is saved into a scratch file and
// opened again from there in between, as long as that keeps the target's
// object numbers (saves without renumbering do).
//
// Every reference a copy holds is an indirect object of its own, so no
// reference object is shared by more uses than its reference count can
// tell (a page with tens of thousands of annotations naming it).
//
// The member functions taking a context call MuPDF and must run inside
// guarded(); their C++ state lives in this object, so a MuPDF error leaves
// nothing behind but objects of the target that nothing refers to.
class ObjectCopier {
 public:
  explicit ObjectCopier(pdf_document* source) : source_(source) {}
  ObjectCopier(const ObjectCopier&) = delete;
  ObjectCopier& operator=(const ObjectCopier&) = delete;

  // An owned copy of `obj`, a value in the source, for `target`.
  // References to objects not copied yet make new target objects, filled
  // before the call returns; a reference to a missing or unreadable object
  // copies as null, like its value. Stream data is copied still encoded,
  // each stream read up to where it really ends (see stream_extent.h).
  pdf_obj* copy(fz_context* c, pdf_document* target, pdf_obj* obj);

  // The target object for source object `num`, made empty when there is
  // none yet: the caller fills it. A copy already made stays where it is,
  // so whatever refers to it now refers to what the caller puts there.
  int reserve(fz_context* c, pdf_document* target, int num);
  // Source object `num` is copied as target object `target_num` (which
  // the caller fills).
  void bind(int num, int target_num);
  // References to source object `num` copy as null.
  void block(int num);
  // The target number of source object `num`; 0 when it has none.
  int target_of(int num) const;
  // Makes the /Length of source stream object `num` (its dictionary
  // `dict`) say where its data really ends in the source's file (see
  // stream_extent.h). For guarded code.
  void mend_stream(fz_context* c, int num, pdf_obj* dict);

 private:
  enum State : unsigned char { kNone, kPending, kDone, kBlocked };
  struct Slot {
    int target = 0;
    State state = kNone;
  };
  Slot& slot(int num);
  pdf_obj* copy_value(fz_context* c, pdf_document* target, pdf_obj* obj, int depth);
  void copy_pending(fz_context* c, pdf_document* target);
  void copy_object(fz_context* c, pdf_document* target, int num, int target_num);
  void forget_unfinished();
  std::int64_t next_object_offset(fz_context* c, int num);

  pdf_document* source_;
  std::vector<Slot> slots_;
  std::vector<int> pending_;  // source numbers whose target is still empty
  std::vector<int> made_;     // numbers mapped during the current copy()
  // File offsets of the source's objects, sorted (read when first needed).
  std::vector<std::int64_t> offsets_;
  bool offsets_read_ = false;
};

}  // namespace brevant::engine
