#include "engine/writer_plan.h"

#include <algorithm>
#include <string>

#include "engine/dedupe.h"

namespace brevant::engine {
namespace {

constexpr int kMaxDepth = 1000;

// What the pass learns of one object besides its references: whether the
// duplicate search may fold it. Objects that the document tells apart by
// which object they are, not by what they hold, never fold: pages and
// page-tree nodes, and layers (optional content groups: which are shown is
// kept by object, two files' layers of one name stay two layers).
enum Kind : unsigned char { kPlain, kStream, kOwnIdentity };

class Planner {
 public:
  Planner(ObjectReader& reader, const WriteOptions& o)
      : reader_(reader), o_(o), c_(ctx()) {
    int n = reader.xref_len();
    p_.len = n;
    std::size_t size = static_cast<std::size_t>(n) + 1;
    p_.readable.assign(size, 0);
    p_.reachable.assign(size, 0);
    p_.target.assign(size, 0);
    p_.copy_end.assign(size, 0);
    p_.copy_stream.assign(size, 0);
    p_.edge_begin.assign(size, 0);
    p_.edge_end.assign(size, 0);
    kind_.assign(size, kPlain);
    if (o.garbage >= 3) digest_.resize(size);
    pdf_document* doc = reader.doc();
    if (reader.decrypts())
      encrypt_num_ = guarded_value([&] { return pdf_to_num(c_, pdf_dict_get(c_, pdf_trailer(c_, doc), PDF_NAME(Encrypt))); });
  }

  WritePlan run(pdf_obj* trailer) {
    scan_all();
    if (o_.garbage == 0) {
      p_.reachable = p_.readable;
    } else {
      mark(trailer);
    }
    if (o_.garbage >= 3) fold(trailer);
    number();
    return std::move(p_);
  }

 private:
  void scan_all() {
    std::vector<std::pair<std::int64_t, int>> order;
    order.reserve(static_cast<std::size_t>(p_.len));
    for (int num = 1; num < p_.len; ++num)
      if (reader_.in_use(num)) order.emplace_back(reader_.file_order(num), num);
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) scan(entry.second);
  }

  // Reads object `num` once: whether it is written at all, the objects it
  // refers to, whether it can be copied as it stands in the file, and its
  // digest for the duplicate search.
  void scan(int num) {
    HeldObject h;
    try {
      h = reader_.read(num);
    } catch (const EngineError&) {
      return;  // unreadable: not written, references to it become null
    }
    pdf_obj* obj = h.obj.get();
    if (num == encrypt_num_ || guarded_value([&] { return pdf_is_null(c_, obj) || structural(obj); })) return;
    std::size_t at = static_cast<std::size_t>(num);
    p_.edge_begin[at] = static_cast<std::uint32_t>(p_.edges.size());
    try {
      collect(obj, h.stream, 0, p_.edges);
    } catch (const ValueError&) {
      p_.edges.resize(p_.edge_begin[at]);
      return;  // nested beyond belief: not written
    }
    p_.edge_end[at] = static_cast<std::uint32_t>(p_.edges.size());
    p_.readable[at] = 1;
    kind_[at] = h.stream ? kStream : own_identity(obj) ? kOwnIdentity : kPlain;
    if (o_.garbage < 2) {
      p_.copy_end[at] = copy_end(h);
      p_.copy_stream[at] = h.stream;
    }
    if (o_.garbage >= 3 && takes_part(num)) {
      try {
        digest_[at] = digest_of(reader_, h, o_.garbage >= 4);
      } catch (const EngineError&) {
        kind_[at] = kOwnIdentity;  // its data cannot be read back: it stays apart
      }
    }
  }

  bool structural(pdf_obj* obj) {
    if (!pdf_is_dict(c_, obj)) return false;
    pdf_obj* type = pdf_dict_get(c_, obj, PDF_NAME(Type));
    return pdf_name_eq(c_, type, PDF_NAME(ObjStm)) || pdf_name_eq(c_, type, PDF_NAME(XRef));
  }

  bool own_identity(pdf_obj* obj) {
    return guarded_value([&] {
      if (!pdf_is_dict(c_, obj)) return false;
      pdf_obj* type = pdf_dict_get(c_, obj, PDF_NAME(Type));
      return pdf_name_eq(c_, type, PDF_NAME(Page)) != 0 || pdf_name_eq(c_, type, PDF_NAME(Pages)) != 0 ||
             pdf_name_eq(c_, type, PDF_NAME(OCG)) != 0;
    });
  }

  bool takes_part(int num) const {
    Kind k = kind_[static_cast<std::size_t>(num)];
    return k == kPlain || (k == kStream && o_.garbage >= 4);
  }

  // The references in the direct parts of `obj`, in the order the printer
  // meets them. A stream's /Length is written inline and is not followed.
  void collect(pdf_obj* obj, bool stream_dict, int depth, std::vector<int>& edges) {
    if (depth > kMaxDepth) throw ValueError("an object is nested too deeply to be written");
    if (pdf_is_indirect(c_, obj)) {
      int t = pdf_to_num(c_, obj);
      edges.push_back(t > 0 && t < p_.len ? t : 0);
    } else if (pdf_is_dict(c_, obj)) {
      int n = pdf_dict_len(c_, obj);
      for (int i = 0; i < n; ++i) {
        if (stream_dict && pdf_name_eq(c_, pdf_dict_get_key(c_, obj, i), PDF_NAME(Length))) continue;
        collect(pdf_dict_get_val(c_, obj, i), false, depth + 1, edges);
      }
    } else if (pdf_is_array(c_, obj)) {
      int n = pdf_array_len(c_, obj);
      for (int i = 0; i < n; ++i) collect(pdf_array_get(c_, obj, i), false, depth + 1, edges);
    }
  }

  // Where the bytes end that are copied as they stand in the file (for a
  // stream: the end of its data), or 0 when it is printed.
  std::int64_t copy_end(const HeldObject& h) {
    if (!h.from_file) return 0;
    if (o_.garbage >= 1) {
      std::size_t at = static_cast<std::size_t>(h.num);
      for (std::uint32_t i = p_.edge_begin[at]; i < p_.edge_end[at]; ++i)
        if (p_.edges[i] == 0) return 0;  // becomes null
    }
    if (!h.stream) return h.end;
    if (o_.deflate && will_deflate(h.obj.get())) return 0;
    pdf_obj* length = h.obj.get();
    bool direct = guarded_value([&] { return !pdf_is_indirect(c_, pdf_dict_get(c_, length, PDF_NAME(Length))); });
    if (!direct) return 0;  // the /Length object may not be written
    StoredData d = reader_.stored_data(h);
    return d.found() ? d.ofs + d.len : 0;
  }

  void mark(pdf_obj* trailer) {
    std::vector<int> from;
    collect(trailer, false, 0, from);
    std::fill(p_.reachable.begin(), p_.reachable.end(), 0);
    std::vector<int> stack;
    auto reach = [&](int t) {
      if (!p_.into.empty()) t = p_.into[static_cast<std::size_t>(t)];
      if (t > 0 && p_.readable[static_cast<std::size_t>(t)] && !p_.reachable[static_cast<std::size_t>(t)]) {
        p_.reachable[static_cast<std::size_t>(t)] = 1;
        stack.push_back(t);
      }
    };
    for (int t : from) reach(t);
    while (!stack.empty()) {
      int num = stack.back();
      stack.pop_back();
      std::size_t at = static_cast<std::size_t>(num);
      for (std::uint32_t i = p_.edge_begin[at]; i < p_.edge_end[at]; ++i) {
        int t = p_.edges[i];
        if (t > 0 && !p_.readable[static_cast<std::size_t>(t)]) p_.copy_end[at] = 0;  // becomes null
        reach(t);
      }
    }
  }

  void fold(pdf_obj* trailer) {
    DuplicateSearch s;
    s.takes_part.assign(p_.readable.size(), 0);
    for (int num = 1; num < p_.len; ++num)
      s.takes_part[static_cast<std::size_t>(num)] = p_.reachable[static_cast<std::size_t>(num)] && takes_part(num);
    s.digest = std::move(digest_);
    s.edges = &p_.edges;
    s.begin = &p_.edge_begin;
    s.end = &p_.edge_end;
    bool with_data = o_.garbage >= 4;
    DuplicateResult r = find_duplicates(s, [&](int a, int b) { return same_objects(reader_, a, b, with_data); });
    p_.folded = r.folded;
    if (r.folded == 0) return;
    p_.into = std::move(r.into);
    mark(trailer);  // what the folded copies alone led to is not written
  }

  void number() {
    int count = 1;
    for (int num = 1; num < p_.len; ++num) {
      std::size_t at = static_cast<std::size_t>(num);
      if (!p_.reachable[at] || p_.folded_away(num)) continue;
      p_.target[at] = o_.garbage >= 2 ? count++ : num;
    }
    for (int num = 1; num < p_.len; ++num)
      if (p_.folded_away(num)) p_.target[static_cast<std::size_t>(num)] = p_.target[static_cast<std::size_t>(p_.into[static_cast<std::size_t>(num)])];
    p_.size = o_.garbage >= 2 ? count : std::max(p_.len, 1);
  }

  ObjectReader& reader_;
  WriteOptions o_;
  fz_context* c_;
  WritePlan p_;
  std::vector<Kind> kind_;
  std::vector<Digest> digest_;
  int encrypt_num_ = -1;
};

}  // namespace

bool will_deflate(pdf_obj* dict) {
  fz_context* c = ctx();
  return guarded_value([&] {
    if (pdf_dict_get(c, dict, PDF_NAME(Filter))) return false;
    // XML metadata stays readable as text.
    return !(pdf_name_eq(c, pdf_dict_get(c, dict, PDF_NAME(Type)), PDF_NAME(Metadata)) &&
             pdf_name_eq(c, pdf_dict_get(c, dict, PDF_NAME(Subtype)), PDF_NAME(XML)));
  });
}

WritePlan make_plan(ObjectReader& reader, const WriteOptions& options, pdf_obj* trailer) {
  return Planner(reader, options).run(trailer);
}

}  // namespace brevant::engine
