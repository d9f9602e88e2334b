#!/usr/bin/env bash
# What tracelet does when something goes wrong: for each case the exit
# status, the converter's message line and which outputs exist afterwards.
#   tracelet_failures.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# run <name> <expected status> <expected last stderr line> <command...>:
# runs the command in a fresh folder case-<name>, keeping its stderr.
run() {
  local name=$1 status=$2 line=$3; shift 3
  mkdir -p "case-$name" && (cd "case-$name" && "$@" >stdout 2>stderr); local rc=$?
  check "$name: exit $status" test "$rc" -eq "$status"
  check "$name: says '$line'" test "$(tail -n 1 "case-$name/stderr")" = "$line"
  check "$name: no partial files left" test -z "$(find "case-$name" -name '.dorovodoz-*.part')"
}
outputs() { (cd "case-$1/out" 2>/dev/null && ls | tr '\n' ' '); }

head -c 100000 "$examples/run_4dye.fsa" > truncated.fsa
mkdir folder.fsa
: > empty.fsa
cp "$examples/run_le.fsa" good.fsa

run truncated 2 "tracelet: ../truncated.fsa: truncated: entry APFN 1 lies beyond the end of the file" \
  "$tracelet" -s -t -x -o out ../truncated.fsa
check "truncated: the entries read before the fault are kept" test "$(outputs truncated)" = "truncated.fsa.txt truncated.fsa.xml "
check "truncated: its XML parses" xmllint --noout case-truncated/out/truncated.fsa.xml
check "truncated: the library's own lines come first" test "$(head -n 2 case-truncated/stderr)" = "TDGetData Failed! Error = -10004 
Error reading Tag Entry: 1095779918"

run missing 2 "tracelet: ../missing.fsa: no such file" "$tracelet" -s -t -x -o out ../missing.fsa
check "missing: the library's lines stay" test "$(head -n 2 case-missing/stderr)" = "Error 2 opening file
Error -10010 closing file"
check "missing: no outputs" test -z "$(outputs missing)"

run folder 2 "tracelet: ../folder.fsa: is a directory" "$tracelet" -s -t -x -o out ../folder.fsa
check "folder: no outputs" test -z "$(outputs folder)"

run empty 2 "tracelet: ../empty.fsa: not a trace file or plate document (the file is empty)" "$tracelet" -s -t -x -o out ../empty.fsa
check "empty: no outputs" test -z "$(outputs empty)"

run report-missing 2 "tracelet: ../missing.fsa: no such file" "$tracelet" -s -r -t -x -o out ../missing.fsa
check "report of a missing file: no outputs" test -z "$(outputs report-missing)"

run pattern 2 "tracelet: ../nothing*.fsa: no file matches" "$tracelet" -s -t -o out '../nothing*.fsa'
check "pattern: no outputs" test -z "$(outputs pattern)"

# Two inputs that map to the same outputs: the second is refused before
# anything is written, the first is dumped.
mkdir -p a b && cp good.fsa a/x.fsa && cp good.fsa b/x.fsa
run collision 2 "tracelet: 1 of 2 inputs failed" "$tracelet" -s -t -o out ../a/x.fsa ../b/x.fsa
check "collision: the message names both" \
  grep -qx "tracelet: ../b/x.fsa: its outputs would replace those of ../a/x.fsa ($work/case-collision/out/x.fsa.*)" case-collision/stderr
check "collision: the first input's dump is kept" grep -qx "Data_Source: ../a/x.fsa" case-collision/out/x.fsa.txt
run twice 2 "tracelet: 1 of 2 inputs failed" "$tracelet" -s -x -i ../good.fsa ./../good.fsa
check "the same file twice: refused" grep -q "^tracelet: ./../good.fsa: its outputs would replace those of ../good.fsa" case-twice/stderr

# A file in the way of the output folder: a failure of the run, not a usage error.
: > blocker
run outdir 2 "tracelet: ../blocker/out: cannot create the output folder: not a directory" \
  "$tracelet" -s -t -o ../blocker/out ../good.fsa

# Outputs that cannot be written whole: a file size limit makes the writes
# fail (the signal it would raise is ignored, so the writes report EFBIG).
mkdir -p case-full/out
(cd case-full && trap '' XFSZ && ulimit -f 16 && exec "$tracelet" -s -t -x -o out "$examples/run_4dye.fsa") \
  >/dev/null 2>case-full/stderr; rc=$?
check "file too large: exit 2" test $rc -eq 2
check "file too large: names the output and the reason" \
  grep -qE "^tracelet: .*run_4dye.fsa: cannot write out/run_4dye.fsa.(txt|xml): file too large$" case-full/stderr
check "file too large: no output is left half-written" test -z "$(ls -A case-full/out)"

# Standard output on a full device.
run stdout 2 "tracelet: ../good.fsa: cannot write standard output: no space left on device" \
  sh -c 'exec "$0" -i ../good.fsa >/dev/full' "$tracelet"

# Permissions mean nothing to root.
if [ "$(id -u)" -ne 0 ]; then
  cp good.fsa locked.fsa && chmod 000 locked.fsa
  run unreadable 2 "tracelet: ../locked.fsa: permission denied" "$tracelet" -s -t -o out ../locked.fsa
  check "unreadable: no outputs" test -z "$(outputs unreadable)"
  mkdir -p readonly && chmod 555 readonly
  run readonly 2 "tracelet: ../good.fsa: cannot create ../readonly/good.fsa.txt: permission denied" \
    "$tracelet" -s -t -o ../readonly ../good.fsa
fi

# The converter's options.
"$tracelet" --version >version.out; rc=$?
check "--version exits 0" test $rc -eq 0
check "--version says name and version" grep -qE '^tracelet [0-9]+\.[0-9]+\.[0-9]+$' version.out
err=$("$tracelet" -o 2>&1 >/dev/null); rc=$?
check "a missing folder argument exits 1" test $rc -eq 1
check "a missing folder argument says so" test "$(printf '%s\n' "$err" | head -n 1)" = "tracelet: option -o requires a folder"
mkdir -p case-words && (cd case-words && cp ../good.fsa ./-dash.fsa && "$tracelet" -s -t ../good.fsa -- -dash.fsa); rc=$?
check "files without -i, and -- before a name starting with '-'" test $rc -eq 0
check "the file after -- was dumped" test -s "case-words/-dash.fsa.txt"
mkdir -p case-literal && (cd case-literal && cp ../good.fsa 'a*.fsa' && cp ../good.fsa ab.fsa &&
  "$tracelet" -s -t -- 'a*.fsa'); rc=$?
check "a name after -- is taken as it stands, '*' and all" \
  test $rc -eq 0 -a -s 'case-literal/a*.fsa.txt' -a ! -e case-literal/ab.fsa.txt

checks_done tracelet_failures
