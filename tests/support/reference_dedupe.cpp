#include "support/reference_dedupe.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/context.h"
#include "engine/handles.h"

namespace brevant::test {
namespace {

using namespace brevant::engine;

enum class Kind : unsigned char { skip, plain, stream };

// The real generation number of object `num` (entries inside an object
// stream keep their index in the `gen` field and have generation 0).
int generation_of(fz_context* c, pdf_document* doc, int num) {
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
  return e->type == 'n' ? e->gen : 0;
}

// Replaces, inside the direct parts of `obj`, every reference to an object
// that `remap` sends elsewhere. Does not follow references. Runs inside the
// guard: only raw pointers and integers.
void rewrite_refs(fz_context* c, pdf_document* doc, pdf_obj* obj, const int* remap, int len) {
  if (!obj || pdf_is_indirect(c, obj)) return;
  if (pdf_is_dict(c, obj)) {
    int n = pdf_dict_len(c, obj);
    for (int i = 0; i < n; ++i) {
      pdf_obj* val = pdf_dict_get_val(c, obj, i);
      if (pdf_is_indirect(c, val)) {
        int num = pdf_to_num(c, val);
        if (num > 0 && num < len && remap[num] > 0) {
          int to = remap[num];
          pdf_dict_put_drop(c, obj, pdf_dict_get_key(c, obj, i),
                            pdf_new_indirect(c, doc, to, generation_of(c, doc, to)));
        }
      } else {
        rewrite_refs(c, doc, val, remap, len);
      }
    }
  } else if (pdf_is_array(c, obj)) {
    int n = pdf_array_len(c, obj);
    for (int i = 0; i < n; ++i) {
      pdf_obj* val = pdf_array_get(c, obj, i);
      if (pdf_is_indirect(c, val)) {
        int num = pdf_to_num(c, val);
        if (num > 0 && num < len && remap[num] > 0) {
          int to = remap[num];
          pdf_array_put_drop(c, obj, i, pdf_new_indirect(c, doc, to, generation_of(c, doc, to)));
        }
      } else {
        rewrite_refs(c, doc, val, remap, len);
      }
    }
  }
}

// Loads object `num` (a kept reference) or returns null for entries that are
// free or cannot be read; those take no part in the merge.
pdf_obj* load_entry(fz_context* c, pdf_document* doc, int num) {
  pdf_obj* obj = nullptr;
  try {
    guarded([&] {
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
      if (e->type != 'n' && e->type != 'o') return;
      obj = pdf_load_object(c, doc, num);
    });
  } catch (const EngineError&) {
    return nullptr;
  }
  return obj;
}

class Deduper {
 public:
  Deduper(pdf_document* doc, bool include_streams)
      : c_(ctx()), doc_(doc), include_streams_(include_streams) {
    len_ = guarded_value([&] { return pdf_xref_len(c_, doc_); });
    dead_.assign(len_, 0);
    stream_hash_.assign(len_, 0);
    stream_hashed_.assign(len_, 0);
    print_buf_.resize(4096);
  }

  ReferenceDedupe run() {
    ReferenceDedupe result;
    for (;;) {
      ++result.passes;
      int merged = find_duplicates();
      if (merged == 0) break;
      result.merged += merged;
      rewrite_all();
    }
    return result;
  }

 private:
  // One pass: every live, mergeable object is keyed by its compact text;
  // an object whose key was seen before is sent to the first one.
  int find_duplicates() {
    remap_.assign(len_, 0);
    std::unordered_map<std::string, int> first;
    first.reserve(static_cast<std::size_t>(len_));
    int merged = 0;
    std::string key;
    for (int num = 1; num < len_; ++num) {
      if (dead_[num]) continue;
      ObjHandle obj(load_entry(c_, doc_, num));
      if (!obj) continue;
      Kind kind = describe(obj.get(), num, key);
      if (kind == Kind::skip) continue;
      auto [it, fresh] = first.try_emplace(key, num);
      if (fresh) continue;
      int other = it->second;
      if (kind == Kind::stream && !same_stream_bytes(other, num)) continue;
      remap_[num] = other;
      dead_[num] = 1;
      ++merged;
    }
    return merged;
  }

  // Fills `key` with the object's compact text (plus the hash of its raw
  // bytes for a stream) and tells whether and how it takes part.
  Kind describe(pdf_obj* obj, int num, std::string& key) {
    int is_stream = 0;
    int excluded = 0;
    std::size_t n = 0;
    char* text = nullptr;
    char* own = print_buf_.data();
    std::size_t cap = print_buf_.size();
    try {
      guarded([&] {
        if (pdf_is_dict(c_, obj)) {
          pdf_obj* type = pdf_dict_get(c_, obj, PDF_NAME(Type));
          if (pdf_name_eq(c_, type, PDF_NAME(Page)) || pdf_name_eq(c_, type, PDF_NAME(Pages)) ||
              pdf_name_eq(c_, type, PDF_NAME(ObjStm)) || pdf_name_eq(c_, type, PDF_NAME(XRef))) {
            excluded = 1;
            return;
          }
        }
        is_stream = pdf_obj_num_is_stream(c_, doc_, num);
        if (is_stream && !include_streams_) {
          excluded = 1;
          return;
        }
        text = pdf_sprint_obj(c_, own, cap, &n, obj, 1, 1);
      });
    } catch (const EngineError&) {
      return Kind::skip;
    }
    if (excluded) return Kind::skip;
    key.assign(text, n);
    if (text != own) fz_free(c_, text);
    if (!is_stream) {
      key.push_back('\0');
      return Kind::plain;
    }
    if (!stream_hashed_[num]) {
      try {
        stream_hash_[num] = hash_raw_stream(num);
      } catch (const EngineError&) {
        return Kind::skip;
      }
      stream_hashed_[num] = 1;
    }
    std::uint64_t h = stream_hash_[num];
    key.push_back('\1');
    key.append(reinterpret_cast<const char*>(&h), sizeof h);
    return Kind::stream;
  }

  BufferHandle raw_stream(int num) {
    fz_buffer* buf = nullptr;
    guarded([&] { buf = pdf_load_raw_stream_number(c_, doc_, num); });
    return BufferHandle(buf);
  }

  std::uint64_t hash_raw_stream(int num) {
    BufferHandle buf = raw_stream(num);
    unsigned char* data = nullptr;
    std::size_t n = guarded_value([&] { return fz_buffer_storage(c_, buf.get(), &data); });
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data), n));
  }

  bool same_stream_bytes(int a, int b) {
    try {
      BufferHandle x = raw_stream(a);
      BufferHandle y = raw_stream(b);
      unsigned char* dx = nullptr;
      unsigned char* dy = nullptr;
      std::size_t nx = guarded_value([&] { return fz_buffer_storage(c_, x.get(), &dx); });
      std::size_t ny = guarded_value([&] { return fz_buffer_storage(c_, y.get(), &dy); });
      return nx == ny && (nx == 0 || std::memcmp(dx, dy, nx) == 0);
    } catch (const EngineError&) {
      return false;
    }
  }

  // Moves every reference to a merged object over to the object it was
  // merged into, in all live objects and in the trailer.
  void rewrite_all() {
    const int* remap = remap_.data();
    int len = len_;
    for (int num = 1; num < len_; ++num) {
      if (dead_[num]) continue;
      ObjHandle obj(load_entry(c_, doc_, num));
      if (!obj) continue;
      pdf_obj* o = obj.get();
      guarded([&] { rewrite_refs(c_, doc_, o, remap, len); });
    }
    guarded([&] { rewrite_refs(c_, doc_, pdf_trailer(c_, doc_), remap, len); });
  }

  fz_context* c_;
  pdf_document* doc_;
  bool include_streams_;
  int len_ = 0;
  std::vector<unsigned char> dead_;
  std::vector<int> remap_;
  std::vector<std::uint64_t> stream_hash_;
  std::vector<unsigned char> stream_hashed_;
  std::vector<char> print_buf_;
};

}  // namespace

ReferenceDedupe fold_duplicates_in_memory(pdf_document* doc, bool include_streams) {
  return Deduper(doc, include_streams).run();
}

}  // namespace brevant::test
