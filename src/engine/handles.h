// Move-only owners of MuPDF objects. Destruction never throws and never
// calls into MuPDF in a way that can longjmp (drop functions do not throw).
#pragma once
#include <utility>

#include "engine/context.h"

namespace brevant::engine {

// Owns one reference to a MuPDF object, or none when null. Drop is part of the type, so a handle
// is no larger than its pointer.
template <class T, void (*Drop)(fz_context*, T*)>
class Handle {
 public:
  Handle() = default;
  // Takes over the caller's reference without adding one.
  explicit Handle(T* p) : p_(p) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    // Without this test, a move onto itself would drop the object and leave the handle empty.
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }

  T* get() const { return p_; }
  // Drops nothing: the reference passes to the caller, who must drop it.
  T* release() { return std::exchange(p_, nullptr); }
  // Drops the old object before taking over `p`, so `p` must carry a reference of its own.
  void reset(T* p = nullptr) {
    if (p_) Drop(ctx(), p_);
    p_ = p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using ObjHandle = Handle<pdf_obj, pdf_drop_obj>;
using PdfDocHandle = Handle<pdf_document, pdf_drop_document>;
using StreamHandle = Handle<fz_stream, fz_drop_stream>;
using BufferHandle = Handle<fz_buffer, fz_drop_buffer>;
using FontHandle = Handle<fz_font, fz_drop_font>;
using GraftMapHandle = Handle<pdf_graft_map, pdf_drop_graft_map>;
using DeviceHandle = Handle<fz_device, fz_drop_device>;
using PixmapHandle = Handle<fz_pixmap, fz_drop_pixmap>;
using PageHandle = Handle<fz_page, fz_drop_page>;
using OutputHandle = Handle<fz_output, fz_drop_output>;

}  // namespace brevant::engine
