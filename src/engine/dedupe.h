// The search for duplicate objects of the "cleanup" and "compress" saves.
//
// It works on what the writer's first pass keeps of each object: a digest
// of its text with every reference left out (and, for a stream, of its
// data) and the list of objects it refers to. Objects with the same digest
// whose references lead to the same objects are folded into the first of
// them; objects that differed only by references to folded objects become
// equal in the next round, and the rounds go on until nothing more folds.
// Each fold is confirmed by `same` before it is made, so two digests that
// happen to agree fold nothing. Pages, page-tree nodes and layers never
// take part (see writer_plan.cpp). Memory: the digests, the references and
// a table of one round's digests, never the objects.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/writer_reader.h"

namespace brevant::engine {

using Digest = std::array<unsigned char, 16>;

struct DuplicateSearch {
  // Per object number: whether it may be folded, and its digest.
  std::vector<unsigned char> takes_part;
  std::vector<Digest> digest;
  // Its references (0 for one that leads nowhere), as edges[begin[n]] up
  // to edges[end[n]].
  const std::vector<int>* edges = nullptr;
  const std::vector<std::uint32_t>* begin = nullptr;
  const std::vector<std::uint32_t>* end = nullptr;
};

struct DuplicateResult {
  std::vector<int> into;  // per object: the object it was folded into, or itself
  int folded = 0;         // objects folded into another
  int rounds = 0;         // rounds made, the last one folding nothing
};

// `same(a, b)`: true when objects a and b are equal apart from where their
// references lead.
DuplicateResult find_duplicates(const DuplicateSearch& search, const std::function<bool(int, int)>& same);

// The digest of the text of `h` with its references left out (and of its
// stream data with `with_data`). Throws EngineError when the data cannot
// be read.
Digest digest_of(ObjectReader& reader, const HeldObject& h, bool with_data);

// True when objects `a` and `b` read the same apart from where their
// references lead (and, `with_data`, hold the same stream data); false
// when either cannot be read.
bool same_objects(ObjectReader& reader, int a, int b, bool with_data);

}  // namespace brevant::engine
