#include "engine/writer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/handles.h"
#include "engine/writer_object.h"
#include "engine/writer_output.h"
#include "engine/writer_plan.h"
#include "engine/writer_print.h"
#include "engine/writer_reader.h"
#include "engine/writer_xref.h"

namespace brevant::engine {
namespace {

// The one check of every write: what cannot be written is refused here,
// before anything is.
void refuse_unwritable(pdf_document* doc, bool update) {
  fz_context* c = ctx();
  if (guarded_value([&] { return pdf_needs_password(c, doc) != 0; }))
    throw EngineError("cannot write a document that is locked by a password");
  if (update && guarded_value([&] { return doc->crypt != nullptr; }))
    throw EngineError("cannot append an update to an encrypted document");
}

// What a write keeps of the document's trailer: /Root and /Info (where
// the marking starts), and whether it has an /ID of two strings.
struct KeptKeys {
  ObjHandle marks;
  bool has_id = false;
};

KeptKeys kept_keys(pdf_document* doc) {
  KeptKeys k;
  fz_context* c = ctx();
  pdf_obj* marks = nullptr;
  guarded([&] { marks = pdf_new_dict(c, doc, 2); });
  k.marks.reset(marks);
  guarded([&] {
    pdf_obj* t = pdf_trailer(c, doc);
    pdf_obj* root = pdf_dict_get(c, t, PDF_NAME(Root));
    pdf_obj* info = pdf_dict_get(c, t, PDF_NAME(Info));
    if (root) pdf_dict_put(c, marks, PDF_NAME(Root), root);
    if (info) pdf_dict_put(c, marks, PDF_NAME(Info), info);
    pdf_obj* id = pdf_dict_get(c, t, PDF_NAME(ID));
    k.has_id = pdf_is_array(c, id) && pdf_array_len(c, id) == 2 && pdf_is_string(c, pdf_array_get(c, id, 0)) &&
               pdf_is_string(c, pdf_array_get(c, id, 1));
  });
  return k;
}

// The trailer's entries as printed through `refs`; the /ID the document's
// own, or twice the digest of what `out` hashed, or none.
TrailerKeys trailer_keys(pdf_document* doc, const RefMap& refs, bool has_id, CountedOutput& out) {
  TrailerKeys keys;
  fz_context* c = ctx();
  pdf_obj *root = nullptr, *info = nullptr, *id = nullptr;
  guarded([&] {
    pdf_obj* t = pdf_trailer(c, doc);
    root = pdf_dict_get(c, t, PDF_NAME(Root));
    info = pdf_dict_get(c, t, PDF_NAME(Info));
    id = pdf_dict_get(c, t, PDF_NAME(ID));
  });
  if (root) print_object(keys.root, root, refs);
  if (info) print_object(keys.info, info, refs);
  if (keys.root == "null") keys.root.clear();
  if (keys.info == "null") keys.info.clear();
  if (has_id) {
    print_object(keys.id, id, refs);
  } else if (out.hashing()) {
    unsigned char d[16];
    out.digest(d);
    static const char hex[] = "0123456789abcdef";
    std::string h;
    for (unsigned char b : d) {
      h += hex[b >> 4];
      h += hex[b & 15];
    }
    keys.id = "[<" + h + "><" + h + ">]";
  }
  return keys;
}

// `give_id`: a document without /ID gets one.
void write_full(pdf_document* doc, ByteSink& sink, std::int64_t start, const WriteOptions& o,
                bool give_id) {
  if (o.garbage < 0 || o.garbage > 4) throw ValueError("garbage level must be 0 to 4");
  refuse_unwritable(doc, false);
  ObjectReader reader(doc);
  KeptKeys kept = kept_keys(doc);
  WritePlan plan = make_plan(reader, o, kept.marks.get());
  RefMap refs = plan.refs(o);

  CountedOutput out(sink, start);
  if (!kept.has_id && give_id) out.start_hash();
  int version = guarded_value([&] { return pdf_version(ctx(), doc); });
  out.put("%PDF-" + std::to_string(version / 10) + "." + std::to_string(version % 10) + "\n%\xC2\xB5\xC2\xB6\n\n");

  std::vector<XrefEntry> entries(static_cast<std::size_t>(plan.size));
  for (int i = 0; i < plan.size; ++i) entries[static_cast<std::size_t>(i)].num = i;
  entries[0].gen = 65535;
  ObjectWriter writer(reader, out, refs, o.deflate);
  for (int num = 1; num < plan.len; ++num) {
    if (!plan.writes(num)) continue;
    int out_num = plan.target[static_cast<std::size_t>(num)];
    int gen = o.garbage >= 2 ? 0 : reader.generation(num);
    XrefEntry& e = entries[static_cast<std::size_t>(out_num)];
    e.in_use = true;
    e.ofs = out.position();
    e.gen = gen;
    std::size_t at = static_cast<std::size_t>(num);
    writer.write(num, out_num, gen, o.garbage < 2 ? plan.copy_end[at] : 0, plan.copy_stream[at] != 0);
  }
  // A number not written is free; one whose object is dropped here gets
  // its generation counted up, as a deletion leaves it.
  if (o.garbage < 2) {
    for (int i = 1; i < plan.size; ++i) {
      XrefEntry& e = entries[static_cast<std::size_t>(i)];
      if (e.in_use) continue;
      int gen = guarded_value([&] {
        pdf_xref_entry* x = pdf_get_xref_entry_no_null(ctx(), doc, i);
        return x->gen + (x->type == 'n' || x->type == 'o' ? 1 : 0);
      });
      e.gen = gen > 65535 ? 65535 : gen;
    }
  }
  TrailerKeys keys = trailer_keys(doc, refs, kept.has_id, out);
  keys.size = plan.size;
  write_xref_and_trailer(out, entries, keys, false);
  out.flush();
}

// True when the document's last cross-reference section is a stream.
bool last_section_is_stream(ObjectReader& reader) {
  std::int64_t at = guarded_value([&] { return reader.doc()->startxref; });
  unsigned char head[4] = {};
  if (!reader.file() || reader.read_at(at, head, 4) != 4) return false;
  return std::memcmp(head, "xref", 4) != 0;
}

void write_update(pdf_document* doc, ByteSink& sink, std::int64_t start) {
  refuse_unwritable(doc, true);
  fz_context* c = ctx();
  if (guarded_value([&] { return doc->num_incremental_sections; }) == 0) return;
  ObjectReader reader(doc);
  KeptKeys kept = kept_keys(doc);
  RefMap refs;  // numbers and references stay
  CountedOutput out(sink, start);
  out.put("\n");
  ObjectWriter writer(reader, out, refs, false);
  std::vector<XrefEntry> entries;
  for (int num = 0; num < reader.xref_len(); ++num) {
    if (!guarded_value([&] { return pdf_xref_is_incremental(c, doc, num) != 0; })) continue;
    XrefEntry e;
    e.num = num;
    if (num == 0 || !reader.in_use(num)) {
      e.gen = num == 0 ? 65535 : guarded_value([&] { return static_cast<int>(pdf_get_xref_entry_no_null(c, doc, num)->gen); });
    } else {
      e.in_use = true;
      e.ofs = out.position();
      e.gen = reader.generation(num);
      writer.write(num, num, e.gen, 0, false);
    }
    entries.push_back(e);
  }
  TrailerKeys keys = trailer_keys(doc, refs, kept.has_id, out);
  keys.size = reader.xref_len();
  keys.prev = guarded_value([&] { return doc->startxref; });
  write_xref_and_trailer(out, entries, keys, last_section_is_stream(reader));
  out.flush();
}

}  // namespace

void write_pdf(pdf_document* doc, fz_output* out, const WriteOptions& options) {
  std::int64_t start = guarded_value([&] { return fz_tell_output(ctx(), out); });
  FzOutputSink sink(out);
  write_full(doc, sink, start, options, false);
}

void write_pdf(pdf_document* doc, AtomicOutputFile& file, const WriteOptions& options) {
  FileSink sink(file);
  write_full(doc, sink, 0, options, true);
}

void write_pdf_update(pdf_document* doc, fz_output* out) {
  std::int64_t start = guarded_value([&] {
    fz_seek_output(ctx(), out, 0, SEEK_END);
    return fz_tell_output(ctx(), out);
  });
  FzOutputSink sink(out);
  write_update(doc, sink, start);
}

}  // namespace brevant::engine
