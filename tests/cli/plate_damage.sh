#!/usr/bin/env bash
# Plate documents that are odd or damaged, through the converter: items
# stored with no data (a whole document), a list whose count promises more
# children than it holds, an item whose length runs past the end of the
# file, and files that end inside their header. For each: the exit status, the last line on stderr, the outputs kept
# (text and XML, and the XML parses), and the status the summary gives.
#   plate_damage.sh <tracelet> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Bytes of the plate format: integers big-endian, given in decimal.
bytes() { [ $# -eq 0 ] || printf '%b' "$(printf '\\x%02x' "$@")"; }
u16() { bytes $(($1 >> 8 & 255)) $(($1 & 255)); }
u32() { bytes $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
# item <tag> <L>: an item's header; its data follows.
item() { printf '%s' "$1"; u32 "$2"; }
# The 1024-byte header of a 96-well plate with 8 rows.
plate_header() {
  printf 'QDX2'; u16 2; u16 0; printf 'AbsQRun1p9C '; u16 8; u16 12; u32 0
  bytes 0; head -c 31 /dev/zero; printf 'VashDone'; u32 0
  for _ in 1 2 3 4 5 6 7 8; do u32 4095; done
  head -c $((1024 - 104)) /dev/zero | tr '\0' '\377'
}
vers() { item VERS 4; u32 1; }

# Items of several classes with L = 0, at the top and inside lists.
{
  plate_header; vers
  item SPEC 0; item NAME 0; item CELL 0; item RAWa 0
  item DETL 10; u16 1; item DETX 0
  item TSMP 4; u32 7
} >zero.qdx
# A DETL claiming 65535 detectors while holding 2.
{
  plate_header; vers
  item DETL $((2 + 2 * 10)); u16 65535; item DETX 2; u16 0; item DETX 2; u16 0
  item TSMP 4; u32 2
} >over.qdx
# A RAWe declaring 5000 bytes where 10 remain.
{
  plate_header; vers
  item RAWe 5000; head -c 10 /dev/zero | tr '\0' '\253'
} >cut.qdx
# "QDX2" alone, and a header cut in its fill; a header of exactly 1024
# bytes with nothing after it is whole.
printf 'QDX2' >magic.qdx
plate_header | head -c 1000 >short.qdx
plate_header >header.qdx
check "fixtures: sizes" test "$(stat -c %s zero.qdx over.qdx cut.qdx magic.qdx short.qdx header.qdx | tr '\n' ' ')" \
  = "1098 1078 1054 4 1000 1024 "

# run <name> <expected status> <expected last stderr line> <file>: dumps
# the file (text and XML) in a fresh folder case-<name>.
run() {
  local name=$1 status=$2 line=$3 file=$4
  mkdir -p "case-$name" && (cd "case-$name" && "$tracelet" -s -t -x -o out "../$file" >stdout 2>stderr)
  local rc=$?
  check "$name: exit $status" test "$rc" -eq "$status"
  check "$name: says '$line'" test "$(tail -n 1 "case-$name/stderr")" = "$line"
  check "$name: text and XML kept" test "$(cd "case-$name/out" && ls | tr '\n' ' ')" = "$file.txt $file.xml "
  check "$name: the XML parses" xmllint --noout "case-$name/out/$file.xml"
}
# The data section of a text dump (after the properties).
data() { sed '1,/^Data_Source_Last_Modified/d' "case-$1/out/$2.txt"; }

run zero 0 "" zero.qdx
check "zero: nothing on stderr" test ! -s case-zero/stderr
check "zero: the items are told with size 0, and the walk goes on after them" \
  test "$(data zero zero.qdx | grep '^Value: Tag:')" = "Value: Tag: VERS, Size: 4, Type: Long, Value: 1
Value: Tag: SPEC, Size: 0, Type: ItemList, Items: 0
Value: Tag: NAME, Size: 0, Type: CellString, Value: 
Value: Tag: CELL, Size: 0, Type: CellComplex, Value: 0 0 1
Value: Tag: RAWa, Size: 0
Value: Tag: TSMP, Size: 4, Type: Long, Value: 7"
check "zero: the empty detector is listed" grep -qx "Detectors_Size: 1" case-zero/out/zero.qdx.txt

run over 2 "tracelet: ../over.qdx: truncated or damaged: item DETL holds 2 of 65535 children" over.qdx
check "over: the item before the list is kept, the list and what follows are not" \
  test "$(data over over.qdx)" = "$(printf '\nValue: Tag: VERS, Size: 4, Type: Long, Value: 1')"
check "over: the XML holds the item before the list" \
  grep -qx "<Value>Tag: VERS, Size: 4, Type: Long, Value: 1</Value>" case-over/out/over.qdx.xml

run cut 2 "tracelet: ../cut.qdx: truncated: item RAWe declares 5000 bytes, 10 remain" cut.qdx
check "cut: the item is told with the length it declares" \
  test "$(data cut cut.qdx)" = "$(printf '\nValue: Tag: VERS, Size: 4, Type: Long, Value: 1\nValue: Tag: RAWe, Size: 5000')"
check "cut: so is it in the XML" grep -qx "<Value>Tag: RAWe, Size: 5000</Value>" case-cut/out/cut.qdx.xml

run magic 2 "tracelet: ../magic.qdx: truncated: the header holds 4 of 1024 bytes" magic.qdx
check "magic: an empty data section" test "$(data magic magic.qdx)" = ""
check "magic: in the XML too" grep -qx "<Data>" case-magic/out/magic.qdx.xml
run short 2 "tracelet: ../short.qdx: truncated: the header holds 1000 of 1024 bytes" short.qdx
run header 0 "" header.qdx
check "header: nothing on stderr" test ! -s case-header/stderr

# The summary gives the same words as its status column.
"$tracelet" -s --summary summary.tsv zero.qdx over.qdx cut.qdx magic.qdx short.qdx header.qdx >/dev/null 2>summary.err
check "summary: the damaged inputs fail the run" test $? -eq 2
check "summary: the status of each" test "$(cut -f 1,3 summary.tsv | tail -n +2)" = "zero.qdx	ok
over.qdx	truncated or damaged: item DETL holds 2 of 65535 children
cut.qdx	truncated: item RAWe declares 5000 bytes, 10 remain
magic.qdx	truncated: the header holds 4 of 1024 bytes
short.qdx	truncated: the header holds 1000 of 1024 bytes
header.qdx	ok"

# So do the exports and the map, which make nothing of a damaged document.
for export in --json --tsv -g; do
  mkdir -p "export$export" && "$tracelet" -s "$export" -o "export$export" over.qdx cut.qdx magic.qdx 2>"export$export.err"
  check "$export: the damaged inputs fail" test $? -eq 2
  check "$export: in the same words" test "$(cat "export$export.err")" = "tracelet: over.qdx: truncated or damaged: item DETL holds 2 of 65535 children
tracelet: cut.qdx: truncated: item RAWe declares 5000 bytes, 10 remain
tracelet: magic.qdx: truncated: the header holds 4 of 1024 bytes
tracelet: 3 of 3 inputs failed"
  check "$export: nothing is written" test -z "$(ls -A "export$export")"
done

checks_done plate_damage
