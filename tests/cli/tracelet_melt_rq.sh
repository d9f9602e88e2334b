#!/usr/bin/env bash
# tracelet --melt and --rq on a small RDML file made by rq_melt_rdml.py (two
# reference targets, a calibrator, a target four times richer in a treated
# sample, a sample whose reference never amplifies, melt curves of known
# Tm): the RQ table against an expected file and against the model, the
# 2^-ddCq figures against a hand computation from the Cq table, the melt
# peaks against the model, the JSON members, the same bytes with -j2, each
# table group whole or not at all, notes for inputs without melt curves or
# readings, the usage errors, the shared real melt file (when present), and
# a plate's melt readings in its RDML export (when the example is there).
#   tracelet_melt_rq.sh <tracelet> <examples dir> <expected dir> <RDML schema> <shared qpcr dir> <scratch dir>
# With DZ_UPDATE_EXPECTED=1 the expected RQ table is rewritten from this run.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 expected=$3 schema=$4 shared=$5 work=$6
rm -rf "$work" && mkdir -p "$work/in"
export SOURCE_DATE_EPOCH=1765000000
study=$work/in/rq_melt.rdml
python3 "$(dirname "${BASH_SOURCE[0]}")/rq_melt_rdml.py" "$study"

# --- --rq: the references the file names, the calibrator given ---
err=$("$tracelet" --rq --calibrator ctrl -o "$work/rq" "$study" 2>&1); rc=$?
check "--rq: exit 0" test $rc -eq 0
check "--rq writes the RQ table alone" test "$(ls "$work/rq")" = rq_melt.rdml.rq.tsv
check "--rq says nothing" test -z "$err"
if [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ]; then cp "$work/rq/rq_melt.rdml.rq.tsv" "$expected/"; fi
check "rq_melt.rdml.rq.tsv as expected" cmp "$work/rq/rq_melt.rdml.rq.tsv" "$expected/rq_melt.rdml.rq.tsv"
check "the fold change is the model's 4 within 5 %, inside its interval; the rest flagged" python3 - "$work/rq/rq_melt.rdml.rq.tsv" <<'PY'
import csv, sys
rows = {(r["sample"], r["target"]): r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
assert sorted(rows) == [("ctrl", "GOI"), ("noref", "GOI"), ("treated", "GOI")], sorted(rows)
t = rows[("treated", "GOI")]
assert t["reference"] == "REF1,REF2" and t["calibrator"] == "ctrl" and t["flags"] == "", t
assert abs(float(t["rq"]) / 4 - 1) <= 0.05, t
assert float(t["rq_low"]) < 4 < float(t["rq_high"]), t
c = rows[("ctrl", "GOI")]
assert float(c["rq"]) == 1 and float(c["rq_low"]) < 1 < float(c["rq_high"]), c
n = rows[("noref", "GOI")]
assert n["rq"] == n["rq_low"] == n["rq_high"] == "" and n["flags"] == "reference_undetermined", n
PY

# --- --rq-efficiency 2: 2^-ddCq by hand from the Cq table ---
"$tracelet" -s --cq --rq --rq-efficiency 2 --calibrator ctrl -o "$work/two" "$study"; rc=$?
check "--rq --rq-efficiency 2 with --cq: exit 0" test $rc -eq 0
check "2^-ddCq equals the hand computation from the Cq means" python3 - "$work/two/rq_melt.rdml" <<'PY'
import csv, statistics, sys
cq = {}
for r in csv.DictReader(open(sys.argv[1] + ".cq.tsv"), delimiter="\t"):
    if r["cq"]:
        cq.setdefault((r["sample"], r["target"]), []).append(float(r["cq"]))
mean = {k: statistics.mean(v) for k, v in cq.items()}
def dcq(sample):
    return mean[(sample, "GOI")] - (mean[(sample, "REF1")] + mean[(sample, "REF2")]) / 2
rows = {r["sample"]: r for r in csv.DictReader(open(sys.argv[1] + ".rq.tsv"), delimiter="\t")}
ddcq = dcq("treated") - dcq("ctrl")
assert rows["treated"]["efficiency"] == "2.0000", rows["treated"]
# The table's Cq values have three decimals: the quantity agrees to 0.2 %.
assert abs(float(rows["treated"]["rq"]) / 2 ** -ddcq - 1) < 2e-3, (rows["treated"], 2 ** -ddcq)
assert abs(float(rows["treated"]["ddcq"]) - ddcq) < 2e-3, (rows["treated"], ddcq)
PY

# --- --reference overrides the file's references ---
"$tracelet" -s --rq --reference REF2 --calibrator ctrl -o "$work/ref2" "$study"; rc=$?
check "--reference REF2: exit 0" test $rc -eq 0
check "--reference REF2: REF1 is a target like the others" python3 - "$work/ref2/rq_melt.rdml.rq.tsv" <<'PY'
import csv, sys
rows = {(r["sample"], r["target"]): r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
assert all(r["reference"] == "REF2" for r in rows.values()), rows
assert ("treated", "REF1") in rows and ("noref", "REF1") in rows, sorted(rows)
assert rows[("noref", "REF1")]["flags"] == "no_cq", rows[("noref", "REF1")]
assert rows[("noref", "GOI")]["flags"] == "", rows[("noref", "GOI")]
PY
err=$("$tracelet" --rq -o "$work/nocal" "$study" 2>&1); rc=$?
check "--rq without a calibrator: rows flagged, a note, exit 0" test "$rc|$err" = \
  "0|tracelet: $study: no calibrator sample is named: no relative quantity can be given"
check "...every row flagged no_calibrator" python3 - "$work/nocal/rq_melt.rdml.rq.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert len(rows) == 3 and all("no_calibrator" in r["flags"] and r["rq"] == "" for r in rows), rows
PY

# --- --melt: the peaks against the model ---
err=$("$tracelet" --melt -o "$work/melt" "$study" 2>&1); rc=$?
check "--melt: exit 0, nothing said" test "$rc|$err" = "0|"
check "--melt writes the two melt tables" test "$(ls "$work/melt" | tr '\n' ' ')" = \
  "rq_melt.rdml.melt.tsv rq_melt.rdml.meltcurves.tsv "
check "each well's main Tm within 0.1 of the model; dimers and the second product flagged" python3 - "$work/melt/rq_melt.rdml" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1] + ".melt.tsv"), delimiter="\t"))
main = {r["well"]: r for r in rows if r["peak"] == "1"}
assert len(main) == 30, len(main)
model = {"GOI": 84.0, "REF1": 80.0, "REF2": 82.0}
for r in main.values():
    dimer = r["sample"] == "NTC" or (r["sample"] == "noref" and r["target"] == "REF1")
    tm = 74.0 if dimer else model[r["target"]]
    assert abs(float(r["tm"]) - tm) <= 0.1, r
    assert ("primer_dimer" in r["flags"]) == dimer, r
    assert ("several_products" in r["flags"]) == (r["sample"] == "noref" and r["target"] == "GOI"), r
second = [r for r in rows if r["peak"] == "2"]
# The second product's own peak sits on the main one's flank: within 1 degree.
assert len(second) == 3 and all(abs(float(r["tm"]) - 88.0) <= 1.0 for r in second), second
curves = list(csv.DictReader(open(sys.argv[1] + ".meltcurves.tsv"), delimiter="\t"))
assert len(curves) == 30 * 61, len(curves)
PY

# --- JSON: qpcr.melt and qpcr.rq beside the amplification results ---
"$tracelet" -s --melt --rq --calibrator ctrl --json -o "$work/json" "$study"; rc=$?
check "--melt --rq --json: exit 0" test $rc -eq 0
check "--melt --rq --json: the tables and the JSON" test "$(ls "$work/json" | tr '\n' ' ')" = \
  "rq_melt.rdml.json rq_melt.rdml.melt.tsv rq_melt.rdml.meltcurves.tsv rq_melt.rdml.rq.tsv "
check "the JSON parses, its qpcr member holds melt and rq as the tables do" python3 - "$work/json/rq_melt.rdml" <<'PY'
import csv, json, sys
q = json.load(open(sys.argv[1] + ".json"))["qpcr"]
assert list(q) == ["source", "ok", "failure", "wells", "targets", "standards", "notes", "melt", "rq"], list(q)
assert q["ok"] is True and len(q["wells"]) == 30
assert q["melt"]["ok"] is True and len(q["melt"]["wells"]) == 30
rq = list(csv.DictReader(open(sys.argv[1] + ".rq.tsv"), delimiter="\t"))
assert [(r["sample"], r["target"]) for r in q["rq"]["rows"]] == [(r["sample"], r["target"]) for r in rq]
assert q["rq"]["references"] == ["REF1", "REF2"] and q["rq"]["calibrator"] == "ctrl", q["rq"]
PY
"$tracelet" -s --melt --json -o "$work/meltjson" "$study"; rc=$?
check "--melt --json alone: the JSON keeps the amplification results, without rq" python3 - "$work/meltjson/rq_melt.rdml.json" <<'PY'
import json, sys
q = json.load(open(sys.argv[1]))["qpcr"]
assert list(q) == ["source", "ok", "failure", "wells", "targets", "standards", "notes", "melt"], list(q)
PY

# --- workers give the same bytes ---
cp "$study" "$work/in/copy.rdml"
"$tracelet" -s --melt --rq --calibrator ctrl --json -o "$work/j1" "$work/in/*.rdml"; rc1=$?
"$tracelet" -s --melt --rq --calibrator ctrl --json -j2 -o "$work/j2" "$work/in/*.rdml"; rc2=$?
check "a pattern with and without workers: exit 0" test "$rc1$rc2" = 00
check "-j2 writes the same files, byte for byte" diff -r "$work/j1" "$work/j2"
check "each input its four files" test "$(ls "$work/j2" | wc -l)" -eq 8

# --- each table group whole or not at all; a table not written fails the input ---
mkdir -p "$work/blocked/rq_melt.rdml.meltcurves.tsv" "$work/blocked2/rq_melt.rdml.rq.tsv"
err=$("$tracelet" --melt --rq --calibrator ctrl -o "$work/blocked" "$study" 2>&1); rc=$?
check "a melt table that cannot be written: exit 2" test $rc -eq 2
check "...says which file" grep -q "^tracelet: $study: cannot write $work/blocked/rq_melt.rdml.meltcurves.tsv: " <<<"$err"
check "...and the RQ table stands" test -f "$work/blocked/rq_melt.rdml.rq.tsv"
err=$("$tracelet" --melt --rq --calibrator ctrl -o "$work/blocked2" "$study" 2>&1); rc=$?
check "an RQ table that cannot be written: exit 2, the melt tables stand" test \
  "$rc|$(ls "$work/blocked2" | tr '\n' ' ')" = \
  "2|rq_melt.rdml.melt.tsv rq_melt.rdml.meltcurves.tsv rq_melt.rdml.rq.tsv "

# --- inputs without melt curves or readings ---
err=$("$tracelet" --melt -o "$work/nomelt" "$examples/qpcr_96.qdx" 2>&1); rc=$?
check "a plate without melt readings: a note, exit 0, no tables" test "$rc|$err|$(ls "$work/nomelt" 2>/dev/null)" = \
  "0|tracelet: $examples/qpcr_96.qdx: no melt curves: no melt tables written|"
err=$("$tracelet" --melt --rq -o "$work/trace" "$examples/run_le.fsa" 2>&1); rc=$?
check "a trace with --melt --rq: a note, exit 0" test "$rc|$err" = \
  "0|tracelet: $examples/run_le.fsa: a trace file has no qPCR readings: no melt or RQ tables written"
# A template: a plate made from a sample sheet, without readings.
printf 'well,sample,detector,reporter,task\nA1,S1,IL6,FAM,unknown\nA2,water,IL6,FAM,ntc\n' >"$work/sheet.csv"
"$tracelet" -s --make-plate "$work/sheet.csv" "$work/template.qdt"
err=$("$tracelet" --rq -o "$work/tpl" "$work/template.qdt" 2>&1); rc=$?
check "a template fails --rq: exit 2 and why" test "$rc|$err" = \
  "2|tracelet: $work/template.qdt: no raw readings: a template"

# --- usage errors: nothing made ---
while IFS='|' read -r said words; do
  err=$(eval "\"$tracelet\" $words -o \"$work/usage\" \"$study\"" 2>&1); rc=$?
  check "usage: $words" test "$rc|$(head -n1 <<<"$err")" = "1|tracelet: $said"
done <<'EOF_TABLE'
--reference goes with --rq|--cq --reference REF1
--calibrator goes with --rq|--melt --calibrator ctrl
--rq-efficiency goes with --rq|--rq-efficiency 2
--reference goes with --rq|--reference REF1 --rq-efficiency 2
--reference takes target names separated by commas (REF1,)|--rq --reference REF1,
--reference takes target names separated by commas (,REF1)|--rq --reference ,REF1
--reference takes target names separated by commas (A,,B)|--rq --reference A,,B
--reference takes target names separated by commas ()|--rq --reference ''
option --calibrator requires a sample|--rq --calibrator ''
--rq-efficiency takes a number above 1, at most 10 (1)|--rq --rq-efficiency 1
--rq-efficiency takes a number above 1, at most 10 (0.9)|--rq --rq-efficiency 0.9
--rq-efficiency takes a number above 1, at most 10 (10.5)|--rq --rq-efficiency 10.5
--rq-efficiency takes a number above 1, at most 10 (nan)|--rq --rq-efficiency nan
--rq-efficiency takes a number above 1, at most 10 (2x)|--rq --rq-efficiency 2x
--baseline goes with --cq, --rq, --melt or --rdml|--json --baseline auto
--catalog stores no melt or RQ tables: it goes without --melt and --rq|--melt --catalog x.sqlite
--catalog stores no melt or RQ tables: it goes without --melt and --rq|--rq --catalog x.sqlite
EOF_TABLE
check "usage errors make nothing" test ! -e "$work/usage" -a ! -e x.sqlite
"$tracelet" -s --rq --rq-efficiency 10 --calibrator ctrl -o "$work/ten" "$study"; rc=$?
check "--rq-efficiency 10, the most: exit 0" test $rc -eq 0

# --- the shared real melt curves: a row per well or more, no failure ---
if [ -f "$shared/melt_50_wells.rdml" ]; then
  "$tracelet" -s --melt -o "$work/real" "$shared/melt_50_wells.rdml"; rc=$?
  check "melt_50_wells.rdml --melt: exit 0" test $rc -eq 0
  check "melt_50_wells.rdml: 50 wells, a row each or more, a Tm in every main peak" python3 - "$work/real/melt_50_wells.rdml.melt.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert len(rows) >= 50 and len({r["well"] for r in rows}) == 50, len(rows)
main = [r for r in rows if r["peak"] == "1"]
assert len(main) == 50 and all(70 < float(r["tm"]) < 95 for r in main), main[:3]
PY
else
  echo "tracelet_melt_rq: skipped the real melt curves: no $shared/melt_50_wells.rdml"
fi

# --- a plate's melt readings in its RDML export, valid RDML 1.3 ---
if [ -f "$examples/qpcr_melt_96.qdx" ]; then
  "$tracelet" -s --melt --rdml -o "$work/plate" "$examples/qpcr_melt_96.qdx"; rc=$?
  check "the SYBR melt run with --melt --rdml: exit 0" test $rc -eq 0
  python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("rdml_data.xml"))' \
    "$work/plate/qpcr_melt_96.qdx.rdml" >"$work/plate/rdml_data.xml"
  if [ -f "$schema" ]; then
    check "its RDML with melt data is valid RDML 1.3" xmllint --noout --schema "$schema" "$work/plate/rdml_data.xml"
  fi
  check "its reacts carry meltTemp and mdp as the melt table says" python3 - "$work/plate" <<'PY'
import csv, sys
import xml.etree.ElementTree as ET
ns = {"r": "http://www.rdml.org"}
data = ET.parse(sys.argv[1] + "/rdml_data.xml").getroot().findall(".//r:react/r:data", ns)
melted = [d for d in data if d.findall("r:mdp", ns)]
rows = list(csv.DictReader(open(sys.argv[1] + "/qpcr_melt_96.qdx.melt.tsv"), delimiter="\t"))
assert melted and len(melted) == len({(r["well"], r["target"]) for r in rows}), (len(melted), len(rows))
assert sum(1 for d in melted if d.find("r:meltTemp", ns) is not None) == sum(1 for r in rows if r["peak"] == "1")
PY
else
  echo "tracelet_melt_rq: skipped the plate's melt readings: no $examples/qpcr_melt_96.qdx"
fi

checks_done tracelet_melt_rq
