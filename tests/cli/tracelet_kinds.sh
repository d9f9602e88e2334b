#!/usr/bin/env bash
# Files are known by their first bytes, not their names: each case's exit
# status, last message and outputs; files of neither kind that only a
# pattern matched are skipped and counted.
#   tracelet_kinds.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work/in" && cd "$work" || exit 1
export SOURCE_DATE_EPOCH=1700000000

cp "$examples/plate_96.qdt" in/run7.dat
cp "$examples/run_4dye.fsa" in/run1.trc
cp "$examples/run_le.fsa" in/run2.qdx
printf 'PK\003\004\024\000\000\000' >in/archive.zip
printf 'Sample sheet\n' >in/notes.txt
: >in/empty.fsa

# name | exit status | last line on stderr | outputs
while IFS='|' read -r name status line outputs; do
  rm -rf out && "$tracelet" -s -t -x --json --tsv -o out "in/$name" >stdout 2>stderr
  rc=$?
  check "$name: exit $status" test "$rc" -eq "$status"
  check "$name: says '$line'" test "$(tail -n 1 stderr)" = "$line"
  check "$name: outputs '$outputs'" test "$( (cd out 2>/dev/null && ls) | tr '\n' ' ')" = "$outputs"
done <<'CASES'
run7.dat|0||run7.dat.json run7.dat.tsv run7.dat.txt run7.dat.xml 
run1.trc|0||run1.trc.calls.tsv run1.trc.json run1.trc.tsv run1.trc.txt run1.trc.xml 
run2.qdx|0||run2.qdx.calls.tsv run2.qdx.json run2.qdx.tsv run2.qdx.txt run2.qdx.xml 
archive.zip|2|tracelet: in/archive.zip: not a trace file or plate document (starts with "PK\x03\x04")|
notes.txt|2|tracelet: in/notes.txt: not a trace file or plate document (starts with "Samp")|
empty.fsa|2|tracelet: in/empty.fsa: not a trace file or plate document (the file is empty)|
CASES

# A plate under another name gives what it gives under its own.
"$tracelet" -s -t -x --json -o named "$examples/plate_96.qdt" "in/run7.dat"
check "a plate named .dat dumps as under its own name" \
  cmp -s <(grep -v '^Data_Source' named/plate_96.qdt.txt) <(grep -v '^Data_Source' named/run7.dat.txt)
check "... and its JSON too" cmp -s <(sed 's|"file":"[^"]*"||' named/plate_96.qdt.json) <(sed 's|"file":"[^"]*"||' named/run7.dat.json)

# A pattern's matches of neither kind are skipped: no failure, one line
# that counts them, no summary rows.
"$tracelet" -t -o patterned --summary sum.tsv 'in/*' >/dev/null 2>stderr; rc=$?
check "a pattern over mixed files exits 0" test $rc -eq 0
check "the skipped files are counted" test "$(tail -n 1 stderr)" = \
  "tracelet: skipped 3 files that are neither trace files nor plate documents"
check "the skipped files are not announced" test "$(grep -c '^\[' stderr)" = 3
check "the skipped files have no summary rows" test "$(cut -f1,2,3 sum.tsv | tr '\n' ,)" = \
  "path	kind	status,in/run1.trc	trace	ok,in/run2.qdx	trace	ok,in/run7.dat	plate	ok,"
"$tracelet" -s -t -o quiet 'in/*.txt'; rc=$?
check "a pattern of only such files exits 0" test $rc -eq 0
check "and writes nothing" test ! -e quiet/notes.txt.txt
"$tracelet" -j 2 -s -t -o patterned2 'in/*' 2>stderr2; rc=$?
check "-j 2 skips them too" test $rc -eq 0 -a "$(ls patterned2 | wc -l)" = 3

# Skipped files claim no outputs: two of one name in two folders are no
# collision, nor is one in the way of a file that converts.
mkdir -p d1 d2 && printf 'notes' >d1/x.fsa && printf 'notes' >d2/n.txt && cp "$examples/run_le.fsa" d2/x.fsa
"$tracelet" -s -t -o same 'd1/*' 'd2/*' 2>stderr; rc=$?
check "skipped files collide with nothing" test $rc -eq 0 -a ! -s stderr
check "the file that converts is written" test "$(ls same)" = x.fsa.txt

# A trace file without a directory has nothing to export or summarise.
{ printf 'RXIF\000\002'; head -c 122 /dev/zero; } >in/bare.fsa
"$tracelet" -s --json --summary bare.tsv -o bare in/bare.fsa 2>stderr; rc=$?
check "no directory: exit 2" test $rc -eq 2
check "no directory: says so" test "$(tail -n 1 stderr)" = "tracelet: in/bare.fsa: the trace file has no directory"
check "no directory: no JSON" test ! -e bare/bare.fsa.json
check "no directory: the summary says so" test "$(sed -n 2p bare.tsv | cut -f3)" = "the trace file has no directory"

checks_done tracelet_kinds
