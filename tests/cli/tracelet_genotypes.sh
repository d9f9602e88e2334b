#!/usr/bin/env bash
# tracelet --genotypes on the allelic discrimination examples (plate_96.qdt,
# genotypes_384.qdx): the 96-well table against an expected file, the
# least confidence, the JSON member against the table, the same bytes with
# -j2, the cluster plot, the table whole or not at all, failures and notes
# for inputs that cannot be genotyped, the usage errors, and the catalog's
# genotypes table against the tables.
#   tracelet_genotypes.sh <tracelet> <examples dir> <expected dir> <scratch dir>
# With DZ_UPDATE_EXPECTED=1 the expected table is rewritten from this run.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/check.sh"
tracelet=$1 examples=$2 expected=$3 work=$4
rm -rf "$work" && mkdir -p "$work/in"
export SOURCE_DATE_EPOCH=1765000000
ad96=$examples/plate_96.qdt ad384=$examples/genotypes_384.qdx
cp "$ad96" "$ad384" "$work/in/"
header=$'well\tsample\tmarker\tallele_x\tallele_y\tx\ty\tcall\tconfidence\tstored_call\tflags'

# --- the 96-well plate: the table alone, as expected ---
err=$("$tracelet" --genotypes -o "$work/one" "$ad96" 2>&1); rc=$?
check "--genotypes: exit 0" test $rc -eq 0
check "--genotypes writes the genotype table alone" test "$(ls "$work/one")" = plate_96.qdt.genotypes.tsv
if [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ]; then cp "$work/one/plate_96.qdt.genotypes.tsv" "$expected/"; fi
check "plate_96.qdt.genotypes.tsv as expected" cmp "$work/one/plate_96.qdt.genotypes.tsv" \
  "$expected/plate_96.qdt.genotypes.tsv"
check "its header" test "$(head -n 1 "$work/one/plate_96.qdt.genotypes.tsv")" = "$header"
check "each row eleven cells; calls in words; confidences from 0 to 1; no nan" python3 - \
  "$work/one/plate_96.qdt.genotypes.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert rows, "no rows"
words = {"undetermined", "no_amplification", "ntc"}
for r in rows:
    assert None not in r and len(r) == 11, r
    x, y = r["allele_x"], r["allele_y"]
    assert r["call"] in words | {f"{x}/{x}", f"{x}/{y}", f"{y}/{y}"}, r
    assert "nan" not in "\t".join(r.values()).lower(), r
    if r["confidence"]:
        assert 0 <= float(r["confidence"]) <= 1, r
    if r["call"] in ("ntc", "no_amplification"):
        assert r["confidence"] == "", r
    assert ("disagrees" in r["flags"].split(",")) == (r["stored_call"] not in ("", r["call"])), r
PY

# --- --min-confidence: 1 leaves only certain calls, 0 flags none ---
"$tracelet" -s --genotypes --min-confidence 1 -o "$work/strict" "$ad96"; rc1=$?
"$tracelet" -s --genotypes --min-confidence 0 -o "$work/lax" "$ad96"; rc0=$?
check "--min-confidence 1 and 0: exit 0" test "$rc1$rc0" = 00
check "a stricter least confidence only turns calls undetermined, flagged low_confidence" python3 - \
  "$work/one/plate_96.qdt.genotypes.tsv" "$work/strict/plate_96.qdt.genotypes.tsv" \
  "$work/lax/plate_96.qdt.genotypes.tsv" <<'PY'
import csv, sys
usual, strict, lax = ([r for r in csv.DictReader(open(p), delimiter="\t")] for p in sys.argv[1:])
assert len(usual) == len(strict) == len(lax)
key = lambda r: (r["well"], r["marker"])
for u, s, l in zip(usual, strict, lax):
    assert key(u) == key(s) == key(l)
    assert "low_confidence" not in l["flags"], l
    if s["call"] != u["call"]:
        assert s["call"] == "undetermined" and "low_confidence" in s["flags"], (u, s)
    if "low_confidence" in u["flags"]:
        assert l["call"] != "undetermined" or "far_from_cluster" in l["flags"] or \
            "single_detector" in l["flags"], (u, l)
PY

# --- JSON: the genotypes member, as the table has it ---
"$tracelet" -s --genotypes --json -o "$work/json" "$ad96"; rc=$?
check "--genotypes --json: exit 0, the table and the JSON" test "$rc|$(ls "$work/json" | tr '\n' ' ')" = \
  "0|plate_96.qdt.genotypes.tsv plate_96.qdt.json "
check "the JSON parses; its genotypes member has the table's wells and calls" python3 - "$work/json/plate_96.qdt" <<'PY'
import csv, json, sys
doc = json.load(open(sys.argv[1] + ".json"))
g = doc["genotypes"]
assert g["ok"] is True and g["failure"] in ("", None), g.get("failure")
rows = list(csv.DictReader(open(sys.argv[1] + ".genotypes.tsv"), delimiter="\t"))
assert [(w["well"], w["marker"], w["call"]) for w in g["wells"]] == \
    [(r["well"], r["marker"], r["call"]) for r in rows], "wells differ"
for m in g["markers"]:
    mine = [r["call"] for r in rows if r["marker"] == m["name"]]
    x, y = m["allele_x"], m["allele_y"]
    counts = {"xx": f"{x}/{x}", "xy": f"{x}/{y}", "yy": f"{y}/{y}", "undetermined": "undetermined",
              "no_amplification": "no_amplification", "ntc": "ntc"}
    assert m["wells"] == len(mine) == sum(m[k] for k in counts), m
    for k, call in counts.items():
        assert m[k] == mine.count(call), (m, k)
assert "qpcr" not in doc
PY

# --- workers give the same bytes; a pattern's files each get their table ---
"$tracelet" -s --genotypes --json -o "$work/j1" "$work/in/*"; rc1=$?
"$tracelet" -s --genotypes --json -j2 -o "$work/j2" "$work/in/*"; rc2=$?
check "a pattern with and without workers: exit 0" test "$rc1$rc2" = 00
check "-j2 writes the same files, byte for byte" diff -r "$work/j1" "$work/j2"
check "each input its table and JSON" test "$(ls "$work/j2" | tr '\n' ' ')" = \
  "genotypes_384.qdx.genotypes.tsv genotypes_384.qdx.json plate_96.qdt.genotypes.tsv plate_96.qdt.json "
check "the 384-well plate: its calls cover four quadrants of rows" python3 - \
  "$work/j2/genotypes_384.qdx.genotypes.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert {r["well"][0] for r in rows} > set("ABCDEFGH") and any(r["well"][0] == "P" for r in rows), \
    sorted({r["well"][0] for r in rows})
assert any(r["call"].count("/") == 1 for r in rows), "no genotype called"
PY

# --- the cluster plot with -g, when the pictures draw one ---
"$tracelet" -s --genotypes -g -o "$work/plot" "$ad96"; rc=$?
check "--genotypes -g: exit 0" test $rc -eq 0
if [ -f "$work/plot/plate_96.qdt.genotypes.svg" ]; then
  check "the cluster plot is well-formed XML" xmllint --noout "$work/plot/plate_96.qdt.genotypes.svg"
else
  echo "tracelet_genotypes: no cluster plot drawn"
fi

# --- the report page carries the calls only when they were made ---
"$tracelet" -s --genotypes --html "$work/page" "$ad96"; rc1=$?
"$tracelet" -s --html "$work/page0" "$ad96"; rc0=$?
check "--genotypes --html: exit 0, the page's data holds the calls" test \
  "$rc1$rc0|$(grep -c '"genotypes":{"ok":true' "$work/page/plate_96.qdt.html")" = "00|1"
check "...and without --genotypes, none" test \
  "$(grep -c '"genotypes":null' "$work/page0/plate_96.qdt.html")|$(grep -c '"genotypes":{' "$work/page0/plate_96.qdt.html")" = "1|0"

# --- the table whole or not at all; one not written fails the input ---
mkdir -p "$work/blocked/plate_96.qdt.genotypes.tsv"
err=$("$tracelet" --genotypes -o "$work/blocked" "$ad96" 2>&1); rc=$?
check "a genotype table that cannot be written: exit 2" test $rc -eq 2
check "...says which file" grep -q "^tracelet: $ad96: cannot write $work/blocked/plate_96.qdt.genotypes.tsv: " <<<"$err"

# --- inputs that cannot be genotyped: a failure, or a note ---
while IFS='|' read -r input options code said; do
  err=$(eval "\"$tracelet\" $options -o \"$work/other\" \"$examples/$input\"" 2>&1); rc=$?
  check "$input $options: exit $code and why" test "$rc|$err" = "$code|tracelet: $examples/$input: $said"
done <<'EOF_TABLE'
qpcr_96.qdx|--genotypes|2|no markers: not an allelic discrimination plate
run_le.fsa|--genotypes|0|a trace file has no qPCR readings: no genotype table written
run_le.fsa|--genotypes --cq|0|a trace file has no qPCR readings: no Cq or genotype tables written
EOF_TABLE
check "...and no genotype table for them" test -z "$(ls "$work/other" 2>/dev/null | grep genotypes)"
"$tracelet" -s --genotypes --json -o "$work/nomarkers" "$examples/qpcr_96.qdx"; rc=$?
check "a plate without markers: exit 2, its JSON says why" python3 - "$rc" "$work/nomarkers/qpcr_96.qdx.json" <<'PY'
import json, sys
assert sys.argv[1] == "2", sys.argv[1]
g = json.load(open(sys.argv[2]))["genotypes"]
assert g["ok"] is False and g["failure"] == "no markers: not an allelic discrimination plate", g
PY
"$tracelet" -s --genotypes -o "$work/mixed" "$work/in/*" "$examples/qpcr_96.qdx"; rc=$?
check "a run where one plate cannot be genotyped: exit 2, the others' tables made" test \
  "$rc|$(ls "$work/mixed" | tr '\n' ' ')" = "2|genotypes_384.qdx.genotypes.tsv plate_96.qdt.genotypes.tsv "

# --- usage errors: nothing made ---
while IFS='|' read -r said words; do
  err=$(eval "\"$tracelet\" $words -o \"$work/usage\" \"$ad96\"" 2>&1); rc=$?
  check "usage: $words" test "$rc|$(head -n1 <<<"$err")" = "1|tracelet: $said"
done <<'EOF_TABLE'
--min-confidence goes with --genotypes|--min-confidence 0.9
--min-confidence goes with --genotypes|--cq --min-confidence 0.9
--min-confidence takes a number from 0 to 1 (1.5)|--genotypes --min-confidence 1.5
--min-confidence takes a number from 0 to 1 (-0.1)|--genotypes --min-confidence -0.1
--min-confidence takes a number from 0 to 1 (nan)|--genotypes --min-confidence nan
--min-confidence takes a number from 0 to 1 (0.9x)|--genotypes --min-confidence 0.9x
--min-confidence takes a number from 0 to 1 ()|--genotypes --min-confidence ''
EOF_TABLE
check "usage errors make nothing" test ! -e "$work/usage"

# --- the catalog: the genotypes table holds the tables' rows ---
cd "$work" || exit 1
err=$("$tracelet" --catalog lab.sqlite --genotypes in 2>&1); rc=$?
check "--catalog --genotypes: exit 0, no table beside the files" test \
  "$rc|$(ls in | tr '\n' ' ')" = "0|genotypes_384.qdx plate_96.qdt "
check "the genotypes rows are the tables' rows" python3 - lab.sqlite j1 <<'PY'
import csv, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name in ("plate_96.qdt", "genotypes_384.qdx"):
    got = db.execute(
        "SELECT g.well, ifnull(g.sample, ''), g.marker, g.allele_x, g.allele_y, g.x, g.y, g.call, g.confidence, "
        "ifnull(g.stored_call, ''), ifnull(g.flags, '') FROM genotypes g JOIN files f ON f.id = g.file_id "
        "WHERE f.path LIKE ? ORDER BY g.rowid", ("%/" + name,)).fetchall()
    rows = list(csv.DictReader(open(f"{sys.argv[2]}/{name}.genotypes.tsv"), delimiter="\t"))
    assert len(got) == len(rows) and rows, (name, len(got), len(rows))
    for g, r in zip(got, rows):
        texts = (g[0], g[1], g[2], g[3], g[4], g[7], g[9], g[10])
        assert texts == tuple(r[k] for k in ("well", "sample", "marker", "allele_x", "allele_y", "call",
                                              "stored_call", "flags")), (g, r)
        for value, cell in ((g[5], r["x"]), (g[6], r["y"]), (g[8], r["confidence"])):
            assert (value is None) == (cell == ""), (g, r)
            if cell:
                decimals = len(cell.split(".")[1]) if "." in cell else 0
                assert abs(value - float(cell)) <= 0.5 * 10 ** -decimals * (1 + 1e-9), (g, r)
opts = {o for (o,) in db.execute("SELECT options FROM files")}
assert opts == {"genotypes(min_confidence=0.95)"}, opts
PY
"$tracelet" -s --catalog lab_j2.sqlite --genotypes -j2 in; rc=$?
check "with workers, the same catalog rows" test "$rc|$(python3 "$here/catalog_rows.py" lab_j2.sqlite)" = \
  "0|$(python3 "$here/catalog_rows.py" lab.sqlite)"
err=$("$tracelet" --catalog lab.sqlite --genotypes --min-confidence 0.5 in 2>&1); rc=$?
check "another least confidence reads the plates again" test "$rc|$err" = \
  "0|tracelet: catalog lab.sqlite: 0 new, 0 changed, 2 re-read for new options, 0 unchanged, 0 missing, 0 failed"
err=$("$tracelet" --catalog lab.sqlite --genotypes --min-confidence 0.5 in 2>&1); rc=$?
check "...and the same one leaves them" test "$rc|$err" = \
  "0|tracelet: catalog lab.sqlite: 0 new, 0 changed, 2 unchanged, 0 missing, 0 failed"
cp "$examples/qpcr_96.qdx" in/
err=$("$tracelet" --catalog lab.sqlite --genotypes --min-confidence 0.5 in 2>&1); rc=$?
check "a plate without markers fails its record, as --cq fails a template" test "$rc|$err" = \
  "2|tracelet: in/qpcr_96.qdx: no markers: not an allelic discrimination plate
tracelet: catalog lab.sqlite: 1 new, 0 changed, 2 unchanged, 0 missing, 1 failed"

"$tracelet" -s --catalog merged.sqlite --merge lab.sqlite; rc=$?
check "merged, the genotypes rows come along" test \
  "$rc|$(sqlite3 merged.sqlite 'SELECT count(*), sum(confidence) FROM genotypes')" = \
  "0|$(sqlite3 lab.sqlite 'SELECT count(*), sum(confidence) FROM genotypes')"

checks_done tracelet_genotypes
