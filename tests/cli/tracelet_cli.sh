#!/usr/bin/env bash
# tracelet's command line: help, usage errors, exit statuses, batch inputs,
# output folders, and XML that parses.
#   tracelet_cli.sh <tracelet> <examples dir> <scratch dir>
set -u
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
failures=0 passed=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
usage='Usage: Tracelet -i FILE [-v] [-s] [-t] [-x] [-l]  [-o FILE] [-?] [-help]'

for h in -? -h -help --help; do
  out=$("$tracelet" "$h"); rc=$?
  check "$h exits 0" test $rc -eq 0
  check "$h prints the usage line first" test "$(printf '%s\n' "$out" | head -n1)" = "$usage"
  check "$h explains -o" grep -q -- '-o DIR' <<<"$out"
done

err=$("$tracelet" -q -i x 2>&1 >/dev/null); rc=$?
check "invalid option exits 1" test $rc -eq 1
check "invalid option message" test "$err" = "Invalid argument: -q
$usage"
"$tracelet" -o 2>/dev/null; check "missing argument exits 1" test $? -eq 1
"$tracelet" -v 2>/dev/null; check "no input exits 1" test $? -eq 1

# A batch: a pattern, a missing file and a plate document. The good inputs
# are still dumped; the status says something failed.
"$tracelet" -s -t -x -v -l -o "$work/out" -i "$examples/run_le.fsa" "$examples/run_*dye.fsa" "$work/missing.fsa" "$work/plate.qdx" \
  >"$work/stdout" 2>"$work/stderr"; rc=$?
check "batch with failures exits 2" test $rc -eq 2
check "silent writes nothing to stdout" test ! -s "$work/stdout"
check "missing input is reported" grep -q "^Error 2 opening file$" "$work/stderr"
check "plate documents are refused for now" grep -q "plate.qdx: plate documents are not supported yet" "$work/stderr"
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

echo "tracelet_cli: $passed passed, $failures failed"
test $failures -eq 0
