#!/usr/bin/env bash
# Loading a binary lexicon must cost the same whatever its size: it is mapped, not parsed.
# Builds lexicons of ten and of a million words (text, then compiled), and times the whole
# tagger process on empty input with each: `rer_udarod MODEL LEXICON < /dev/null`.
#
#   bench/lexicon_load.sh [BUILD_DIR [MODEL [RUNS]]]
#
# BUILD_DIR holds rer_udarod and rer_udarod-tool (default build); MODEL is the model the
# lexicons are for (default tests/data/tiny.model, whose tags are DT and NN); each figure is
# the median of RUNS runs (default 21), the runs of the variants interleaved so that a busy
# machine weighs on all of them alike. The million-word text lexicon is timed too, for
# contrast: it is parsed, where the binary one is mapped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
model=${2:-$here/../tests/data/tiny.model}
runs=${3:-21}
tagger=$build/rer_udarod
tool=$build/rer_udarod-tool
work=$(mktemp -d "${TMPDIR:-/tmp}/rer_udarod-lexicon-load-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Words of the same shape in both lexicons, each with one or two tags.
make_lexicon() {
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "w%07d\t%s\n", i, (i % 3 ? "NN" : "DT\tNN") }' > "$2"
}
make_lexicon 10 "$work/ten.txt"
make_lexicon 1000000 "$work/million.txt"
"$tool" compile-lexicon "$work/ten.txt" "$model" "$work/ten.bin"
"$tool" compile-lexicon "$work/million.txt" "$model" "$work/million.bin"

variants=(none ten.bin million.bin million.txt)
declare -A times
for v in "${variants[@]}"; do times[$v]=""; done
run_once() {
  local lexicon=()
  [ "$1" != none ] && lexicon=("$work/$1")
  local start end
  start=$(date +%s%N)
  "$tagger" "$model" "${lexicon[@]}" < /dev/null > /dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
for v in "${variants[@]}"; do run_once "$v" > /dev/null; done  # warm the page cache
# Each round starts with another variant, so that none always follows the slow text load.
for ((r = 0; r < runs; r++)); do
  for ((i = 0; i < ${#variants[@]}; i++)); do
    v=${variants[(r + i) % ${#variants[@]}]}
    times[$v]+="$(run_once "$v") "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-13s %12s %14s\n' lexicon bytes 'median (ms)'
declare -A med
for v in "${variants[@]}"; do
  med[$v]=$(echo "${times[$v]}" | median)
  size=-
  [ "$v" != none ] && size=$(stat -c %s "$work/$v")
  printf '%-13s %12s %14.2f\n' "$v" "$size" "$(echo "${med[$v]}" | awk '{ print $1 / 1000 }')"
done
awk -v a="${med[million.bin]}" -v b="${med[ten.bin]}" \
  'BEGIN { printf "million.bin - ten.bin: %+.2f ms (median of %d runs each)\n", (a - b) / 1000, '"$runs"' }'
