// One object into the output: copied from the document's file as it
// stands, or printed, with its stream data copied as stored, decoded (a
// stream of an encrypted document with a crypt filter of its own) or
// compressed (deflate).
#pragma once
#include <cstdint>

#include "engine/writer_output.h"
#include "engine/writer_print.h"
#include "engine/writer_reader.h"

namespace brevant::engine {

class ObjectWriter {
 public:
  ObjectWriter(ObjectReader& reader, CountedOutput& out, const RefMap& refs, bool deflate)
      : reader_(reader), out_(out), refs_(refs), deflate_(deflate) {}

  // Object `num` as `out_num` `gen`: bytes [ofs of the object, copy_end)
  // of the file as they stand when copy_end > 0 (to the end of the data of
  // a stream when `copy_stream`), else printed.
  void write(int num, int out_num, int gen, std::int64_t copy_end, bool copy_stream);

 private:
  ObjectReader& reader_;
  CountedOutput& out_;
  const RefMap& refs_;
  bool deflate_;
};

}  // namespace brevant::engine
