#!/usr/bin/env bash
# scripts/build-ud-models, in its quick form, on the two smallest treebanks (tests/data/ud,
# copies of ../shared/data/ud's, CC BY-SA 4.0 as their LICENSE.txt says), on 2 and on 4
# threads: it must write the same model files, catalogue and table both times, models that
# tag, and a catalogue line for each. The figures themselves are not checked.
#
#   tests/scripts/build_ud_models_test.sh BUILD_DIR
set -euo pipefail

here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for threads in 2 4; do
  "$here/scripts/build-ud-models" --quick --data "$here/tests/data/ud" --build "$build" \
    --treebanks mr_ufal,sq_staf --threads "$threads" --work "$work/work$threads" \
    --out "$work/out$threads" > "$work/table$threads.md" 2> "$work/log$threads"
done

fail() { echo "FAIL: $*" >&2; exit 1; }
# The speed column differs from run to run; everything else must not.
for file in mr_ufal-upos.bin sq_staf-upos.bin; do
  [ -s "$work/out2/$file" ] || fail "no $file"
  cmp "$work/out2/$file" "$work/out4/$file" || fail "$file differs on 2 and 4 threads"
done
for threads in 2 4; do
  cut -f 1-13 "$work/out$threads/catalogue.tsv" > "$work/catalogue$threads"
done
cmp "$work/catalogue2" "$work/catalogue4" || fail "the catalogues differ"
[ "$(cut -f 1 "$work/catalogue2")" = "$(printf 'mr_ufal-upos\nsq_staf-upos')" ] ||
  fail "catalogue names: $(cut -f 1 "$work/catalogue2")"
[ "$(grep -c '^| `' "$work/table2.md")" = 2 ] || fail "table: $(cat "$work/table2.md")"
for name in mr_ufal-upos sq_staf-upos; do
  tagged="$(echo 'a b .' | "$build/rer_udarod-tool" tag "$work/out2/$name.bin")"
  [[ "$tagged" == a/*\ b/*\ ./* ]] || fail "$name tags 'a b .' as '$tagged'"
done
echo "build-ud-models: the same files on 2 and 4 threads"
