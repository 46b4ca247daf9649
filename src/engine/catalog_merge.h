// The parts of a source's catalog that an append carries into the target
// besides the pages: its form and its layers. For the engine's page
// appender only (engine/pages.cpp).
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/object_copier.h"
#include "engine/pages.h"

namespace brevant::engine {

// MuPDF objects an append holds until it is over (dropped with it, so that
// a MuPDF error, which skips the C++ frames it passes, leaks nothing).
class KeptObjects {
 public:
  KeptObjects() = default;
  KeptObjects(const KeptObjects&) = delete;
  KeptObjects& operator=(const KeptObjects&) = delete;
  ~KeptObjects();
  // Takes over a reference MuPDF handed out; returns it.
  pdf_obj* own(pdf_obj* o);
  // Keeps one more reference to `o`; returns it.
  pdf_obj* keep(pdf_obj* o);

 private:
  std::vector<pdf_obj*> objs_;
};

// The changes one append makes to objects the target had before it (its
// catalog, its form, its layer lists), so that they can be taken back when
// the append fails. For guarded code, except undo().
class CatalogUndo {
 public:
  CatalogUndo() = default;
  CatalogUndo(const CatalogUndo&) = delete;
  CatalogUndo& operator=(const CatalogUndo&) = delete;
  ~CatalogUndo() { clear(); }
  // Before `array` gets more items.
  void array_grows(fz_context* c, pdf_obj* array);
  // Before the entry `key` of `dict` is set.
  void entry_changes(fz_context* c, pdf_obj* dict, pdf_obj* key);
  // Puts back what was recorded, the latest change first. Never throws.
  void undo() noexcept;
  // Forgets what was recorded (the append went through).
  void clear() noexcept;

 private:
  struct Change {
    pdf_obj* container = nullptr;  // kept
    pdf_obj* key = nullptr;        // kept; null for an array
    pdf_obj* old = nullptr;        // kept; null when absent
    int length = 0;                // an array's length before
  };
  // Room for one more change, made before anything is kept for it.
  void room();
  std::vector<Change> changes_;
};

// Everything the merge of one source's form into the target's needs. Runs
// inside guarded(); the C++ state lives here.
class FormMerger {
 public:
  FormMerger(pdf_document* dst, pdf_document* src, ObjectCopier& copier, AppendState& state,
             KeptObjects& kept, CatalogUndo& undo)
      : dst_(dst), src_(src), copier_(copier), state_(state), kept_(kept), undo_(undo) {}
  // Copies the source's fields into the target's form (see append_all_pages).
  void run(fz_context* c);
  // The append went through: the names the source's fields took are taken.
  void commit_names();

 private:
  void read_target_names(fz_context* c, pdf_obj* fields);
  void roots_of(fz_context* c, pdf_obj* field, std::vector<std::string>& out, int depth);
  std::string unique_name(const std::string& base);
  void merge_resources(fz_context* c, pdf_obj* src_form, pdf_obj* dst_form);
  void rename_fonts(fz_context* c, pdf_obj* field, int depth);
  pdf_obj* rewritten_da(fz_context* c, pdf_obj* da);

  pdf_document* dst_;
  pdf_document* src_;
  ObjectCopier& copier_;
  AppendState& state_;
  KeptObjects& kept_;
  CatalogUndo& undo_;
  std::vector<std::string> new_names_;              // names this source takes
  std::unordered_set<std::string> source_names_;    // names its fields have
  std::unordered_map<std::string, std::string> renamed_;  // old, new
  std::unordered_map<std::string, int> next_suffix_;      // base, next to try
  std::vector<std::string> roots_;                  // scratch
  std::unordered_set<int> seen_;                    // scratch
  std::vector<std::pair<std::string, std::string>> font_renames_;  // old, new
  std::string text_;                                // scratch
};

// Copies the source's layers into the target's (see append_all_pages).
// Runs inside guarded().
void merge_layers(fz_context* c, pdf_document* dst, pdf_document* src, ObjectCopier& copier,
                  const char* label, KeptObjects& kept, CatalogUndo& undo);

}  // namespace brevant::engine
