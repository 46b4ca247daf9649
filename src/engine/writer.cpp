#include "engine/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/context.h"

namespace brevant::engine {
namespace {

// The functions below run inside the guard: raw pointers and integers only
// across MuPDF calls, and every fz_try block cleans up after itself.

// One object as the writer holds it while writing it: a reference the
// document keeps (new or changed objects, or ones loaded before), or one
// parsed from the document's file for this write alone.
struct Held {
  pdf_obj* obj = nullptr;  // owned reference
  std::int64_t ofs = 0;      // parsed here: where it starts in the file,
  std::int64_t end = 0;      // where its text ends (after "endobj", or
  std::int64_t stm_ofs = 0;  // where its stream bytes start)
  bool parsed = false;
  bool stream = false;
};

// Moves `stm` to `ofs`, reading forward over a short gap instead of
// seeking (a seek drops what the stream has buffered).
void move_to(fz_context* c, fz_stream* stm, std::int64_t ofs) {
  std::int64_t at = fz_tell(c, stm);
  if (ofs >= at && ofs - at <= 64 * 1024)
    fz_skip(c, stm, static_cast<std::size_t>(ofs - at));
  else
    fz_seek(c, stm, ofs, SEEK_SET);
}

bool in_use_type(const pdf_xref_entry* e) { return e->type == 'n' || e->type == 'o'; }

// Object `num` (an entry of type 'n' or 'o'). An object the document has
// not loaded is parsed from its file without being kept by the document.
Held hold(fz_context* c, pdf_document* doc, int num) {
  Held h;
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
  if (e->type == 'n' && !e->obj && !e->stm_buf && doc->file && !doc->crypt && e->ofs > 0) {
    pdf_obj* volatile o = nullptr;
    int n = 0, g = 0, repair = 0;
    std::int64_t stm_ofs = 0;
    std::int64_t volatile end = 0;
    fz_try(c) {
      move_to(c, doc->file, e->ofs);
      o = pdf_parse_ind_obj(c, doc, doc->file, &n, &g, &stm_ofs, &repair);
      end = fz_tell(c, doc->file);
    }
    fz_catch(c) {
      o = nullptr;
    }
    if (o && n == num && g == e->gen && !repair) {
      h.obj = o;
      h.ofs = e->ofs;
      h.end = end;
      h.parsed = true;
      h.stm_ofs = stm_ofs;
      h.stream = stm_ofs > 0;
      return h;
    }
    pdf_drop_obj(c, o);
  }
  // MuPDF's own loading, with its repair of damaged files.
  h.obj = pdf_load_object(c, doc, num);
  h.stream = pdf_obj_num_is_stream(c, doc, num) != 0;
  return h;
}

// True when `obj` (a dictionary) is of one of the kinds a file writes for
// its own structure: object streams and cross-reference streams.
bool structural(fz_context* c, pdf_obj* obj) {
  if (!pdf_is_dict(c, obj)) return false;
  pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
  return pdf_name_eq(c, type, PDF_NAME(ObjStm)) || pdf_name_eq(c, type, PDF_NAME(XRef));
}

// True when "endstream" follows offset `at` of the document's file (after
// white space).
bool endstream_at(fz_context* c, pdf_document* doc, std::int64_t at) {
  unsigned char tail[32];
  move_to(c, doc->file, at);
  std::size_t n = fz_read(c, doc->file, tail, sizeof tail);
  std::size_t i = 0;
  while (i < n && (tail[i] == '\r' || tail[i] == '\n' || tail[i] == ' ' || tail[i] == '\t')) ++i;
  return n - i >= 9 && std::memcmp(tail + i, "endstream", 9) == 0;
}

// The /Length of a stream parsed here; an indirect one is read the same
// way, without the document keeping it.
std::int64_t length_of(fz_context* c, pdf_document* doc, pdf_obj* dict) {
  pdf_obj* length = pdf_dict_get(c, dict, PDF_NAME(Length));
  if (!pdf_is_indirect(c, length)) return pdf_is_int(c, length) ? pdf_to_int64(c, length) : -1;
  int num = pdf_to_num(c, length);
  if (num <= 0 || num >= pdf_xref_len(c, doc)) return -1;
  pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
  if (!in_use_type(e)) return -1;
  Held h = hold(c, doc, num);
  std::int64_t len = pdf_is_int(c, h.obj) ? pdf_to_int64(c, h.obj) : -1;
  pdf_drop_obj(c, h.obj);
  return len;
}

// The stream's bytes as stored (filters not applied). For an object parsed
// here they are read straight from the file when its /Length is followed
// by "endstream", as it should be; otherwise MuPDF's reading decides.
fz_buffer* raw_bytes(fz_context* c, pdf_document* doc, int num, const Held& h) {
  if (h.parsed) {
    fz_buffer* volatile buf = nullptr;
    fz_stream* volatile part = nullptr;
    int volatile ok = 0;
    fz_try(c) {
      std::int64_t len = length_of(c, doc, h.obj);
      if (len >= 0) {
        part = fz_open_null_filter(c, doc->file, static_cast<std::uint64_t>(len), h.stm_ofs);
        buf = fz_read_all(c, part, static_cast<std::size_t>(len) + 1);
        fz_drop_stream(c, part);
        part = nullptr;
        ok = static_cast<std::int64_t>(fz_buffer_storage(c, buf, nullptr)) == len &&
             endstream_at(c, doc, h.stm_ofs + len);
      }
    }
    fz_always(c) {
      fz_drop_stream(c, part);
    }
    fz_catch(c) {
      ok = 0;
    }
    if (ok) return buf;
    fz_drop_buffer(c, buf);
  }
  return pdf_load_raw_stream_number(c, doc, num);
}

bool is_xml_metadata(fz_context* c, pdf_obj* obj) {
  return pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Metadata)) &&
         pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(XML));
}

// For an object parsed from the file that goes out as it stands there: the
// end of the bytes to copy (for a stream, the end of its data), or 0 when
// it must be written from its parsed form.
std::int64_t raw_end(fz_context* c, pdf_document* doc, const Held& h, bool deflate) {
  if (!h.parsed) return 0;
  if (!h.stream) return h.end;
  pdf_obj* length = pdf_dict_get(c, h.obj, PDF_NAME(Length));
  if (pdf_is_indirect(c, length) || !pdf_is_int(c, length)) return 0;
  std::int64_t len = pdf_to_int64(c, length);
  if (len < 0) return 0;
  if (deflate && !pdf_dict_get(c, h.obj, PDF_NAME(Filter)) && !is_xml_metadata(c, h.obj)) return 0;
  if (!endstream_at(c, doc, h.stm_ofs + len)) return 0;
  return h.stm_ofs + len;
}

// Copies bytes `from` to `to` of the document's file to `out`, ending the
// object as the writer ends every object.
void copy_raw(fz_context* c, pdf_document* doc, fz_output* out, std::int64_t from, std::int64_t to,
              bool stream) {
  unsigned char buf[64 * 1024];
  move_to(c, doc->file, from);
  while (from < to) {
    std::size_t want = to - from < std::int64_t(sizeof buf) ? std::size_t(to - from) : sizeof buf;
    std::size_t n = fz_read(c, doc->file, buf, want);
    if (n == 0) fz_throw(c, FZ_ERROR_GENERIC, "unexpected end of file while copying an object");
    fz_write_data(c, out, buf, n);
    from += static_cast<std::int64_t>(n);
  }
  fz_write_string(c, out, stream ? "\nendstream\nendobj\n\n" : "\n\n");
}

// How references are written: a reference to an object that is not
// written becomes null; with `renumber` the others get their new numbers.
struct RefMap {
  const unsigned char* used = nullptr;  // null: every reference stays
  const int* renumber = nullptr;        // null: numbers stay
  int len = 0;
  bool changes(int num) const {
    if (!used) return false;
    if (num <= 0 || num >= len || !used[num]) return true;
    return renumber && renumber[num] != num;
  }
};

bool needs_rewrite(fz_context* c, pdf_obj* obj, const RefMap& map) {
  if (!map.used) return false;
  if (pdf_is_indirect(c, obj)) return map.changes(pdf_to_num(c, obj));
  if (pdf_is_dict(c, obj)) {
    int n = pdf_dict_len(c, obj);
    for (int i = 0; i < n; ++i)
      if (needs_rewrite(c, pdf_dict_get_val(c, obj, i), map)) return true;
  } else if (pdf_is_array(c, obj)) {
    int n = pdf_array_len(c, obj);
    for (int i = 0; i < n; ++i)
      if (needs_rewrite(c, pdf_array_get(c, obj, i), map)) return true;
  }
  return false;
}

pdf_obj* mapped_ref(fz_context* c, pdf_document* doc, pdf_obj* ref, const RefMap& map) {
  int num = pdf_to_num(c, ref);
  if (num <= 0 || num >= map.len || !map.used[num]) return PDF_NULL;
  if (!map.renumber) return pdf_keep_obj(c, ref);
  return pdf_new_indirect(c, doc, map.renumber[num], 0);
}

// Rewrites the references inside the direct parts of `obj`, which must be
// an object of this write alone (parsed here, or a copy).
void rewrite(fz_context* c, pdf_document* doc, pdf_obj* obj, const RefMap& map) {
  if (pdf_is_dict(c, obj)) {
    int n = pdf_dict_len(c, obj);
    for (int i = 0; i < n; ++i) {
      pdf_obj* v = pdf_dict_get_val(c, obj, i);
      if (pdf_is_indirect(c, v)) {
        if (map.changes(pdf_to_num(c, v)))
          pdf_dict_put_drop(c, obj, pdf_dict_get_key(c, obj, i), mapped_ref(c, doc, v, map));
      } else {
        rewrite(c, doc, v, map);
      }
    }
  } else if (pdf_is_array(c, obj)) {
    int n = pdf_array_len(c, obj);
    for (int i = 0; i < n; ++i) {
      pdf_obj* v = pdf_array_get(c, obj, i);
      if (pdf_is_indirect(c, v)) {
        if (map.changes(pdf_to_num(c, v)))
          pdf_array_put_drop(c, obj, i, mapped_ref(c, doc, v, map));
      } else {
        rewrite(c, doc, v, map);
      }
    }
  }
}

// Writes object `num` of `doc` as object `out_num` `gen`.
void write_object(fz_context* c, pdf_document* doc, fz_output* out, int num, int out_num, int gen,
                  const Held& h, const RefMap& map, bool deflate) {
  pdf_obj* volatile obj = nullptr;
  fz_buffer* volatile buf = nullptr;
  fz_buffer* volatile packed = nullptr;
  fz_try(c) {
    bool rewrite_refs = needs_rewrite(c, h.obj, map);
    if (h.parsed)
      obj = pdf_keep_obj(c, h.obj);
    else if (rewrite_refs)
      obj = pdf_deep_copy_obj(c, h.obj);
    else if (h.stream)
      obj = pdf_copy_dict(c, h.obj);
    else
      obj = pdf_keep_obj(c, h.obj);
    if (rewrite_refs) rewrite(c, doc, obj, map);
    fz_write_printf(c, out, "%d %d obj\n", out_num, gen);
    if (h.stream) {
      buf = raw_bytes(c, doc, num, h);
      unsigned char* data = nullptr;
      std::size_t len = fz_buffer_storage(c, buf, &data);
      if (deflate && !pdf_dict_get(c, obj, PDF_NAME(Filter)) && !is_xml_metadata(c, obj)) {
        std::size_t packed_len = 0;
        unsigned char* p = fz_new_deflated_data(c, &packed_len, data, len, FZ_DEFLATE_DEFAULT);
        packed = fz_new_buffer_from_data(c, p, packed_len);
        len = fz_buffer_storage(c, packed, &data);
        pdf_dict_put(c, obj, PDF_NAME(Filter), PDF_NAME(FlateDecode));
      }
      pdf_dict_put_int(c, obj, PDF_NAME(Length), static_cast<std::int64_t>(len));
      pdf_print_obj(c, out, obj, 1, 0);
      fz_write_string(c, out, "\nstream\n");
      fz_write_data(c, out, data, len);
      fz_write_string(c, out, "\nendstream\nendobj\n\n");
    } else {
      pdf_print_obj(c, out, obj, 1, 0);
      fz_write_string(c, out, "\nendobj\n\n");
    }
  }
  fz_always(c) {
    pdf_drop_obj(c, obj);
    fz_drop_buffer(c, buf);
    fz_drop_buffer(c, packed);
  }
  fz_catch(c) {
    fz_rethrow(c);
  }
}

void write_entry(fz_context* c, fz_output* out, std::int64_t ofs, int gen, char kind) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(ofs), gen, kind);
  fz_write_data(c, out, line, static_cast<std::size_t>(n));
}

// The trailer after the cross-reference table, and where that table starts.
void end_file(fz_context* c, fz_output* out, pdf_obj* trailer, std::int64_t xref_at) {
  fz_write_string(c, out, "trailer\n");
  pdf_print_obj(c, out, trailer, 1, 0);
  char tail[64];
  int n = std::snprintf(tail, sizeof tail, "\nstartxref\n%lld\n%%%%EOF\n",
                        static_cast<long long>(xref_at));
  fz_write_data(c, out, tail, static_cast<std::size_t>(n));
}

// What goes to an output, through a buffer of its own, with its position
// counted here: asking a file for its position costs a system call, and the
// writer asks once for every object.
class CountedOutput {
 public:
  explicit CountedOutput(fz_output* to) {
    state_.to = to;
    guarded([&] {
      fz_context* c = ctx();
      state_.at = fz_tell_output(c, to);
      out_ = fz_new_output(c, 64 * 1024, &state_, write, nullptr, nullptr);
      out_->tell = tell;
    });
  }
  ~CountedOutput() {
    if (out_) fz_drop_output(ctx(), out_);
  }
  CountedOutput(const CountedOutput&) = delete;
  CountedOutput& operator=(const CountedOutput&) = delete;
  fz_output* get() const { return out_; }
  // Hands what is buffered on to the output.
  void finish() {
    fz_output* o = out_;
    guarded([&] { fz_close_output(ctx(), o); });
  }

 private:
  struct State {
    fz_output* to = nullptr;
    std::int64_t at = 0;
  };
  static void write(fz_context* c, void* state, const void* data, std::size_t n) {
    auto* s = static_cast<State*>(state);
    fz_write_data(c, s->to, data, n);
    s->at += static_cast<std::int64_t>(n);
  }
  static std::int64_t tell(fz_context*, void* state) { return static_cast<State*>(state)->at; }

  State state_;
  fz_output* out_ = nullptr;
};

class FullWriter {
 public:
  FullWriter(pdf_document* doc, fz_output* out, const WriteOptions& o)
      : c_(ctx()), doc_(doc), out_(out), opts_(o) {}

  void run() {
    guarded([&] { len_ = pdf_xref_len(c_, doc_); });
    std::size_t n = static_cast<std::size_t>(len_) + 1;
    usable_.assign(n, 0);
    used_.assign(n, 0);
    raw_end_.assign(n, 0);
    raw_stream_.assign(n, 0);
    edge_begin_.assign(n, 0);
    edge_end_.assign(n, 0);
    // Objects in the file in the order they stand there, then the others.
    std::vector<std::pair<std::int64_t, int>> order;
    order.reserve(n);
    guarded([&] {
      for (int num = 1; num < len_; ++num) {
        pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, num);
        if (!in_use_type(e)) continue;
        bool in_file = e->type == 'n' && !e->obj && !e->stm_buf;
        order.emplace_back(in_file ? e->ofs : INT64_MAX, num);
      }
    });
    std::sort(order.begin(), order.end());
    for (const auto& [ofs, num] : order) {
      (void)ofs;
      guarded([&] { scan(num); });
    }
    if (opts_.garbage >= 1) {
      mark();
    } else {
      used_ = usable_;
    }
    renumber_.assign(n, 0);
    int count = len_;
    if (opts_.garbage >= 2) {
      count = 1;
      for (int num = 1; num < len_; ++num)
        if (used_[num]) renumber_[num] = count++;
    } else {
      for (int num = 1; num < len_; ++num) renumber_[num] = num;
    }
    count_ = count < 1 ? 1 : count;
    ofs_.assign(static_cast<std::size_t>(count_), 0);
    gen_.assign(static_cast<std::size_t>(count_), 0);
    written_.assign(static_cast<std::size_t>(count_), 0);
    guarded([&] { write_all(); });
  }

 private:
  // Reads object `num` once: whether it can be written at all, the objects
  // it refers to, and whether it can be copied as it stands in the file.
  void scan(int num) {
    Held h;
    fz_try(c_) {
      h = hold(c_, doc_, num);
    }
    fz_catch(c_) {
      return;  // unreadable: not written, references to it become null
    }
    if (structural(c_, h.obj) || pdf_is_null(c_, h.obj)) {
      pdf_drop_obj(c_, h.obj);
      return;
    }
    usable_[num] = 1;
    bool bad = false;
    edge_begin_[num] = edges_.size();
    try {
      collect_refs(h.obj, h.stream, bad);
    } catch (...) {
      pdf_drop_obj(c_, h.obj);
      throw;
    }
    edge_end_[num] = edges_.size();
    if (!bad) {
      std::int64_t volatile end = 0;
      fz_try(c_) {
        end = raw_end(c_, doc_, h, opts_.deflate);
      }
      fz_catch(c_) {
        end = 0;
      }
      raw_end_[num] = end;
      raw_stream_[num] = h.stream;
    }
    pdf_drop_obj(c_, h.obj);
  }

  // The references inside the direct parts of `obj`; `bad` is set for one
  // that cannot lead to an object. A stream's /Length is written inline
  // and is not followed.
  void collect_refs(pdf_obj* obj, bool stream_dict, bool& bad) {
    if (pdf_is_indirect(c_, obj)) {
      int num = pdf_to_num(c_, obj);
      if (num <= 0 || num >= len_)
        bad = true;
      else
        edges_.push_back(num);
    } else if (pdf_is_dict(c_, obj)) {
      int n = pdf_dict_len(c_, obj);
      for (int i = 0; i < n; ++i) {
        if (stream_dict && pdf_name_eq(c_, pdf_dict_get_key(c_, obj, i), PDF_NAME(Length))) continue;
        collect_refs(pdf_dict_get_val(c_, obj, i), false, bad);
      }
    } else if (pdf_is_array(c_, obj)) {
      int n = pdf_array_len(c_, obj);
      for (int i = 0; i < n; ++i) collect_refs(pdf_array_get(c_, obj, i), false, bad);
    }
  }

  // Marks what the trailer leads to. An object that refers to one that is
  // not written is written from its parsed form (the reference as null).
  void mark() {
    std::vector<int> stack;
    stack.reserve(static_cast<std::size_t>(len_) + 1);
    std::size_t trailer_begin = edges_.size();
    bool bad = false;
    guarded([&] { collect_refs(pdf_trailer(c_, doc_), false, bad); });
    for (std::size_t i = trailer_begin; i < edges_.size(); ++i) {
      int t = edges_[i];
      if (usable_[t] && !used_[t]) {
        used_[t] = 1;
        stack.push_back(t);
      }
    }
    while (!stack.empty()) {
      int num = stack.back();
      stack.pop_back();
      for (std::size_t i = edge_begin_[num]; i < edge_end_[num]; ++i) {
        int t = edges_[i];
        if (!usable_[t]) {
          raw_end_[num] = 0;
        } else if (!used_[t]) {
          used_[t] = 1;
          stack.push_back(t);
        }
      }
    }
  }

  void write_all() {
    RefMap map;
    if (opts_.garbage >= 1) {
      map.used = used_.data();
      map.renumber = opts_.garbage >= 2 ? renumber_.data() : nullptr;
      map.len = len_;
    }
    int version = pdf_version(c_, doc_);
    fz_write_printf(c_, out_, "%%PDF-%d.%d\n", version / 10, version % 10);
    fz_write_string(c_, out_, "%\xC2\xB5\xC2\xB6\n\n");
    for (int num = 1; num < len_; ++num) {
      if (!used_[num]) continue;
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, num);
      int volatile gen = opts_.garbage >= 2 || e->type == 'o' ? 0 : e->gen;
      int volatile out_num = renumber_[num];
      if (opts_.garbage < 2 && raw_end_[num] > 0) {
        // Checked while scanning: copied as it stands in the file.
        ofs_[out_num] = fz_tell_output(c_, out_);
        gen_[out_num] = gen;
        written_[out_num] = 1;
        copy_raw(c_, doc_, out_, e->ofs, raw_end_[num], raw_stream_[num] != 0);
        continue;
      }
      Held h = hold(c_, doc_, num);
      fz_try(c_) {
        ofs_[out_num] = fz_tell_output(c_, out_);
        gen_[out_num] = gen;
        written_[out_num] = 1;
        write_object(c_, doc_, out_, num, out_num, gen, h, map, opts_.deflate);
      }
      fz_always(c_) {
        pdf_drop_obj(c_, h.obj);
      }
      fz_catch(c_) {
        fz_rethrow(c_);
      }
    }
    // Free entries: a chain from object 0; an object dropped here is free
    // with its generation counted up, as a deletion leaves it.
    int last_free = 0;
    for (int i = 1; i < count_; ++i) {
      if (written_[i]) continue;
      if (opts_.garbage < 2) {
        pdf_xref_entry* e = pdf_get_xref_entry_no_null(c_, doc_, i);
        int gen = e->gen + (in_use_type(e) ? 1 : 0);
        gen_[i] = gen > 65535 ? 65535 : gen;
      }
      ofs_[last_free] = i;
      last_free = i;
    }
    ofs_[last_free] = 0;
    gen_[0] = 65535;
    std::int64_t xref_at = fz_tell_output(c_, out_);
    fz_write_printf(c_, out_, "xref\n0 %d\n", count_);
    for (int i = 0; i < count_; ++i) write_entry(c_, out_, ofs_[i], gen_[i], written_[i] ? 'n' : 'f');
    write_trailer(map, xref_at);
  }

  void write_trailer(const RefMap& map, std::int64_t xref_at) {
    pdf_obj* volatile trailer = nullptr;
    fz_try(c_) {
      pdf_obj* old = pdf_trailer(c_, doc_);
      trailer = pdf_new_dict(c_, doc_, 4);
      pdf_dict_put_int(c_, trailer, PDF_NAME(Size), count_);
      pdf_obj* keys[] = {PDF_NAME(Info), PDF_NAME(Root), PDF_NAME(ID)};
      for (pdf_obj* key : keys) {
        pdf_obj* v = pdf_dict_get(c_, old, key);
        if (!v) continue;
        if (pdf_is_indirect(c_, v)) {
          if (map.used && map.changes(pdf_to_num(c_, v)))
            pdf_dict_put_drop(c_, trailer, key, mapped_ref(c_, doc_, v, map));
          else
            pdf_dict_put(c_, trailer, key, v);
        } else if (needs_rewrite(c_, v, map)) {
          pdf_obj* copy = pdf_deep_copy_obj(c_, v);
          pdf_dict_put_drop(c_, trailer, key, copy);
          rewrite(c_, doc_, copy, map);
        } else {
          pdf_dict_put(c_, trailer, key, v);
        }
      }
      end_file(c_, out_, trailer, xref_at);
    }
    fz_always(c_) {
      pdf_drop_obj(c_, trailer);
    }
    fz_catch(c_) {
      fz_rethrow(c_);
    }
  }

  fz_context* c_;
  pdf_document* doc_;
  fz_output* out_;
  WriteOptions opts_;
  int len_ = 0;
  int count_ = 0;
  std::vector<unsigned char> usable_;  // read, and not of the file's own structure
  std::vector<unsigned char> used_;    // written
  std::vector<std::int64_t> raw_end_;  // copied as it stands up to here
  std::vector<unsigned char> raw_stream_;
  std::vector<int> edges_;             // references, object by object
  std::vector<std::size_t> edge_begin_;
  std::vector<std::size_t> edge_end_;
  std::vector<int> renumber_;
  std::vector<std::int64_t> ofs_;
  std::vector<int> gen_;
  std::vector<unsigned char> written_;
};

}  // namespace

void write_pdf(pdf_document* doc, fz_output* out, const WriteOptions& options) {
  if (options.garbage < 0 || options.garbage > 2) throw ValueError("garbage level must be 0 to 2");
  if (guarded_value([&] { return doc->crypt != nullptr; })) {
    // Encrypted documents are written by MuPDF, which keeps their encryption.
    pdf_write_options o = pdf_default_write_options;
    o.do_garbage = options.garbage;
    o.do_compress = o.do_compress_images = o.do_compress_fonts = options.deflate ? 1 : 0;
    guarded([&] { pdf_write_document(ctx(), doc, out, &o); });
    return;
  }
  CountedOutput counted(out);
  FullWriter(doc, counted.get(), options).run();
  counted.finish();
}

void write_pdf_update(pdf_document* doc, fz_output* out) {
  fz_context* c = ctx();
  int len = guarded_value([&] { return pdf_xref_len(c, doc); });
  if (guarded_value([&] { return doc->num_incremental_sections; }) == 0) return;
  // 'n': written at ofs[num]; 'f': free; 0: not part of the update.
  std::vector<char> kind(static_cast<std::size_t>(len), 0);
  std::vector<std::int64_t> ofs(static_cast<std::size_t>(len), 0);
  char* k = kind.data();
  std::int64_t* o = ofs.data();
  guarded([&] {
    fz_seek_output(c, out, 0, SEEK_END);
    fz_write_string(c, out, "\n");
  });
  CountedOutput counted(out);
  fz_output* to = counted.get();
  guarded([&] {
    fz_output* out = to;
    RefMap keep_all;
    for (int num = 0; num < len; ++num) {
      if (!pdf_xref_is_incremental(c, doc, num)) continue;
      pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
      if (num == 0 || !in_use_type(e)) {
        k[num] = 'f';
        continue;
      }
      Held h = hold(c, doc, num);
      fz_try(c) {
        k[num] = 'n';
        o[num] = fz_tell_output(c, out);
        write_object(c, doc, out, num, num, e->type == 'o' ? 0 : e->gen, h, keep_all, false);
      }
      fz_always(c) {
        pdf_drop_obj(c, h.obj);
      }
      fz_catch(c) {
        fz_rethrow(c);
      }
    }
    std::int64_t xref_at = fz_tell_output(c, out);
    fz_write_string(c, out, "xref\n");
    for (int from = 0; from < len;) {
      if (!k[from]) {
        ++from;
        continue;
      }
      int to = from;
      while (to < len && k[to]) ++to;
      fz_write_printf(c, out, "%d %d\n", from, to - from);
      for (int num = from; num < to; ++num) {
        pdf_xref_entry* e = pdf_get_xref_entry_no_null(c, doc, num);
        if (k[num] == 'n')
          write_entry(c, out, o[num], e->type == 'o' ? 0 : e->gen, 'n');
        else
          write_entry(c, out, 0, num == 0 ? 65535 : e->gen, 'f');
      }
      from = to;
    }
    pdf_obj* volatile trailer = nullptr;
    fz_try(c) {
      trailer = pdf_copy_dict(c, pdf_trailer(c, doc));
      pdf_dict_put_int(c, trailer, PDF_NAME(Size), len);
      pdf_dict_put_int(c, trailer, PDF_NAME(Prev), doc->startxref);
      pdf_dict_del(c, trailer, PDF_NAME(XRefStm));
      end_file(c, out, trailer, xref_at);
    }
    fz_always(c) {
      pdf_drop_obj(c, trailer);
    }
    fz_catch(c) {
      fz_rethrow(c);
    }
  });
  counted.finish();
}

}  // namespace brevant::engine
