#!/usr/bin/env bash
# Merge benchmark: 1,000 small PDFs with 2,000 pages, merged by our engine
# and by `mutool merge`, each as a whole process, best of several runs.
#   bench/merge/run.sh [FILES] [PAGES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
files=${1:-1000}
pages=${2:-2000}
runs=${3:-5}
build=build/bench-merge
cmake -S bench/merge -B $build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build $build --target merge_bench -j"$(nproc)" >/dev/null
bin=$build/merge_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
$bin generate "$work/in" "$files" "$pages"
mapfile -t list < <(find "$work/in" -name '*.pdf' | LC_ALL=C sort)
echo "inputs: ${#list[@]} files, $(du -sh "$work/in" | cut -f1)"

best() {  # best wall time of $runs runs of the command
  local b="" t
  for ((i = 0; i < runs; i++)); do
    local s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t=$(echo "$(date +%s.%N) - $s" | bc)
    if [ -z "$b" ] || (( $(echo "$t < $b" | bc) )); then b=$t; fi
  done
  printf '%.3f' "$b"
}

t_ours=$(best $bin files "$work/ours.pdf" "${list[@]}")
t_folder=$(best $bin folder "$work/folder.pdf" "$work/in")
t_mutool=$(best mutool merge -o "$work/mutool.pdf" "${list[@]}")
$bin files "$work/ours.pdf" "${list[@]}"
$bin folder "$work/folder.pdf" "$work/in"
echo "pages: ours $(qpdf --show-npages "$work/ours.pdf"), folder $(qpdf --show-npages "$work/folder.pdf"), mutool $(qpdf --show-npages "$work/mutool.pdf")"
echo "whole process, best of $runs:"
echo "  ours, file list          $t_ours s"
echo "  ours, folder (table too) $t_folder s"
echo "  mutool merge             $t_mutool s"
