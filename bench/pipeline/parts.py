#!/usr/bin/env python3
"""Shares of a `perf record --call-graph dwarf` profile of the headless
driver, by step of the create-PDF run and by part within each step.

    perf script -i FILE -F time,ip,sym,symoff --no-inline | parts.py BINARY [HZ]
    ... | parts.py BINARY HZ --under PATTERN   # what the frames matching PATTERN call

A step is the call that `create_pdf` makes at one line of its source (read
with addr2line from BINARY), so the temporary and the final save count
apart. Every share is of all samples and includes what the part calls; a
sample counts once for each part on its stack. A stack that does not reach
`main` was cut short (perf copies at most 64 KiB of stack; a frame with a
large buffer on it, like the writer's copy loop, leaves no room for its
callers): such a sample counts for the step of the last whole stack before
it. Samples outside the steps (start-up, exit) are shown as such.
"""
import collections
import re
import subprocess
import sys

# Parts looked for inside every step: (label, pattern on a frame's symbol).
PARTS = [
    ("opening files (Document::open)", r"brevant::engine::Document::open\b"),
    ("page count of a source (pdf_count_pages)", r"^pdf_count_pages$"),
    ("page append (append_all_pages)", r"brevant::engine::append_all_pages\b"),
    ("- collecting source pages", r"Appender::collect_source_pages"),
    ("- new pages, resources grafted (make_pages)", r"Appender::make_pages"),
    ("- annotations (copy_annotations)", r"Appender::copy_annotations"),
    ("- links by name re-targeted (retarget_dest)", r"Appender::retarget_dest"),
    ("- pages attached (attach)", r"Appender::attach"),
    ("grafting objects (pdf_graft_mapped_object)", r"^pdf_graft_mapped_object$"),
    ("the file's outline kept (keep_outline / read_outline)", r"brevant::engine::read_outline\b|keep_outline"),
    ("outline written (write_outline)", r"brevant::engine::write_outline\b"),
    ("scratch keeping (keep_in_file)", r"brevant::engine::keep_in_file\b"),
    ("resize's scratch keeping (ScratchKeeper::keep)", r"ScratchKeeper::keep\b"),
    ("update appended (write_pdf_update)", r"brevant::engine::write_pdf_update\b"),
    ("whole-file write (write_pdf)", r"brevant::engine::write_pdf\b"),
    ("- reading pass (FullWriter::scan)", r"FullWriter::scan\b"),
    ("- writing pass (FullWriter::write_all)", r"FullWriter::write_all\b"),
    ("- bytes copied as they stand (copy_raw)", r"copy_raw\b"),
    ("objects written from their parsed form (write_object)", r"write_object\b"),
    ("duplicate search (find_duplicates)", r"find_duplicates\b|digest_of\b|same_objects\b"),
    ("- keys: objects printed (Deduper::describe)", r"Deduper::describe\b"),
    ("- stream bytes hashed / compared", r"Deduper::hash_raw_stream|Deduper::same_stream_bytes"),
    ("- references rewritten (Deduper::rewrite_all)", r"Deduper::rewrite_all\b"),
    ("MuPDF's own writer (pdf_write_document / pdf_save_document)", r"^pdf_write_document$|^pdf_save_document$"),
    ("rotation normalized (normalize_rotation_doc)", r"normalize_rotation_doc\b"),
    ("pages resized (resize_pages)", r"resize_pages\b"),
    ("content boxes (get_content_rect)", r"get_content_rect\b"),
    ("drawing a page onto its new page (PageDrawer::show_page)", r"PageDrawer::show_page\b"),
    ("page geometry (page_geometry / all_page_geometry)", r"brevant::engine::(all_)?page_geometry\b"),
    ("page text / stamps (add_page_numbers)", r"add_page_number|stamp"),
    ("documents dropped (fz_drop_document)", r"^fz_drop_document$"),
    ("objects loaded (pdf_load_object / pdf_cache_object)", r"^pdf_cache_object$"),
    ("- object streams unpacked (pdf_load_obj_stm)", r"^pdf_load_obj_stm$"),
    ("objects parsed (pdf_parse_ind_obj)", r"^pdf_parse_ind_obj$"),
    ("cross-reference read (pdf_load_xref / repair)", r"^pdf_load_xref$|^pdf_repair_xref|^pdf_init_document$"),
    ("inflate", r"^inflate$|^inflate_fast$"),
    ("deflate", r"^deflate$|^deflate_slow$|^deflate_fast$|^longest_match$"),
    ("objects printed (pdf_print_obj / pdf_sprint_obj)", r"^pdf_print_obj$|^pdf_sprint_obj$"),
    ("objects freed (pdf_drop_obj)", r"^pdf_drop_obj$"),
    ("malloc / free", r"^(malloc|free|_int_malloc|_int_free|realloc|calloc|cfree)(@@.*)?$|^__libc_(malloc|free|calloc|realloc)$"),
    ("malloc_trim", r"malloc_trim"),
    ("write(2)", r"^(__libc_write|__GI___libc_write|write|__write)$|ksys_write"),
    ("read(2) / pread(2)", r"^(__libc_read|__GI___libc_read|read|__read|__libc_pread|pread64|__pread64)$|ksys_read|ksys_pread"),
    ("fsync", r"fsync"),
    ("memcpy / memmove", r"mem(cpy|move)"),
    ("kernel", r"^(entry_SYSCALL|do_syscall_64|asm_exc_page_fault|exc_page_fault)"),
]

FRAME = re.compile(r"^\s*([0-9a-f]+)\s+(.*?)\+0x([0-9a-f]+)\s*$|^\s*([0-9a-f]+)\s+(.*?)\s*$")


HEADER = re.compile(r"^\s*\d+\.\d+:\s*$")


def samples(stream):
    frames = []
    for line in stream:
        if not line.strip() or HEADER.match(line):
            if frames:
                yield frames
                frames = []
            continue
        m = FRAME.match(line)
        if not m:
            continue
        if m.group(1):
            frames.append((m.group(2), int(m.group(1), 16)))
        else:
            frames.append((m.group(5), int(m.group(4), 16)))
    if frames:
        yield frames


def short(sym):
    """A symbol without its argument lists and templates, for the tables."""
    s = sym
    if s.startswith("std::_Function_handler<"):
        m = re.search(r"brevant::[A-Za-z0-9_:]+", s)
        return (m.group(0) if m else "std::function") + " (through std::function)"
    out, depth = [], 0
    for ch in s:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out).strip() or s


def under(pattern):
    """Functions called (at any depth) by the outermost frame that matches
    `pattern`, by share of all samples, with what they call."""
    pat = re.compile(pattern)
    total = 0
    matched = 0
    inclusive = collections.Counter()
    for frames in samples(sys.stdin):
        total += 1
        idx = [i for i, (sym, _) in enumerate(frames) if pat.search(sym)]
        if not idx:
            continue
        matched += 1
        for name in {short(sym) for sym, _ in frames[:idx[-1]]}:
            inclusive[name] += 1
    pct = lambda n: 100.0 * n / max(total, 1)
    print(f"samples: {total}; with {pattern}: {pct(matched):.1f} %")
    for name, k in inclusive.most_common(40):
        print(f"  {pct(k):5.1f} %  {name}")


def main():
    if len(sys.argv) > 4 and sys.argv[3] == "--under":
        under(sys.argv[4])
        return
    binary = sys.argv[1] if len(sys.argv) > 1 else None
    hz = float(sys.argv[2]) if len(sys.argv) > 2 else 0
    parts = [(label, re.compile(pat)) for label, pat in PARTS]
    total = 0
    outside = 0
    cut = 0
    last_step = -1
    step_count = collections.Counter()
    part_count = collections.defaultdict(collections.Counter)
    self_count = collections.defaultdict(collections.Counter)
    all_self = collections.Counter()
    for frames in samples(sys.stdin):
        total += 1
        leaf = short(frames[0][0])
        all_self[leaf] += 1
        step = None
        for sym, ip in frames:
            if sym.startswith("brevant::create_pdf"):
                step = ip
                break
        whole = any(sym == "main" or sym.startswith("__libc_start") for sym, _ in frames)
        if step is None and not whole:
            cut += 1
            step = last_step
        if step is None:
            outside += 1
            step = -1
        last_step = step
        step_count[step] += 1
        self_count[step][leaf] += 1
        syms = {sym for sym, _ in frames}
        for label, pat in parts:
            if any(pat.search(s) for s in syms):
                part_count[step][label] += 1
    if total == 0:
        print("no samples")
        return

    sources = {}

    def line_of(ip):
        """File:line of a return address in create_pdf, and that line's text."""
        if not binary or ip < 0:
            return "", ""
        try:
            out = subprocess.run(["addr2line", "-e", binary, "-i", hex(ip - 1)],
                                 capture_output=True, text=True, check=True).stdout.splitlines()
        except (OSError, subprocess.CalledProcessError):
            return "", ""
        # With -i the last line is the outermost function: create_pdf's own line.
        if not out or ":" not in out[-1]:
            return "", ""
        path, _, num = out[-1].split(" (discriminator")[0].strip().rpartition(":")
        num = num.split()[0]
        text = ""
        try:
            if path not in sources:
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[path] = f.read().splitlines()
            text = sources[path][int(num) - 1].strip()
        except (OSError, ValueError, IndexError):
            pass
        if len(text) > 70:
            text = text[:67] + "..."
        return path.rsplit("/", 1)[-1] + ":" + num, text

    pct = lambda n: 100.0 * n / total
    cpu = f" ({total / hz:.1f} s of CPU time at {hz:g} a second)" if hz else ""
    print(f"samples: {total}{cpu}; outside the run's steps (start-up, exit): {pct(outside):.1f} %; "
          f"stacks cut short, counted for the step before them: {pct(cut):.1f} %")
    print()
    # Steps merged by source line (one call may have several return offsets).
    by_line = collections.OrderedDict()
    names = {}
    for off, n in step_count.items():
        key, text = line_of(off) if off >= 0 else ("outside", "(not in a step)")
        by_line.setdefault(key, []).append(off)
        names[key] = text or "create_pdf"
    rows = []
    for key, offs in by_line.items():
        n = sum(step_count[o] for o in offs)
        parts_here = collections.Counter()
        selfs = collections.Counter()
        for o in offs:
            parts_here.update(part_count[o])
            selfs.update(self_count[o])
        rows.append((n, key, "`" + names[key] + "`", parts_here, selfs))
    rows.sort(key=lambda r: -r[0])
    print("| step (call in create_pdf) | share |")
    print("|---|---|")
    for n, key, name, _, _ in rows:
        print(f"| {name} ({key}) | {pct(n):.1f} % |")
    print()
    for n, key, name, parts_here, selfs in rows:
        if pct(n) < 2.0:
            continue
        print(f"## {name} ({key}): {pct(n):.1f} %")
        print()
        print("| part (with what it calls) | share of all samples |")
        print("|---|---|")
        for label, _ in PARTS:
            k = parts_here.get(label, 0)
            if pct(k) >= 0.5:
                print(f"| {label} | {pct(k):.1f} % |")
        print()
        print("most samples in (self):", ", ".join(
            f"{s} {pct(k):.1f} %" for s, k in selfs.most_common(10)))
        print()
    print("## self, whole run")
    print()
    for s, k in all_self.most_common(25):
        print(f"  {pct(k):5.1f} %  {s}")


if __name__ == "__main__":
    main()
