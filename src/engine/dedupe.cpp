/*
 * Folds equal objects together with a union-find over object numbers, and supplies the digest and
 * the comparison it can run on. Search starts with each object as its own root; every round hashes
 * the current roots together with the roots of their references and links matches to the earlier
 * object. Links made in one round change the keys of the next, so run repeats until a round folds
 * nothing. digest_of and same_objects both print objects through a placeholder RefMap, so neither
 * sees where references lead; Search compares that part itself.
 */
#include "engine/dedupe.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/writer_print.h"

namespace brevant::engine {
namespace {

struct DigestHash {
  std::size_t operator()(const Digest& d) const {
    std::size_t h;
    // An MD5 digest is already evenly spread, so its leading bytes serve as the hash.
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

class Search {
 public:
  // Keeps references to both arguments, so they must outlive the Search.
  Search(const DuplicateSearch& s, const std::function<bool(int, int)>& same)
      : s_(s), same_(same), n_(static_cast<int>(s.takes_part.size())) {
    result_.into.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) result_.into[static_cast<std::size_t>(i)] = i;
  }

  DuplicateResult run() {
    for (;;) {
      ++result_.rounds;
      int folded = round();
      if (folded == 0) break;
      result_.folded += folded;
    }
    // Every object points at the end of its chain.
    for (int i = 0; i < n_; ++i) result_.into[static_cast<std::size_t>(i)] = find(i);
    // A member is not moved implicitly on return; the Search is spent afterwards.
    return std::move(result_);
  }

 private:
  int find(int num) {
    std::vector<int>& into = result_.into;
    int root = num;
    while (into[static_cast<std::size_t>(root)] != root) root = into[static_cast<std::size_t>(root)];
    // Points every link passed directly at the root. With 9 -> 5 -> 2, find(9) sets 9 to 2 and
    // stops at 5, which already points there.
    while (into[static_cast<std::size_t>(num)] != root) {
      int next = into[static_cast<std::size_t>(num)];
      into[static_cast<std::size_t>(num)] = root;
      num = next;
    }
    return root;
  }

  // The object's digest with the objects its references lead to now.
  Digest key_of(int num) {
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, s_.digest[static_cast<std::size_t>(num)].data(), 16);
    const std::vector<int>& edges = *s_.edges;
    for (std::uint32_t i = (*s_.begin)[static_cast<std::size_t>(num)];
         i < (*s_.end)[static_cast<std::size_t>(num)]; ++i) {
      // Hashing the root rather than the number written makes objects equal once their targets
      // have been folded. A 0 stays 0, as round starts at 1 and never folds it.
      std::int32_t t = find(edges[i]);
      fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(&t), sizeof t);
    }
    Digest d;
    fz_md5_final(&md5, d.data());
    return d;
  }

  bool same_references(int a, int b) {
    const std::vector<int>& edges = *s_.edges;
    std::uint32_t ia = (*s_.begin)[static_cast<std::size_t>(a)], ea = (*s_.end)[static_cast<std::size_t>(a)];
    std::uint32_t ib = (*s_.begin)[static_cast<std::size_t>(b)], eb = (*s_.end)[static_cast<std::size_t>(b)];
    if (ea - ia != eb - ib) return false;
    for (; ia < ea; ++ia, ++ib)
      if (find(edges[ia]) != find(edges[ib])) return false;
    return true;
  }

  // Takes roots in rising order, so links lead to lower numbers and cannot form a cycle. If 1
  // refers to 3, 2 to 4, and 3 equals 4, the first round folds 4 into 3, the second folds 2 into
  // 1, and the third ends the search.
  int round() {
    std::unordered_map<Digest, int, DigestHash> first;
    int folded = 0;
    for (int num = 1; num < n_; ++num) {
      if (!s_.takes_part[static_cast<std::size_t>(num)] || find(num) != num) continue;
      auto [it, fresh] = first.try_emplace(key_of(num), num);
      if (fresh) continue;
      int other = it->second;
      // The cheap comparison of references goes first, so the callback runs only for pairs that
      // agree on them.
      if (!same_references(other, num) || !same_(other, num)) continue;
      result_.into[static_cast<std::size_t>(num)] = other;
      ++folded;
    }
    return folded;
  }

  const DuplicateSearch& s_;
  const std::function<bool(int, int)>& same_;
  int n_;
  DuplicateResult result_;
};

}  // namespace

DuplicateResult find_duplicates(const DuplicateSearch& search, const std::function<bool(int, int)>& same) {
  return Search(search, same).run();
}

Digest digest_of(ObjectReader& reader, const HeldObject& h, bool with_data) {
  RefMap shape;
  shape.placeholders = true;
  std::string text;
  if (h.stream)
    print_stream_dict(text, h.obj.get(), shape, StreamKeys{});
  else
    print_object(text, h.obj.get(), shape);
  fz_md5 md5;
  fz_md5_init(&md5);
  fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (h.stream && with_data) {
    // Separates text from data, so that "ab" with data "c" does not feed the same bytes as "a"
    // with "bc".
    fz_md5_update(&md5, reinterpret_cast<const unsigned char*>("\1"), 1);
    StoredData d = reader.stored_data(h);
    if (d.found()) {
      unsigned char chunk[64 * 1024];
      for (std::int64_t at = d.ofs, left = d.len; left > 0;) {
        // Data of 150000 bytes is read as 65536, 65536 and 18928 when each read is filled; a short
        // read just leaves more for the next pass.
        std::size_t want = left < std::int64_t(sizeof chunk) ? std::size_t(left) : sizeof chunk;
        std::size_t got = reader.read_at(at, chunk, want);
        // Without this, a read that returns nothing would leave `left` unchanged and the loop
        // would never end.
        if (got == 0) throw EngineError("unexpected end of file while reading a stream");
        fz_md5_update(&md5, chunk, got);
        at += static_cast<std::int64_t>(got);
        left -= static_cast<std::int64_t>(got);
      }
    } else {
      BufferHandle data = reader.stream_bytes(h);
      fz_md5_update(&md5, data.get()->data, data.get()->len);
    }
  }
  Digest d;
  fz_md5_final(&md5, d.data());
  return d;
}

bool same_objects(ObjectReader& reader, int a, int b, bool with_data) {
  try {
    HeldObject x = reader.read(a), y = reader.read(b);
    RefMap shape;
    shape.placeholders = true;
    std::string tx, ty;
    if (x.stream != y.stream) return false;
    if (x.stream) {
      print_stream_dict(tx, x.obj.get(), shape, StreamKeys{});
      print_stream_dict(ty, y.obj.get(), shape, StreamKeys{});
    } else {
      print_object(tx, x.obj.get(), shape);
      print_object(ty, y.obj.get(), shape);
    }
    if (tx != ty) return false;
    if (!x.stream || !with_data) return true;
    BufferHandle bx = reader.stream_bytes(x), by = reader.stream_bytes(y);
    return bx.get()->len == by.get()->len &&
           (bx.get()->len == 0 || std::memcmp(bx.get()->data, by.get()->data, bx.get()->len) == 0);
  } catch (const EngineError&) {
    // An object that cannot be read counts as different, so it is left unfolded instead of ending
    // the search.
    return false;
  }
}

}  // namespace brevant::engine
