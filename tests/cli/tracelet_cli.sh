#!/usr/bin/env bash
# tracelet's command line: help, usage errors, exit statuses, batch inputs,
# output folders, and XML that parses.
#   tracelet_cli.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
usage='Usage: tracelet [-o DIR] [-s] [-t] [-x] [-v] [-l] [-c] [-r] [-f] [-T LIST] [--fastq[=-]] [--fasta[=-]] [--trim] [--scf] [--tsv] [--json[=-]] [--summary FILE] [-g] [--html DIR] [--peaks] [--bins FILE] [--size-standard NAME|FILE] [--standard-dye N] [--sizing METHOD] [--peak-height N] [--peak-fraction F] [--min-quality Q] [--second-allele F] [--cq] [--baseline auto|START-END] [--threshold auto|VALUE] [--melt] [--rq] [--reference TARGET,...] [--calibrator SAMPLE] [--rq-efficiency E] [--genotypes] [--min-confidence X] [--rdml] [-j [N]] [--timeout SECONDS] [--catalog FILE] [--catalog-entries] [--verify] [--reread] [-R] [--merge] [--make-plate SOURCE OUT] [--plate 96|384] [--run ID] [--force] [--version] [-h] [-i] FILE|PATTERN ... [-- FILE ...]'

for h in -? -h -help --help; do
  out=$("$tracelet" "$h"); rc=$?
  check "$h exits 0" test $rc -eq 0
  check "$h prints the usage line first" test "$(printf '%s\n' "$out" | head -n1)" = "$usage"
  check "$h explains -o" grep -q -- '-o DIR' <<<"$out"
  check "$h explains -r and -f" grep -q -- '-r .*structured report' <<<"$out"
  check "$h explains -f" grep -q -- '-f .*feature table' <<<"$out"
done
# After the usage line the help goes by task, one line per option, each
# line within 80 columns.
help=$("$tracelet" -h | tail -n +2)
check "the help's groups, in order" test "$(grep -E '^[^ ].*:$' <<<"$help" | tr '\n' '|')" = \
  "Inputs and outputs:|Dump (text and XML):|Exports:|Pictures and report:|Fragment sizing:|qPCR:|Batches and cluster:|Catalog:|Plate making:|Other:|"
check "the help fits 80 columns" test -z "$(awk 'length > 80' <<<"$help")"
check "every option of the usage line has its line in the help" test -z "$(
  grep -o -- '\[-[^] =[]*' <<<"$usage" | cut -c2- | sort -u | while read -r o; do
    grep -qE -- "^  (.*, )?$o( |,|\[|$)" <<<"$help" || echo "$o"
  done)"

err=$("$tracelet" -q -i x 2>&1 >/dev/null); rc=$?
check "invalid option exits 1" test $rc -eq 1
check "invalid option message" test "$err" = "tracelet: invalid option -q
Try 'tracelet -h' for more information."
"$tracelet" -o 2>/dev/null; check "missing argument exits 1" test $? -eq 1
"$tracelet" -v 2>/dev/null; check "no input exits 1" test $? -eq 1

# A batch: a pattern, a missing file and a missing plate document. The good inputs
# are still dumped; the status says something failed.
"$tracelet" -s -t -x -v -l -o "$work/out" -i "$examples/run_le.fsa" "$examples/run_*dye.fsa" "$work/missing.fsa" "$work/plate.qdx" \
  >"$work/stdout" 2>"$work/stderr"; rc=$?
check "batch with failures exits 2" test $rc -eq 2
check "silent writes nothing to stdout" test ! -s "$work/stdout"
check "missing input is reported" grep -q "^Error 2 opening file$" "$work/stderr"
check "a missing plate document is reported" grep -qx "tracelet: $work/plate.qdx: no such file" "$work/stderr"
for f in run_le run_4dye run_5dye; do
  check "$f.fsa.txt written" test -s "$work/out/$f.fsa.txt"
  check "$f.fsa.xml parses" xmllint --noout "$work/out/$f.fsa.xml"
  check "$f has a header section" grep -q "^SwapSize: " "$work/out/$f.fsa.txt"
done
check "little-endian example says so" grep -qx "SwapSize: 1" "$work/out/run_le.fsa.txt"
# Progress lines show the order: the -i input first, then the pattern's matches sorted.
"$tracelet" -o "$work/order" -i "$examples/run_le.fsa" "$examples/run_*dye.fsa" >/dev/null 2>"$work/progress"
check "inputs in order with progress" test "$(sed -n 's|^\[\([0-9]\)/3\] .*/\(.*\)$|\1 \2|p' "$work/progress" | tr '\n' ,)" = "1 run_le.fsa,2 run_4dye.fsa,3 run_5dye.fsa,"

# Console and text file receive the same bytes.
"$tracelet" -t -o "$work/same" -i "$examples/run_le.fsa" >"$work/console" 2>/dev/null
check "console equals the text file" cmp -s "$work/console" "$work/same/run_le.fsa.txt"

# Without -o the outputs go next to the input.
cp "$examples/run_le.fsa" "$work/beside.fsa"
"$tracelet" -s -x -i "$work/beside.fsa"; rc=$?
check "dump beside the input exits 0" test $rc -eq 0
check "xml beside the input" xmllint --noout "$work/beside.fsa.xml"
check "no text file without -t" test ! -e "$work/beside.fsa.txt"

# An input path longer than any fixed buffer: the outputs land beside it
# under its full name.
long=$work/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})/$(printf 'f%.0s' {1..120})/$(printf 'g%.0s' {1..120})
mkdir -p "$long" && cp "$examples/run_le.fsa" "$long/$(printf 'r%.0s' {1..100}).fsa"
input=$long/$(printf 'r%.0s' {1..100}).fsa
"$tracelet" -s -t -x -i "$input"; rc=$?
check "a ${#input}-byte input path exits 0" test $rc -eq 0
check "the long path's text output is beside it" grep -qx "Data_Source: $input" "$input.txt"
check "the long path's XML output parses" xmllint --noout "$input.xml"
check "nothing lands in a shortened place" test "$(find "$work/$(printf 'd%.0s' {1..120})" -name '*.txt' | wc -l)" = 1

# Plate documents, mixed with trace files in one pattern list, any letter
# case of the extension; -r and -f leave them to the plate dump.
cp "$examples/plate_96.qdt" "$work/upper.QDT"
"$tracelet" -s -t -x -l -r -f -o "$work/plates" -i "$examples/plate_*" "$examples/run_le.fsa" "$work/upper.QDT"; rc=$?
check "plates and traces in one batch exit 0" test $rc -eq 0
for f in plate_96.qdt plate_384.qdx upper.QDT run_le.fsa; do
  check "$f XML parses" xmllint --noout "$work/plates/$f.xml"
done
check "the 96-well setup is listed" grep -qx "Plate_Size: 96" "$work/plates/plate_96.qdt.txt"
check "the 384-well header" grep -qx "Plate_Code: p3C " "$work/plates/plate_384.qdx.txt"
check "the upper-case extension is a plate too" cmp -s <(sed 1,4d "$work/plates/plate_96.qdt.txt") <(sed 1,4d "$work/plates/upper.QDT.txt")
check "detectors from 1" grep -q "^1	FAM target	FAM	" "$work/plates/plate_384.qdx.txt"
: >"$work/empty.qdx"
printf 'QDX3%01020d' 0 >"$work/wrong.qdx"
"$tracelet" -s -x -o "$work/bad" -i "$work/wrong.qdx" "$work/empty.qdx" "$work/gone.qdx" 2>"$work/bad.err"; rc=$?
check "unreadable plates exit 2" test $rc -eq 2
check "wrong magic says so" grep -qx "tracelet: $work/wrong.qdx: not a trace file or plate document (starts with \"QDX3\")" "$work/bad.err"
check "an empty plate document says so" grep -qx "tracelet: $work/empty.qdx: not a trace file or plate document (the file is empty)" "$work/bad.err"
check "a missing plate says so" grep -qx "tracelet: $work/gone.qdx: no such file" "$work/bad.err"
check "unreadable plates leave no outputs" test -z "$(ls -A "$work/bad")"
# A plate document cut short: what was read stays, and the input fails.
head -c 12000 "$examples/plate_96.qdt" >"$work/cut.qdt"
"$tracelet" -s -t -x -o "$work/cut" -i "$work/cut.qdt" 2>"$work/cut.err"; rc=$?
check "a cut plate exits 2" test $rc -eq 2
check "a cut plate says where" grep -qx "tracelet: $work/cut.qdt: truncated: item CELS declares 13849 bytes, 10846 remain" "$work/cut.err"
check "a cut plate keeps what was read" grep -qx "Value: Tag: GLBL, Size: 114, Type: ItemList, Items: 9" "$work/cut/cut.qdt.txt"
check "a cut plate's XML parses" xmllint --noout "$work/cut/cut.qdt.xml"

# -r: the structured report instead of the generic dump, text only. The
# 4-dye run has no PDMF 1 (full form), the little-endian one has (short form).
"$tracelet" -r -t -x -o "$work/report" -i "$examples/run_4dye.fsa" "$examples/run_le.fsa" \
  >"$work/report.out" 2>"$work/report.err"; rc=$?
check "-r exits 0" test $rc -eq 0
check "-r reports no errors" test "$(grep -cv '^\[[12]/2\] ' "$work/report.err")" = 0
check "-r console equals the text files" cmp -s "$work/report.out" <(cat "$work/report/run_4dye.fsa.txt" "$work/report/run_le.fsa.txt")
check "-r full form names absent tags" grep -qx "     StdF : TAG NOT FOUND" "$work/report/run_4dye.fsa.txt"
check "-r full form ends with the off-scale record" test "$(tail -n 3 "$work/report/run_4dye.fsa.txt")" = "     OffS structure (each element is byte swapped)
		OffscaleRgnRec.startPt = 2301
		OffscaleRgnRec.stopPt = 2302"
check "-r short form prints the mobility file" grep -qx "     PDMF 1 = Mobility_P7_v3.mob" "$work/report/run_le.fsa.txt"
check "-r short form skips absent tags" test "$(grep -c "TAG NOT FOUND" "$work/report/run_le.fsa.txt")" = 0
check "-r replaces the generic dump" test "$(grep -c "^DATA	1	" "$work/report/run_4dye.fsa.txt")" = 0
check "-r reads the records" grep -qx "		rate.scanPeriod = 250" "$work/report/run_le.fsa.txt"
for f in run_4dye run_le; do
  xml=$work/report/$f.fsa.xml
  check "-r $f XML parses" xmllint --noout "$xml"
  check "-r $f XML holds the properties only" test "$(sed -n '2p;3p;$p' "$xml" | tr '\n' ,)$(tail -n 2 "$xml" | head -n 1)" = "<RX_Root>,<Properties>,</RX_Root>,</Properties>"
done
"$tracelet" -r -s -t -o "$work/quiet" -i "$examples/run_5dye.fsa" >"$work/quiet.out" 2>&1; rc=$?
check "-r -s exits 0" test $rc -eq 0
check "-r -s writes nothing to the console" test ! -s "$work/quiet.out"
check "-r -s still writes the text file" grep -qx "1.15 ANALYZED DATA INFORMATION " "$work/quiet/run_5dye.fsa.txt"

# -f: the feature table after the dump, on the console and in the text file.
"$tracelet" -f -t -o "$work/feat" -i "$examples/run_4dye.fsa" >"$work/feat.out" 2>"$work/feat.err"; rc=$?
check "-f exits 0" test $rc -eq 0
check "-f console equals the text file" cmp -s "$work/feat.out" "$work/feat/run_4dye.fsa.txt"
check "-f follows the generic dump" test "$(grep -n -e "^DATA	1	" -e "^Start of Feature Table$" "$work/feat.out" | cut -d: -f2 | cut -c1-5 | tr '\n' ,)" = "DATA	,Start,"
expected_table='Start of Feature Table
Feature # 1
Key: primer_bind, Comment: M13 forward
Qualifier: 0x667764
Location Size: 1
Location Range[0] = {12, 35}
State: 2, Mark: 1

Feature # 2
Key: RXI_Ambiguity, Comment: 
Qualifier: 
Location Size: 2
Location Range[0] = {2090, 2105}
Location Range[1] = {2110, 2121}
State: 1, Mark: 0

Feature # 4
Key: repeat_region, Comment: (CA)n repeat, read through on both strands
Qualifier: 
Location Size: 1
Location Range[0] = {5140, 5228}
State: 1, Mark: 2

Feature # 5
Key: misc_feature, Comment: low signal
Qualifier: 
Location Size: 1
Location Range[0] = {640, 700}
State: 1, Mark: 0

End of Feature Table'
check "-f prints the whole table" test "$(sed -n '/^Start of Feature Table$/,$p' "$work/feat.out")" = "$expected_table"
out=$("$tracelet" -f -i "$examples/run_le.fsa" 2>&1); rc=$?
check "-f without a table exits 0" test $rc -eq 0
check "-f without a table says so" test "$(printf '%s\n' "$out" | tail -n 2)" = "Start of Feature Table
Tag Missing: [FTab,1]"
"$tracelet" -r -f -s -i "$work/missing.fsa" >"$work/rf.out" 2>"$work/rf.err"; rc=$?
check "-r -f on a missing file exits 2" test $rc -eq 2
check "-r -f reports the report's open failure" grep -qx "Error: 2 opening input file: $work/missing.fsa" "$work/rf.err"
check "-r -f reports the table's open failure" grep -qx "Error 2 opening file" "$work/rf.err"
check "-r -f -s keeps the console empty" test ! -s "$work/rf.out"
"$tracelet" -r -f -t -o "$work/both" -i "$examples/run_5dye.fsa" >/dev/null 2>&1; rc=$?
check "-r -f exits 0" test $rc -eq 0
check "-r -f prints the report, then the table" test "$(grep -n -e "OffS structure" -e "^Start of Feature Table$" -e "^End of Feature Table$" "$work/both/run_5dye.fsa.txt" | cut -d: -f2 | tr '\n' ,)" = "     OffS structure (each element is byte swapped),Start of Feature Table,End of Feature Table,"

checks_done tracelet_cli
