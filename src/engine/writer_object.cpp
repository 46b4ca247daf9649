#include "engine/writer_object.h"

#include <string>

#include "engine/context.h"
#include "engine/handles.h"
#include "engine/writer_plan.h"

namespace brevant::engine {
namespace {

bool has_crypt_filter(pdf_obj* dict) {
  fz_context* c = ctx();
  return guarded_value([&] {
    pdf_obj* f = pdf_dict_get(c, dict, PDF_NAME(Filter));
    if (pdf_name_eq(c, f, PDF_NAME(Crypt))) return true;
    for (int i = 0; i < pdf_array_len(c, f); ++i)
      if (pdf_name_eq(c, pdf_array_get(c, f, i), PDF_NAME(Crypt))) return true;
    return false;
  });
}

BufferHandle deflated(const BufferHandle& data) {
  fz_context* c = ctx();
  fz_buffer* in = data.get();
  fz_buffer* out = nullptr;
  guarded([&] {
    std::size_t n = 0;
    unsigned char* p = fz_new_deflated_data(c, &n, in->data, in->len, FZ_DEFLATE_DEFAULT);
    out = fz_new_buffer_from_data(c, p, n);
  });
  return BufferHandle(out);
}

}  // namespace

void ObjectWriter::write(int num, int out_num, int gen, std::int64_t copy_end, bool copy_stream) {
  if (copy_end > 0) {
    std::int64_t ofs = reader_.file_order(num);
    out_.copy(reader_.file(), reader_.fd(), ofs, copy_end - ofs);
    out_.put(copy_stream ? "\nendstream\nendobj\n" : "\n");
    return;
  }
  HeldObject h = reader_.read(num);
  std::string text = std::to_string(out_num) + " " + std::to_string(gen) + " obj\n";
  if (!h.stream) {
    print_object(text, h.obj.get(), refs_);
    text += "\nendobj\n";
    out_.put(text);
    return;
  }
  StreamKeys keys;
  BufferHandle data;
  StoredData stored;
  pdf_obj* dict = h.obj.get();
  if (reader_.decrypts() && has_crypt_filter(dict)) {
    // Its own crypt filter would need the /Encrypt that is not written.
    data = reader_.decoded_bytes(h);
    keys.drop_filters = true;
  } else if (!(deflate_ && will_deflate(dict))) {
    stored = reader_.stored_data(h);
    if (!stored.found()) data = reader_.stream_bytes(h);
  } else {
    data = reader_.stream_bytes(h);
  }
  if (data && deflate_ && (keys.drop_filters || will_deflate(dict))) {
    data = deflated(data);
    keys.deflated = true;
  }
  keys.length = stored.found() ? stored.len : static_cast<std::int64_t>(data.get()->len);
  print_stream_dict(text, dict, refs_, keys);
  text += "\nstream\n";
  out_.put(text);
  if (stored.found())
    out_.copy(reader_.file(), reader_.fd(), stored.ofs, stored.len);
  else
    out_.put(data.get()->data, data.get()->len);
  out_.put("\nendstream\nendobj\n");
}

}  // namespace brevant::engine
