// Appending the pages of one document to another.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/document.h"

namespace brevant::engine {

// What the appends into one target document carry from one call to the
// next: the names its form fields take. One per target; it outlives the
// target's keeping in a scratch file.
class AppendState {
 public:
  AppendState() = default;

 private:
  friend class FormMerger;
  // Top-level field names of the target (read from it at the first append
  // of a form).
  std::unordered_set<std::string> field_names_;
  bool names_read_ = false;
  // The suffix to try first for a name that is taken (so that the n-th
  // copy of one form finds its name at once).
  std::unordered_map<std::string, int> next_suffix_;
};

// Appends every page of `src` at the end of `dst`, in order, with the pages'
// annotations and links, and with what the pages need of the document:
//  - Links to pages of `src` point at the copies; a link whose target is
//    not among the copied pages is dropped; URI, Named, GoToR, Launch and
//    SetOCGState (layer switching) actions stay as they are. Popups come
//    along with their parent annotations.
//  - Form fields: `dst` gets one form (/AcroForm) holding the fields of
//    every source, each field with its whole /Parent-/Kids chain, its
//    value, flags, appearances and actions; the default resources are
//    merged (a font name already taken by another font is renamed, and
//    the default appearances that use it with it), the form's default
//    appearance goes down to the source's fields, and the form needs
//    appearances when any source said so. A top-level field whose name
//    (and so every name below it) is already taken in `dst`, by an earlier
//    source or an earlier copy of the same file, is renamed "<name>_2"
//    (or _3 ...), so that filling one never fills the other.
//  - Layers (optional content): every layer of `src` comes along as a
//    layer of its own, in its default state (hidden stays hidden), with
//    its radio-button groups, locks and automatic states; the layer panel
//    lists the layers of each source under one entry titled `label`
//    (the base name of src's path when empty).
//
// Throws EngineError when `src` needs a user password (its pages cannot be
// read) or when the engine fails; `dst` then holds exactly the pages, form
// and layers it held before the call.
void append_all_pages(Document& dst, const Document& src, AppendState& state,
                      const std::string& label = {});

// The same with a state of its own (the field names are read from `dst`).
void append_all_pages(Document& dst, const Document& src);

}  // namespace brevant::engine
