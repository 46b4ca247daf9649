// Appending the pages of one document to another.
#pragma once
#include "engine/document.h"

namespace brevant::engine {

// Appends every page of `src` at the end of `dst`, in order, with the pages'
// annotations and links. Links to pages of `src` point at the copies; a
// link whose target is not among the copied pages is dropped; URI, Named,
// GoToR and Launch actions stay as they are. Popups come along with their
// parent annotations.
//
// Throws EngineError when `src` needs a user password (its pages cannot be
// read) or when the engine fails; `dst` then holds exactly the pages it
// held before the call.
void append_all_pages(Document& dst, const Document& src);

}  // namespace brevant::engine
