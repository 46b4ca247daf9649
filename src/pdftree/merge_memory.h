// Where the steps that build a document page by page (the merge, the
// resize) may keep it while it grows.
#pragma once
#include <cstdint>
#include <string>

namespace brevant {

// Source bytes added between two saves into the scratch file.
constexpr std::int64_t kMergeScratchEvery = std::int64_t(64) << 20;

// With a folder set, the merge keeps what it has copied so far in a scratch
// file there (nameless, see engine/scratch_file.h) each time `every` bytes
// of source files were added, instead of holding every copied stream in
// memory; the result is the same document. The resize keeps the documents
// it builds there in the same way. An empty folder: memory only.
struct ScratchPlan {
  std::string folder;
  std::int64_t every = kMergeScratchEvery;
};

}  // namespace brevant
