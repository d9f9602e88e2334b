#!/usr/bin/env bash
# tracelet --rdml and --make-plate: the RDML of the plate examples and of a
# plate made from a sample sheet, each valid against the RDML 1.3 schema
# with as many samples, targets, reacts and data as the document has; the
# sheet back from the plate's wells table; document -> RDML -> document;
# the barcode through RDML and back; an existing document kept unless
# --force; -o; a faulty sheet and the usage errors.
#   tracelet_rdml.sh <tracelet> <examples dir> <RDML schema> <scratch dir>
# Exits 77 (skipped) when the schema is not there.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 schema=$3 work=$4
if [ ! -f "$schema" ]; then
  echo "tracelet_rdml: skipped: no RDML schema at $schema"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
py() { python3 - "$@"; }

# The RDML's member, validated; its counts against the plate's wells table.
check_rdml() {  # check_rdml <name> <file.rdml> <wells.tsv>
  python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("rdml_data.xml"))' \
    "$2" >"$work/$1.xml"
  check "$1 is valid RDML 1.3" xmllint --noout --schema "$schema" "$work/$1.xml"
  check "$1 counts as its document" py "$work/$1.xml" "$3" <<'PY'
import csv, sys
import xml.etree.ElementTree as ET
ns = {"r": "http://www.rdml.org"}
root = ET.parse(sys.argv[1]).getroot()
rows = list(csv.DictReader(open(sys.argv[2], newline="", encoding="utf-8"), delimiter="\t"))
tasks = [r for r in rows if r["detector"]]
reacts = root.findall(".//r:react", ns)
assert len(reacts) == len({r["well"] for r in tasks}), (len(reacts), len(tasks))
assert sum(len(x.findall("r:data", ns)) for x in reacts) == len(tasks)
assert {t.get("id") for t in root.findall("r:target", ns)} >= {r["detector"] for r in tasks}
assert {s.get("id") for s in root.findall("r:sample", ns)} >= {r["name"] for r in tasks}
assert not root.findall(".//r:adp", ns) and not root.findall(".//r:cq", ns)
PY
}

export SOURCE_DATE_EPOCH=1765000000
"$tracelet" -s --rdml --tsv -o "$work/ex" "$examples/plate_96.qdt" "$examples/plate_384.qdx"; rc=$?
check "the plate examples give RDML" test $rc -eq 0
for f in plate_96.qdt plate_384.qdx; do check_rdml "$f" "$work/ex/$f.rdml" "$work/ex/$f.tsv"; done
err=$("$tracelet" --rdml -o "$work/trace" "$examples/run_le.fsa" 2>&1); rc=$?
check "a trace with --rdml: a note, exit 0" test $rc -eq 0
check "a trace with --rdml says why" grep -q "has no plate setup: no RDML written" <<<"$err"
check "a trace with --rdml writes none" test ! -e "$work/trace/run_le.fsa.rdml"

# A sheet (comma-separated, task words in any case) -> a template -> its
# wells table gives the sheet's rows back; -> RDML -> a document again.
cat >"$work/sheet.csv" <<'CSV'
well,sample,detector,reporter,quencher,task,quantity
A1,Std 1,GAPDH,VIC,NFQ,STANDARD,100
A1,Std 1,IL6,FAM,NFQ,standard,100
B1,Std 2,GAPDH,VIC,NFQ,standard,10
C3,Liver <1> & co,IL6,FAM,NFQ,unknown,
P24,water,IL6,FAM,NFQ,ntc,
CSV
"$tracelet" --make-plate "$work/sheet.csv" "$work/made.qdt"; rc=$?
check "--make-plate from a sheet exits 0" test $rc -eq 0
"$tracelet" -s --tsv --rdml -o "$work/made" "$work/made.qdt"; rc=$?
check "the made plate converts" test $rc -eq 0
check "its dump has no error" "$tracelet" -s "$work/made.qdt"
check "the wells table gives the sheet back" py "$work/sheet.csv" "$work/made/made.qdt.tsv" <<'PY'
import csv, sys
sheet = list(csv.DictReader(open(sys.argv[1], newline="")))
wells = list(csv.DictReader(open(sys.argv[2], newline="", encoding="utf-8"), delimiter="\t"))
got = sorted((w["well"], w["name"], w["detector"], w["task"], float(w["quantity"] or 0)) for w in wells if w["detector"])
want = sorted((r["well"], r["sample"], r["detector"], {"standard": "Standard", "unknown": "Unknown", "ntc": "NTC"}[r["task"].lower()],
               float(r["quantity"] or 0)) for r in sheet)
assert got == want, (got, want)
assert len({w["well"] for w in wells}) == 384  # P24 makes it a 384-well plate
PY
check_rdml made.qdt "$work/made/made.qdt.rdml" "$work/made/made.qdt.tsv"
"$tracelet" -s --make-plate "$work/made/made.qdt.rdml" "$work/back.qdx"; rc=$?
check "--make-plate from RDML exits 0" test $rc -eq 0
"$tracelet" -s --tsv -o "$work/back" "$work/back.qdx"
check "document -> RDML -> document keeps the wells" cmp "$work/made/made.qdt.tsv" "$work/back/back.qdx.tsv"

# The run's id, the barcode that named it, is the barcode again.
"$tracelet" -s --make-plate "$work/ex/plate_384.qdx.rdml" --run PL384-0042 "$work/rt.qdx"; rc=$?
check "--make-plate from a run named by a barcode exits 0" test $rc -eq 0
check "... and the document has the barcode" grep -qx "Barcode: PL384-0042" <("$tracelet" -l "$work/rt.qdx")

# An existing document is kept, with words, unless --force is given; -o
# places OUT in its folder, made when missing.
cp "$examples/plate_384.qdx" "$work/kept.qdx"
err=$("$tracelet" --make-plate "$work/sheet.csv" "$work/kept.qdx" 2>&1); rc=$?
check "an existing OUT: exit 2" test $rc -eq 2
check "... says so" test "$err" = "tracelet: $work/kept.qdx: the file exists already (--force replaces it)"
check "... and keeps it" cmp "$examples/plate_384.qdx" "$work/kept.qdx"
"$tracelet" -s --force --make-plate "$work/sheet.csv" "$work/kept.qdx"; rc=$?
check "--force replaces it" test $rc -eq 0
check "... with the sheet's plate, without readings" grep -qx "Acquisition_Status: None" <("$tracelet" -l "$work/kept.qdx")
(cd "$work" && "$tracelet" -s --make-plate sheet.csv -o sub/dir a.qdt); rc=$?
check "-o: exit 0" test $rc -eq 0
check "-o: OUT is in the folder, not beside" test -s "$work/sub/dir/a.qdt" -a ! -e "$work/a.qdt"

# A faulty sheet names its line and column, exits 2 and writes nothing.
printf 'well\tdetector\ttask\nA1\tIL6\tunknown\nA1\tIL6\tntc\n' >"$work/twice.tsv"
err=$("$tracelet" --make-plate "$work/twice.tsv" "$work/twice.qdt" 2>&1); rc=$?
check "a well and detector twice exits 2" test $rc -eq 2
check "... and says where" grep -q "^tracelet: $work/twice.tsv: line 3, column detector: " <<<"$err"
check "... and writes nothing" test ! -e "$work/twice.qdt"

while IFS='|' read -r message args; do
  # shellcheck disable=SC2086
  err=$("$tracelet" $args 2>&1); rc=$?
  check "'$args' is a usage error" test $rc -eq 1
  check "'$args' says: $message" grep -qF -- "$message" <<<"$err"
done <<EOF2
--make-plate takes one output file, .qdt or .qdx|--make-plate $work/sheet.csv a.qdt b.qdt
--plate takes 96 or 384 (100)|--make-plate $work/sheet.csv a.qdt --plate 100
--plate, --run and --force go with --make-plate|--plate 96 $examples/plate_96.qdt
--plate, --run and --force go with --make-plate|--force $examples/plate_96.qdt
--make-plate goes without -t|--make-plate $work/sheet.csv -t $work/o.qdt
--make-plate goes without --json|--make-plate $work/sheet.csv --json=- $work/o.qdt
--make-plate goes without --summary|--summary $work/s.tsv --make-plate $work/sheet.csv $work/o.qdt
--make-plate goes without --html|--make-plate $work/sheet.csv --html $work/h $work/o.qdt
--make-plate goes without --catalog|--make-plate $work/sheet.csv --catalog $work/c.db $work/o.qdt
--make-plate goes without --peaks|--make-plate $work/sheet.csv --peaks $work/o.qdt
--make-plate goes without --size-standard|--make-plate $work/sheet.csv --size-standard ladder600-36 $work/o.qdt
--make-plate goes without -T|--make-plate $work/sheet.csv -T DATA $work/o.qdt
--make-plate goes without -j|--make-plate $work/sheet.csv -j 2 $work/o.qdt
--make-plate goes without --rdml|--make-plate $work/sheet.csv --rdml $work/o.qdt
EOF2
check "no usage error wrote a document" test -z "$(ls "$work"/o.qdt "$work"/s.tsv "$work"/h 2>/dev/null)"

checks_done tracelet_rdml
