#!/usr/bin/env bash
# tracelet's fragment sizing: the peak and allele tables of the fragment
# examples against expected files, the sizing in the summary, the JSON, the
# picture and the report page, a ladder that is not there, the same outputs
# with workers, and the usage errors of the sizing options.
#   tracelet_sizing.sh <tracelet> <examples dir> <expected dir> <scratch dir>
# With DZ_UPDATE_EXPECTED=1 the expected tables are rewritten from this run.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 expected=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
py() { python3 - "$@"; }

(cd "$examples" && "$tracelet" -s --peaks --bins fragments_panel.tsv --json -g --summary "$work/summary.tsv" \
  --html "$work/html" -o "$work/one" fragments_4dye.fsa fragments_5dye.fsa); rc=$?
check "the fragment examples size" test $rc -eq 0
names="fragments_4dye.fsa.peaks.tsv fragments_4dye.fsa.alleles.tsv fragments_5dye.fsa.peaks.tsv
  fragments_5dye.fsa.alleles.tsv"
if [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ]; then
  for f in $names; do cp "$work/one/$f" "$expected/$f"; done
fi
for f in $names; do
  check "$f as expected" cmp "$work/one/$f" "$expected/$f"
done

check "the summary holds the ladder and the quality" py "$work/summary.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline=""), delimiter="\t"))
assert [r["ladder_matched"] for r in rows] == ["15/16", "15/16"], rows
assert all(0.9 < float(r["sizing_quality"]) <= 1 for r in rows), rows
PY
for f in fragments_4dye fragments_5dye; do
  check "$f JSON has its sizing" py "$work/one/$f.fsa.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
s = doc["sizing"]
assert s["ok"] is True and s["standard"] == "ladder500-16", s
assert len(s["matches"]) == 15 and all(m["scan"] > 0 for m in s["matches"]), s["matches"]
# The instrument's own ladder peaks, each sized again by us.
stored = [p for p in s["stored"] if p["source"] == "SdPk"]
assert stored and all(p["size_bp"] is None or abs(p["size_bp"] - p["stored_bp"]) < 1 for p in stored), stored
PY
  check "$f.svg parses" xmllint --noout "$work/one/$f.fsa.svg"
  check "$f.svg has a bp axis" grep -q 'class="bp-axis"' "$work/one/$f.fsa.svg"
  check "$f page carries the bp axis" grep -q '"sizing":{"standard":"ladder500-16"' "$work/html/$f.fsa.html"
done

# The same outputs from worker processes.
(cd "$examples" && "$tracelet" -s -j 2 --peaks --bins fragments_panel.tsv --json -g -o "$work/two" \
  fragments_4dye.fsa fragments_5dye.fsa); rc=$?
check "workers size too" test $rc -eq 0
check "workers write the same files" diff -r "$work/one" "$work/two"

# Sequencing runs carry no size standard: their sizing fails, sizes
# nothing and says how much of the ladder it found, even where the base
# peaks of the last dye could be taken for a ladder.
for f in run_4dye run_5dye run_le; do
  err=$("$tracelet" -s --peaks --bins "$examples/fragments_panel.tsv" -o "$work/seq" "$examples/$f.fsa" 2>&1); rc=$?
  check "$f: no ladder exits 2" test $rc -eq 2
  check "$f: no ladder says so" grep -Eq "^tracelet: $examples/$f.fsa: sizing failed: [0-9]+ of 16 ladder fragments found$" <<<"$err"
  check "$f: no ladder sizes no peak" py "$work/seq/$f.fsa.peaks.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline=""), delimiter="\t"))
assert rows and all(r["size_bp"] == "" for r in rows), rows[:3]
PY
  check "$f: no ladder calls no allele" test ! -e "$work/seq/$f.fsa.alleles.tsv"
done

# A sizing that fails leaves no trace of the ladder in any output: the
# ladder's dye taken for the sample's finds a few peaks on a curve, but
# none of them gets a ladder length or a size.
(cd "$examples" && "$tracelet" -s --peaks --bins fragments_panel.tsv --json -g --summary "$work/failed.tsv" \
  --html "$work/failed-html" --standard-dye 1 -o "$work/failed" fragments_4dye.fsa run_le.fsa) 2>"$work/failed.err"
rc=$?
check "failed sizings exit 2" test $rc -eq 2
check "failed sizings say so" test "$(grep -Ec '^tracelet: (fragments_4dye|run_le)\.fsa: sizing failed: [0-9]+ of 16 ladder fragments found$' "$work/failed.err")" = 2
"$tracelet" -s --peaks --catalog "$work/failed.db" --standard-dye 1 "$examples/fragments_4dye.fsa" 2>/dev/null
check "a failed sizing is failed in the catalog" test $? -eq 2
check "failed sizings show no ladder" py "$work" <<'PY'
import csv, json, sqlite3, sys
work = sys.argv[1]
failed = []
for f in ("fragments_4dye.fsa", "run_le.fsa"):
    rows = list(csv.DictReader(open(f"{work}/failed/{f}.peaks.tsv", newline=""), delimiter="\t"))
    assert rows and all(r["size_bp"] == "" and r["ladder_bp"] == "" for r in rows), f
    s = json.load(open(f"{work}/failed/{f}.json"))["sizing"]
    assert s["ok"] is False and s["matches"] == [] and 0 < s["matched_count"] < 12, s
    failed.append(s["matched"])
    assert all(p["size_bp"] is None for p in s["stored"]), s["stored"]
    assert 'class="bp-axis"' not in open(f"{work}/failed/{f}.svg").read(), f
    page = open(f"{work}/failed-html/{f}.html").read()  # the failure shown, and no base-pair axis
    assert '"ok":false' in page and '"first_bp"' not in page, f
rows = list(csv.DictReader(open(f"{work}/failed.tsv", newline=""), delimiter="\t"))
assert [r["ladder_matched"] for r in rows] == [m.replace(" of ", "/") for m in failed], rows
db = sqlite3.connect(f"{work}/failed.db")
assert db.execute("select status from files").fetchall() == [("failed",)]
n, ladder, sized = db.execute("select count(*), count(ladder_bp), count(size_bp) from peaks").fetchone()
assert n > 0 and ladder == sized == 0, (n, ladder, sized)
PY
check "failed sizings call no allele" test ! -e "$work/failed/fragments_4dye.fsa.alleles.tsv"
check "failed sizings' pictures parse" xmllint --noout "$work/failed/fragments_4dye.fsa.svg" "$work/failed/run_le.fsa.svg"

# A quality floor of 1 fails with both numbers written apart.
err=$("$tracelet" -s --peaks --min-quality 1 -o "$work/floor" "$examples/fragments_4dye.fsa" 2>&1); rc=$?
check "--min-quality 1 exits 2" test $rc -eq 2
check "--min-quality 1 says by how much" grep -Eq "sizing quality 0\.[0-9]{3,} is below 1\.00$" <<<"$err"

# Built-in standards by name in any case.
"$tracelet" -s --peaks --size-standard LADDER500-16 -o "$work/upper" "$examples/fragments_4dye.fsa"; rc=$?
check "--size-standard LADDER500-16 sizes" test $rc -eq 0
check "--size-standard LADDER500-16 is ladder500-16" cmp "$work/upper/fragments_4dye.fsa.peaks.tsv" \
  "$expected/fragments_4dye.fsa.peaks.tsv"

# A plate has no fragments: a note, no table, no failure.
err=$("$tracelet" --peaks -o "$work/plate" "$examples/plate_96.qdt" 2>&1); rc=$?
check "a plate with --peaks exits 0" test $rc -eq 0
check "a plate with --peaks says why" grep -q "has no fragments to size" <<<"$err"

# A user's ladder and the cubic fit.
printf '# the first eight of the default ladder\n35\n50\n75\n100\n\n139\n150\n160\n200\n' >"$work/eight.txt"
"$tracelet" -s --peaks --size-standard "$work/eight.txt" --sizing cubic -o "$work/own" \
  "$examples/fragments_4dye.fsa"; rc=$?
check "a ladder file and the cubic fit" test $rc -eq 0
check "the cubic fit sizes within the ladder" py "$work/own/fragments_4dye.fsa.peaks.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline=""), delimiter="\t"))
sized = [r for r in rows if r["dye"] == "1" and r["size_bp"]]
assert sized and all(35 <= float(r["size_bp"]) <= 200 for r in sized), sized
assert any(abs(float(r["size_bp"]) - 104) < 1 for r in sized), sized
PY

# Errors of the options, each with its message.
while IFS='|' read -r want message args; do
  # shellcheck disable=SC2086
  err=$("$tracelet" -s $args -o "$work/bad" "$examples/fragments_4dye.fsa" 2>&1); rc=$?
  check "'$args' exits $want" test $rc -eq "$want"
  check "'$args' says: $message" grep -qF -- "$message" <<<"$err"
done <<EOF
1|--standard-dye takes a dye number from 1 to 5 (7)|--peaks --standard-dye 7
1|--sizing takes local_southern or cubic (spline)|--peaks --sizing spline
1|the sizing options go with --peaks or --bins|--standard-dye 4
1|the sizing options go with --peaks or --bins|--peak-height 50
1|option --peak-fraction takes a number from 0 to 1 (2)|--peaks --peak-fraction 2
2|tracelet: $work/none.txt: no such file, nor a size standard built in (ladder500-16, ladder600-36, ladder1200-68)|--peaks --size-standard $work/none.txt
2|tracelet: nosuch: no such file, nor a size standard built in (ladder500-16, ladder600-36, ladder1200-68)|--peaks --size-standard nosuch
2|tracelet: $work: is a directory|--peaks --size-standard $work
2|tracelet: $examples/run_le.fsa:|--bins $examples/run_le.fsa
EOF
check "refused options write nothing" test ! -e "$work/bad"

checks_done tracelet_sizing
