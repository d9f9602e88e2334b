#!/usr/bin/env bash
# The batch workflow (workflows/Snakefile) on a small tree of the examples
# and one unreadable file, in chunks of two: the outputs are those of plain
# tracelet runs, the summary has a row per input, the catalog merged from
# the chunks' is what one catalog run makes, a second run does nothing.
#   workflow.sh <tracelet> <examples dir> <source dir> <scratch dir>
# Exits 77 (skipped) without Snakemake.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 source=$3 work=$4
if ! command -v snakemake >/dev/null; then
  echo "SKIP: snakemake is not installed"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd)
# A copy of the converter, with the library beside it as in the build tree
# (bin/ and lib/): the chunks depend on it, and a rebuild while the test
# runs would have the second run convert everything again.
mkdir -p "$work/bin" && cp "$tracelet" "$work/bin/tracelet" && cp -a "$(dirname "$tracelet")/../lib" "$work/" &&
  tracelet=$work/bin/tracelet
# The date tracelet writes into its dumps, the same for every run.
export SOURCE_DATE_EPOCH=1700000000

# The tree: traces and plates in subfolders, a file at the top with an
# upper-case suffix, and a file that is no trace at all.
in=$work/in out=$work/out
mkdir -p "$in/runs" "$in/plates"
cp "$examples"/run_*.fsa "$in/runs/"
cp "$examples"/plate_* "$in/plates/"
cp "$examples/run_le.fsa" "$in/TOP.FSA"
yes "not a trace" | head -c 4000 >"$in/runs/broken.fsa"

snake() {  # snake <log> [config...]: the workflow on the tree, chunks of two
  local log=$1; shift
  snakemake -q -s "$source/workflows/Snakefile" --cores 2 -d "$work/snake" \
    --config input="$in" output="$out" tracelet="$tracelet" chunk_size=2 "$@" >"$log" 2>&1
}
snake "$work/run1.log"; rc=$?
check "the workflow exits 0" test $rc -eq 0
[ $rc -eq 0 ] || cat "$work/run1.log"

# The same files converted by plain tracelet runs, one per folder.
for folder in . runs plates; do
  files=()
  for f in "$in/$folder"/*; do [ -f "$f" ] && files+=("${f/#"$in/./"/"$in/"}"); done
  "$tracelet" -s -t -x -g -o "$work/plain/$folder" --summary "$work/plain-${folder/./top}.tsv" -- "${files[@]}" 2>/dev/null
done
check "the outputs are those of plain runs" \
  diff -r --exclude=.workflow --exclude=summary.tsv --exclude=catalog.sqlite "$out" "$work/plain"
check "every ok input has its text, XML and picture" \
  test "$(find "$out" -name '*.txt' -o -name '*.xml' -o -name '*.svg' | wc -l)" -eq 18
check "the XML and pictures parse" \
  xmllint --noout $(find "$out" -name '*.xml' -o -name '*.svg')

# summary.tsv: a row per input, sorted, with the plain runs' kind, status
# and entries, and the input's size; only the broken file failed.
check "summary.tsv has a row per input" python3 - "$out/summary.tsv" "$in" "$work"/plain-*.tsv <<'PY'
import csv, os, sys
summary, top, plain = sys.argv[1], sys.argv[2], sys.argv[3:]
read = lambda p: list(csv.DictReader(open(p, newline="", encoding="utf-8"), delimiter="\t"))
with open(summary, encoding="utf-8") as f:
    assert f.readline() == "file\tkind\tstatus\tentries\tbytes\n"
rows = read(summary)
expected = sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)
assert [r["file"] for r in rows] == expected, [r["file"] for r in rows]
reference = {os.path.relpath(r["path"], top): r for p in plain for r in read(p)}
for r in rows:
    ref = reference[r["file"]]
    assert (r["kind"], r["status"], r["entries"]) == (ref["kind"], ref["status"], ref["entries"]), (r, ref)
    assert int(r["bytes"]) == os.path.getsize(os.path.join(top, r["file"])), r
    assert (r["status"] == "ok") == (r["file"] != "runs/broken.fsa"), r
PY

# The catalog: each chunk's, merged, holds what one catalog run over the
# same files holds, all tables compared (files by path) but catalogued_at.
mapfile -d '' files < <(find "$in" -type f -print0 | sort -z)
"$tracelet" -s --catalog "$work/single.sqlite" -- "${files[@]}" 2>/dev/null
catalog_rows() {  # catalog_rows <catalog> <text>: its rows (catalog_rows.py), not none
  python3 "$(dirname "${BASH_SOURCE[0]}")/catalog_rows.py" "$1" "$in" >"$2" && test -s "$2"
}
catalog_rows "$work/single.sqlite" "$work/single.rows"
same_catalog() {  # same_catalog <catalog> <name>: its rows are the single run's
  catalog_rows "$1" "$work/$2.rows" && cmp "$work/$2.rows" "$work/single.rows"
}
check "a catalog per chunk" test "$(ls "$out"/.workflow/chunk-*.sqlite | wc -l)" -eq $(((${#files[@]} + 1) / 2))
check "the catalog has a files row per input, the broken one unreadable" test "$(sqlite3 "$out/catalog.sqlite" \
  "SELECT count(*), group_concat(status) FILTER (WHERE path LIKE '%/broken.fsa') FROM files")" = \
  "${#files[@]}|unreadable"
check "the merged catalog is one run's" same_catalog "$out/catalog.sqlite" merged

# The catalog target alone makes the catalog again, and only it.
rm "$out/catalog.sqlite" "$out/summary.tsv"
snakemake -q -s "$source/workflows/Snakefile" --cores 2 -d "$work/snake" catalog \
  --config input="$in" output="$out" tracelet="$tracelet" chunk_size=2 >"$work/target.log" 2>&1
check "the catalog target exits 0" test $? -eq 0
check "the catalog target makes the catalog, not the summary" test -f "$out/catalog.sqlite" -a ! -e "$out/summary.tsv"
check "the catalog target's catalog is one run's" same_catalog "$out/catalog.sqlite" target
snake "$work/again.log"
check "the summary is made again" test $? -eq 0 -a -f "$out/summary.tsv"

# A second run finds everything up to date and touches nothing.
touch "$work/stamp"
sleep 0.01
snake "$work/run2.log"; rc=$?
check "the second run exits 0" test $rc -eq 0
check "the second run changes nothing" test -z "$(find "$out" -newer "$work/stamp")"
check "the second run says it has nothing to do" grep -q "Nothing to be done" "$work/run2.log"

# Without its converter the workflow fails.
snake "$work/missing.log" tracelet="$work/no-tracelet"
check "a missing tracelet fails the workflow" test $? -ne 0

checks_done workflow
