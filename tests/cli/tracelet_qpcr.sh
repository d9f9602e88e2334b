#!/usr/bin/env bash
# tracelet --cq: the tables of the simulated run against expected files and
# its standard curve against the model's efficiency, the same files with
# -j2, the JSON member, RDML with data (valid RDML 1.3) read back as an
# input, RDML files as inputs, the summary and catalog rows, the shared
# real dilution series (when present), templates, traces, zips that are not
# RDML, and the usage errors.
#   tracelet_qpcr.sh <tracelet> <examples dir> <expected dir> <RDML schema> <shared qpcr dir> <scratch dir>
# With DZ_UPDATE_EXPECTED=1 the expected tables are rewritten from this run.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 expected=$3 schema=$4 shared=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
export SOURCE_DATE_EPOCH=1765000000
run=$examples/qpcr_96.qdx
member() { python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("rdml_data.xml"))' "$1"; }

# --- the simulated run: whole tables as expected ---
"$tracelet" --cq -o "$work/one" "$run"; rc=$?
check "--cq on the simulated run: exit 0" test $rc -eq 0
check "--cq writes the three tables" test "$(ls "$work/one")" = "$(printf 'qpcr_96.qdx.%s\n' cq.tsv curves.tsv stdcurve.tsv)"
if [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ]; then
  for f in qpcr_96.qdx.cq.tsv qpcr_96.qdx.stdcurve.tsv; do cp "$work/one/$f" "$expected/$f"; done
fi
for f in qpcr_96.qdx.cq.tsv qpcr_96.qdx.stdcurve.tsv; do
  check "$f as expected" cmp "$work/one/$f" "$expected/$f"
done
check "the standard curve's efficiency is the model's 1.92 within 0.02" python3 - "$work/one/qpcr_96.qdx.stdcurve.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert len(rows) == 1 and rows[0]["target"] == "GeneX", rows
assert abs(float(rows[0]["efficiency"]) - 1.92) <= 0.02, rows
PY
check "curves.tsv: a row per cycle of every curve, numbers only" python3 - "$work/one" <<'PY'
import csv, math, sys
d = sys.argv[1] + "/qpcr_96.qdx."
cq = list(csv.DictReader(open(d + "cq.tsv"), delimiter="\t"))
curves = list(csv.DictReader(open(d + "curves.tsv"), delimiter="\t"))
assert len(cq) == 94 and len(curves) == 94 * 40, (len(cq), len(curves))
assert all(math.isfinite(float(r["fluor"])) and math.isfinite(float(r["corrected"])) for r in curves)
assert not any("nan" in v.lower() for r in cq for v in r.values())
PY

# --- workers give the same files ---
mkdir -p "$work/in"
cp "$run" "$work/in/a.qdx" && cp "$run" "$work/in/b.qdx"
"$tracelet" -s --cq -o "$work/j1" "$work/in/*.qdx"; rc1=$?
"$tracelet" -s --cq -j2 -o "$work/j2" "$work/in/*.qdx"; rc2=$?
check "a pattern with and without workers: exit 0" test "$rc1$rc2" = 00
check "-j2 writes the same files" diff -r "$work/j1" "$work/j2"
check "each input its three tables" test "$(ls "$work/j2" | wc -l)" -eq 6

# --- what cannot be analysed ---
# A template: a plate made from a sample sheet, without readings.
printf 'well,sample,detector,reporter,task\nA1,S1,IL6,FAM,unknown\nA2,water,IL6,FAM,ntc\n' >"$work/sheet.csv"
"$tracelet" -s --make-plate "$work/sheet.csv" "$work/template.qdt"
err=$("$tracelet" --cq -o "$work/tpl" "$work/template.qdt" 2>&1); rc=$?
check "a template fails --cq: exit 2" test $rc -eq 2
check "a template says why" test "$err" = "tracelet: $work/template.qdt: no raw readings: a template"
check "a template gets no tables" test ! -e "$work/tpl/template.qdt.cq.tsv"
err=$("$tracelet" --cq -o "$work/trace" "$examples/run_le.fsa" 2>&1); rc=$?
check "a trace with --cq: a note, exit 0" test $rc -eq 0
check "a trace with --cq says why" test "$err" = "tracelet: $examples/run_le.fsa: a trace file has no qPCR readings: no Cq tables written"
check "a trace with --cq writes nothing" test -z "$(ls "$work/trace" 2>/dev/null)"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("content.xml", "<rdml/>")' "$work/in/other.rdml"
err=$("$tracelet" --cq -o "$work/zip" "$work/in/other.rdml" 2>&1); rc=$?
check "a zip without rdml_data.xml is neither kind" test "$err" = \
  "tracelet: $work/in/other.rdml: not a trace file or plate document (starts with \"PK\\x03\\x04\")"
check "...and fails: exit 2" test $rc -eq 2

# --- JSON, and RDML with data ---
"$tracelet" -s --cq --json --rdml -o "$work/all" "$run"; rc=$?
check "--cq --json --rdml: exit 0" test $rc -eq 0
check "the JSON parses and holds the results" python3 - "$work/all/qpcr_96.qdx.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
q = d["qpcr"]
assert q["ok"] is True and q["source"] == "plate", q.keys()
assert len(q["wells"]) == 94 and len(q["standards"]) == 1
assert "header" in d and "items" in d
PY
member "$work/all/qpcr_96.qdx.rdml" >"$work/all/rdml_data.xml"
check "the RDML parses" xmllint --noout "$work/all/rdml_data.xml"
if [ -f "$schema" ]; then
  check "the RDML with data is valid RDML 1.3" xmllint --noout --schema "$schema" "$work/all/rdml_data.xml"
else
  echo "tracelet_qpcr: skipped the schema check: no RDML schema at $schema"
fi
check "the RDML carries data points and Cq values" python3 - "$work/all/rdml_data.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
ns = {"r": "http://www.rdml.org"}
root = ET.parse(sys.argv[1]).getroot()
data = root.findall(".//r:react/r:data", ns)
assert len(data) == 94, len(data)
assert sum(1 for d in data if d.find("r:cq", ns) is not None) == 86
assert all(len(d.findall("r:adp", ns)) == 40 for d in data)
PY

# --- RDML files as inputs ---
cp "$work/all/qpcr_96.qdx.rdml" "$work/in/sim.rdml"
out=$("$tracelet" --cq --json --summary - -o "$work/rdml" "$work/in/sim.rdml" 2>"$work/rdml.err"); rc=$?
check "an RDML input with --cq: exit 0" test $rc -eq 0
check "an RDML input: three tables and the JSON" test "$(ls "$work/rdml" | wc -l)" -eq 4
check "an RDML input's JSON: file, kind and results" python3 - "$work/rdml/sim.rdml.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert list(d) == ["file", "kind", "qpcr"] and d["kind"] == "rdml", list(d)
assert d["qpcr"]["source"] == "rdml" and len(d["qpcr"]["wells"]) == 94
PY
check "an RDML input's summary row" test "$(cut -f2,3,20,21 <<<"$out" | tail -n1)" = "$(printf 'rdml\tok\t94\t86')"
err=$("$tracelet" --json -o "$work/rdml2" "$work/in/sim.rdml" 2>&1); rc=$?
check "an RDML input without --cq: notes, exit 0" test $rc -eq 0
check "...its JSON needs --cq" test "$err" = \
  "tracelet: $work/in/sim.rdml: an RDML file's JSON holds its qPCR results: none written without --cq, --melt or --rq"
err=$("$tracelet" "$work/in/sim.rdml" 2>&1); rc=$?
check "an RDML input has no dump, and names --cq" test "$rc|$err" = \
  "0|tracelet: $work/in/sim.rdml: an RDML file has no dump: --cq writes its qPCR results"
printf '<?xml version="1.0"?>\n<rdml version="1.3"><broken>' >"$work/in/broken.rdml"
err=$("$tracelet" --cq -o "$work/broken" "$work/in/broken.rdml" 2>&1); rc=$?
check "an RDML file that does not parse: exit 2 and why" test "$rc|${err%%(*}" = \
  "2|tracelet: $work/in/broken.rdml: not well-formed XML "
check "...and no tables" test -z "$(ls "$work/broken" 2>/dev/null)"

# --- pictures and the report: the amplification plot of the results ---
"$tracelet" -s --cq -g --html "$work/report" -o "$work/pics" "$examples/qpcr_96.qdx" "$work/in/sim.rdml"; rc=$?
check "-g and --html with --cq: exit 0" test $rc -eq 0
check "a plate: its map and its amplification plot" test "$(ls "$work/pics" | grep svg | tr '\n' ' ')" = \
  "qpcr_96.qdx.amplification.svg qpcr_96.qdx.svg sim.rdml.amplification.svg "
check "the plots parse" xmllint --noout "$work/pics/qpcr_96.qdx.amplification.svg" "$work/pics/sim.rdml.amplification.svg"
check "the plots draw the curves of both targets" python3 - "$work/pics" <<'PY'
import sys
for name in ("qpcr_96.qdx", "sim.rdml"):
    svg = open(f"{sys.argv[1]}/{name}.amplification.svg").read()
    assert "GeneX" in svg and "RefGene" in svg and svg.count("<path") >= 94, name
PY
check "the pages of a plate and of an RDML file, with their results" python3 - "$work/report" <<'PY'
import glob, json, re, sys
for name in ("qpcr_96.qdx", "sim.rdml"):  # pages keep their inputs' folders below the one they share
    [page] = glob.glob(f"{sys.argv[1]}/**/{name}.html", recursive=True)
    page = open(page).read()
    data = json.loads(re.search(r'<script type="application/json" id="dz-data">(.*?)</script>', page, re.S).group(1))
    assert data.get("qpcr"), (name, list(data))
index = open(f"{sys.argv[1]}/index.html").read()
assert "1 RDML file" in index, "the index counts the RDML file"
PY
err=$("$tracelet" -g -o "$work/plain" "$examples/qpcr_96.qdx" 2>&1); rc=$?
check "-g without --cq: the plate's map alone" test "$rc|$(ls "$work/plain")" = "0|qpcr_96.qdx.svg"

# --- the summary: the curve counts beside the plate's facts ---
out=$("$tracelet" --cq --summary - -o "$work/sum" "$run" "$work/template.qdt" 2>/dev/null); rc=$?
check "the summary with a template: exit 2" test $rc -eq 2
check "the summary's rows" test "$(cut -f2,3,13,14,20,21 <<<"$out")" = "$(printf '%s\n' \
  "$(printf 'kind\tstatus\twells\twells_used\tcurves\tcurves_with_cq')" \
  "$(printf 'plate\tok\t96\t47\t94\t86')" \
  "$(printf 'plate\tno raw readings: a template\t96\t2\t\t')")"

# --- the catalog: cq joins wells; a plate catalogued without --cq is read again with it ---
mkdir -p "$work/lab"
cp "$run" "$work/in/sim.rdml" "$work/lab/"
"$tracelet" -s --catalog "$work/lab.sqlite" "$work/lab"; rc=$?
check "the catalog without --cq: exit 0" test $rc -eq 0
check "...an RDML file is catalogued as rdml" test "$(sqlite3 "$work/lab.sqlite" "SELECT group_concat(kind || ':' || status, ' ') FROM (SELECT kind, status FROM files ORDER BY path)")" = "plate:ok rdml:ok"
check "...and no cq rows" test "$(sqlite3 "$work/lab.sqlite" "SELECT count(*) FROM cq")" = 0
err=$("$tracelet" --cq --catalog "$work/lab.sqlite" "$work/lab" 2>&1); rc=$?
check "the catalog with --cq: both read again" test "$rc|$err" = \
  "0|tracelet: catalog $work/lab.sqlite: 0 new, 0 changed, 2 re-read for new options, 0 unchanged, 0 missing, 0 failed"
check "...no tables beside the files" test "$(ls "$work/lab" | wc -l)" -eq 2
check "cq joins wells by file and well" test "$(sqlite3 "$work/lab.sqlite" \
  "SELECT count(*), count(c.cq) FROM cq c JOIN wells w ON w.file_id = c.file_id AND w.well = c.well AND w.detector = c.target")" = "94|86"
check "the RDML file's cq rows" test "$(sqlite3 "$work/lab.sqlite" \
  "SELECT count(*), count(c.cq) FROM cq c JOIN files f ON f.id = c.file_id WHERE f.kind = 'rdml'")" = "94|86"
err=$("$tracelet" --cq --catalog "$work/lab.sqlite" "$work/lab" 2>&1); rc=$?
check "the catalog with --cq again: unchanged" test "$rc|$err" = \
  "0|tracelet: catalog $work/lab.sqlite: 0 new, 0 changed, 2 unchanged, 0 missing, 0 failed"

# --- usage errors: nothing made ---
while IFS='|' read -r said words; do
  err=$(eval "\"$tracelet\" $words -o \"$work/usage\" \"$run\"" 2>&1); rc=$?
  check "usage: $words" test "$rc|$(head -n1 <<<"$err")" = "1|tracelet: $said"
done <<'EOF_TABLE'
--baseline goes with --cq, --rq, --melt or --rdml|--baseline 3-15
--threshold goes with --cq, --rq, --melt or --rdml|--json --threshold auto
--baseline takes auto or START-END, cycles from 1 with START before END (15-3)|--cq --baseline 15-3
--baseline takes auto or START-END, cycles from 1 with START before END (0-5)|--cq --baseline 0-5
--baseline takes auto or START-END, cycles from 1 with START before END (3)|--cq --baseline 3
--baseline takes auto or START-END, cycles from 1 with START before END (3-x)|--cq --baseline 3-x
--threshold takes auto or a number above 0 (0)|--cq --threshold 0
--threshold takes auto or a number above 0 (-1)|--cq --threshold -1
--threshold takes auto or a number above 0 (nan)|--cq --threshold nan
--threshold takes auto or a number above 0 (inf)|--cq --threshold inf
EOF_TABLE
check "usage errors make nothing" test ! -e "$work/usage"
"$tracelet" -s --cq --baseline 3-12 --threshold 0.25 -o "$work/given" "$run"; rc=$?
check "--baseline and --threshold given: exit 0" test $rc -eq 0
check "...the tables show them" python3 - "$work/given/qpcr_96.qdx.cq.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert all((r["baseline_start"], r["baseline_end"], r["threshold"]) == ("3", "12", "0.25") for r in rows
           if "baseline_error" not in r["flags"]), rows[0]
PY

# --- the shared real dilution series: every NTC undetermined or flagged ---
if [ -d "$shared" ]; then
  for f in probe_dilutions.rdml sybr_dilutions.rdml; do
    if [ ! -f "$shared/$f" ]; then
      echo "tracelet_qpcr: skipped $f: not in $shared"
      continue
    fi
    "$tracelet" -s --cq -o "$work/real" "$shared/$f"; rc=$?
    check "$f: exit 0" test $rc -eq 0
    check "$f: every NTC undetermined or flagged, standard curves made" python3 - "$work/real/$f" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1] + ".cq.tsv"), delimiter="\t"))
ntc = [r for r in rows if r["sample_type"] == "ntc"]
assert ntc and all(not r["cq"] or "control_amplified" in r["flags"] for r in ntc)
assert len(list(csv.DictReader(open(sys.argv[1] + ".stdcurve.tsv"), delimiter="\t"))) > 0
PY
  done
else
  echo "tracelet_qpcr: skipped the real dilution series: no folder $shared"
fi

checks_done tracelet_qpcr
