#!/usr/bin/env bash
# tracelet --html: the pages, the index and the shared files of a report,
# the same with -j 2, hostile and odd file names, failed and skipped inputs,
# a failed sizing, inputs of one name in several folders, colliding pages,
# usage errors, a folder that cannot be made or written, and an interrupted
# run.
#   tracelet_html.sh <tracelet> <examples dir> <source dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 source=$3 work=$4
rm -rf "$work" && mkdir -p "$work/in" && cd "$work" || exit 1
export SOURCE_DATE_EPOCH=1700000000

# clean <file>: xmllint's HTML parser says nothing about it.
clean() { test -z "$(xmllint --html --noout "$1" 2>&1)"; }
# data <page>: the JSON of its data block.
data() { sed -n 's|.*<script type="application/json" id="dz-data">\(.*\)</script>.*|\1|p' "$1"; }
# json <page> <python expression of d>: the expression's value.
json() { data "$1" | python3 -c "import json, sys; d = json.load(sys.stdin); print($2)"; }

cp "$examples"/run_*.fsa "$examples"/plate_*.qd? in/

# --- The examples: a page per input, the index and the shared files.
"$tracelet" --html out in/* >stdout 2>stderr; rc=$?
check "the examples: exit 0" test $rc -eq 0
check "the examples: nothing on the console but the progress lines" test ! -s stdout -a "$(grep -vc '^\[' stderr)" = 0
check "the examples: the files of the report" test "$(ls out | tr '\n' ' ')" = \
  "index.html plate_384.qdx.html plate_96.qdt.html report.css report.js run_4dye.fsa.html run_5dye.fsa.html run_le.fsa.html "
for page in out/*.html; do
  check "$page: xmllint --html finds nothing wrong" clean "$page"
  check "$page: its data block parses" test -n "$(json "$page" "d['page']")"
done
check "report.js is the library's" cmp -s out/report.js "$source/src/render/report/report.js"
check "report.css is the library's" cmp -s out/report.css "$source/src/render/report/report.css"
check "the index: counts" test "$(json out/index.html "d['counts']")" = \
  "{'files': 5, 'failed': 0, 'plates': 2, 'traces': 3, 'rdml': 0, 'skipped': 0}"
check "the index: a linked row per input, as plain HTML too" test "$(grep -c '^<tr><td><a href="' out/index.html)" = 5
check "the index: the summary's figures" test "$(json out/index.html "[(r['file'], r['bases'], r['kept'], r['wells']) for r in d['rows']]")" = \
  "[('plate_384.qdx', None, '', 384), ('plate_96.qdt', None, '', 96), ('run_4dye.fsa', 473, '1-473', None), ('run_5dye.fsa', 551, '1-550', None), ('run_le.fsa', 43, '1-43', None)]"
check "a trace page: the sample as its heading" grep -q '^<div class="dz-header"><h1>Sample-A01</h1>' out/run_4dye.fsa.html
check "a trace page: its channels" test "$(json out/run_4dye.fsa.html "[len(d['channels'][k]) for k in ('analysed', 'raw')]")" = "[4, 4]"
check "a plate page: its wells" test "$(json out/plate_384.qdx.html "len(d['wells'])")" = 384

# -j 2 writes the same bytes.
"$tracelet" -j 2 -s --html out2 in/*; rc=$?
check "-j 2: exit 0" test $rc -eq 0
check "-j 2: the same files" diff -r out out2

# With other outputs, each to its own folder; the dump made only when asked.
"$tracelet" -s -t -g -o other --html pages in/run_le.fsa; rc=$?
check "with -t -g -o: exit 0" test $rc -eq 0
check "with -t -g -o: the outputs in -o" test "$(ls other | tr '\n' ' ')" = "run_le.fsa.svg run_le.fsa.txt "
check "with -t -g -o: the page in the report folder" test -s pages/run_le.fsa.html -a -s pages/index.html
"$tracelet" --html quiet in/run_le.fsa >stdout 2>stderr
check "--html alone dumps nothing to the console" test ! -s stdout -a ! -s stderr

# --- Hostile and odd names: shown as text, linked percent-encoded.
mkdir -p odd
cp "$examples/run_le.fsa" 'odd/"><img src=x onerror=alert(1)>.fsa'
cp "$examples/run_le.fsa" "odd/run 1#%$(printf '\303\251').fsa"
# A sample named "</script>!" (the example's sample name has ten bytes too).
LC_ALL=C sed 's|Sample-C03|</script>!|g' "$examples/run_le.fsa" >"odd/sample.fsa"
"$tracelet" -s --html odd-out odd/*; rc=$?
check "odd names: exit 0" test $rc -eq 0
for page in odd-out/*.html; do
  check "$page: xmllint --html finds nothing wrong" clean "$page"
  check "$page: two scripts only, the shared one and the data" test "$(grep -oi '<script' "$page" | wc -l)" = 2
  check "$page: no image" test "$(grep -c '<img' "$page")" = 0
done
check "the hostile name is text in the index" grep -qF '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;.fsa</a>' odd-out/index.html
check "the hostile name is linked percent-encoded" grep -qF 'href="%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.fsa.html"' odd-out/index.html
check "spaces, #, % and letters beyond ASCII are linked percent-encoded" grep -qF 'href="run%201%23%25%C3%A9.fsa.html"' odd-out/index.html
check "... and shown as themselves" grep -qF ">run 1#%$(printf '\303\251').fsa</a>" odd-out/index.html
check "the hostile sample is text on its page" grep -qF '<h1>&lt;/script&gt;!</h1>' odd-out/sample.fsa.html
check "... and data in its block" test "$(json odd-out/sample.fsa.html "d['title']['sample']")" = '</script>!'

# --- Failed inputs get a row with their words, skipped files none; the
# index is written all the same.
head -c 100000 "$examples/run_4dye.fsa" >in2-cut.fsa
mkdir -p mixed && cp "$examples/run_le.fsa" mixed/ && printf 'notes' >mixed/notes.txt
"$tracelet" -s --html failed in2-cut.fsa missing.fsa 'mixed/*' 2>stderr; rc=$?
check "failed inputs: exit 2" test $rc -eq 2
check "failed inputs: the index is written" clean failed/index.html
check "failed inputs: a row each, the skipped file none" test "$(json failed/index.html "[(r['file'], r['href'], r['status']) for r in d['rows']]")" = \
  "[('in2-cut.fsa', 'in2-cut.fsa.html', 'truncated: entry APFN 1 lies beyond the end of the file'), ('missing.fsa', None, 'no such file'), ('mixed/run_le.fsa', 'mixed/run_le.fsa.html', 'ok')]"
check "failed inputs: counted" test "$(json failed/index.html "(d['counts']['failed'], d['counts']['skipped'])")" = "(2, 1)"
check "failed inputs: a page of what was read, saying so" grep -q '^<p class="dz-failure">Not read whole: truncated' failed/in2-cut.fsa.html
check "failed inputs: said once each" test "$(grep -c 'in2-cut.fsa: truncated' stderr)" = 1

# --- A failed sizing: the page says so as the index does, with the
# sizing's line, and its data has the input's status.
"$tracelet" -s --peaks -o sized-tables --html sized "$examples/run_le.fsa" "$examples/fragments_4dye.fsa" 2>/dev/null; rc=$?
check "a failed sizing: exit 2" test $rc -eq 2
for page in sized/*.html; do check "$page: xmllint --html finds nothing wrong" clean "$page"; done
check "a failed sizing: the index's status" test "$(json sized/index.html "[r['status'] for r in d['rows']]")" = \
  "['sizing failed: 4 of 16 ladder fragments found', 'ok']"
check "a failed sizing: the page's status and sizing" test "$(json sized/run_le.fsa.html "(d['status'], d['read_whole'], d['sizing'])")" = \
  "('sizing failed: 4 of 16 ladder fragments found', True, {'standard': 'ladder500-16', 'dye': 4, 'matched': '4 of 16', 'ok': False, 'quality': None, 'failure': '4 of 16 ladder fragments found', 'text': 'ladder500-16 in dye 4, 4 of 16 matched: sizing failed, 4 of 16 ladder fragments found'})"
check "a failed sizing: the banner as text too" grep -q '^<p class="dz-failure">Failed: sizing failed: 4 of 16 ladder fragments found</p>$' sized/run_le.fsa.html
check "a sizing that worked: ok, with the bp axis" test "$(json sized/fragments_4dye.fsa.html "(d['status'], d['sizing']['ok'], d['sizing']['quality'], d['sizing']['first_bp'])")" = \
  "('ok', True, 0.999, 35)"
check "a sizing that worked: no banner" test "$(grep -c 'dz-failure' sized/fragments_4dye.fsa.html)" = 0

# --- Inputs of one name in several folders: a page each, the folders below
# the one that holds them kept, and linked as such; the same file twice is
# refused, as is a page named as the index.
mkdir -p runs/r1 runs/r2 runs/r10 c
for r in r1 r2 r10; do cp "$examples/run_le.fsa" runs/$r/A01.fsa; done
cp "$examples/run_le.fsa" c/index
"$tracelet" -s -t --html met runs/r1/A01.fsa runs/r2/A01.fsa runs/r10/A01.fsa runs/r2/../r1/A01.fsa 2>stderr; rc=$?
check "one name in several folders: exit 2 (the same file twice)" test $rc -eq 2
check "... only the same file twice is refused" test "$(cat stderr)" = \
  "tracelet: runs/r2/../r1/A01.fsa: its outputs would replace those of runs/r1/A01.fsa ($work/runs/r1/A01.fsa.*)
tracelet: 1 of 4 inputs failed"
check "... a page each below the report folder" test "$(cd met && find . -type f | sort | tr '\n' ' ')" = \
  "./index.html ./r1/A01.fsa.html ./r10/A01.fsa.html ./r2/A01.fsa.html ./report.css ./report.js "
check "... the index names and links them by their folders" test "$(json met/index.html "[(r['file'], r['href']) for r in d['rows']]")" = \
  "[('r1/A01.fsa', 'r1/A01.fsa.html'), ('r2/A01.fsa', 'r2/A01.fsa.html'), ('r10/A01.fsa', 'r10/A01.fsa.html'), ('r1/A01.fsa', None)]"
check "... as plain HTML too" grep -q '^<tr><td><a href="r10/A01.fsa.html" title="runs/r10/A01.fsa">r10/A01.fsa</a>' met/index.html
check "... a page finds the shared files and the index one folder up" test \
  "$(grep -o 'href="[^"]*"\|src="[^"]*"' met/r2/A01.fsa.html | tr '\n' ' ')" = 'href="../report.css" src="../report.js" href="../index.html" '
check "... and says so in its data" test "$(json met/r2/A01.fsa.html "d['index']")" = "../index.html"
for page in met/*.html met/*/*.html; do check "$page: xmllint --html finds nothing wrong" clean "$page"; done
"$tracelet" -s --html met2 c/index 2>stderr; rc=$?
check "a page named index.html: refused" test $rc -eq 2 -a "$(cat stderr)" = \
  "tracelet: c/index: its report page would replace the report's index ($work/met2/index.html)"
check "... the index has its row" test "$(json met2/index.html "len(d['rows'])")" = 1

# --- Usage errors and run outputs that would replace inputs.
"$tracelet" in/run_le.fsa --html 2>stderr; rc=$?
check "--html without a folder: exit 1" test $rc -eq 1
check "--html without a folder: says so" test "$(head -n 1 stderr)" = "tracelet: option --html requires a folder"
mkdir -p inputs && cp "$examples/run_le.fsa" inputs/index.html
"$tracelet" -s --html inputs inputs/index.html 2>stderr; rc=$?
check "an index that would replace an input: exit 1" test $rc -eq 1
check "... says so" grep -q "^tracelet: the output inputs/index.html would replace the input inputs/index.html; nothing was written$" stderr
check "... and writes nothing" test "$(ls inputs)" = index.html

# --- A report folder that cannot be made, an index that cannot be written.
: >afile
"$tracelet" -s --html afile/report in/run_le.fsa 2>stderr; rc=$?
check "a folder that cannot be made: exit 2" test $rc -eq 2
check "... says so" test "$(cat stderr)" = "tracelet: afile/report: cannot create the report folder: not a directory"
mkdir -p blocked/index.html
"$tracelet" -s --html blocked in/run_le.fsa 2>stderr; rc=$?
check "an index that cannot be written: exit 2" test $rc -eq 2
check "... says so" test "$(cat stderr)" = "tracelet: blocked: cannot write blocked/index.html: is a directory"
check "... the page is kept, no part file left" test "$(ls -A blocked | tr '\n' ' ')" = "index.html report.css report.js run_le.fsa.html "

# --- A report into the folder a pattern reads: last run's pages and index
# are skipped as neither kind, and may be replaced.
mkdir -p again && cp in/run_le.fsa again/
"$tracelet" -s --html again 'again/*'; first=$?
"$tracelet" -s --html again 'again/*'; second=$?
check "a report into the pattern's folder, twice: both exit 0" test $first -eq 0 -a $second -eq 0
check "... the second index has one row" test "$(json again/index.html "len(d['rows'])")" = 1

# --- Interrupted while its first input is held at the console: no index,
# no part file.
mkfifo held
exec 3<>held  # a reader that never reads
parts() { find "$1" -name '.dorovodoz-*.part' 2>/dev/null | wc -l; }
has_parts() { test "$(parts "$1")" -gt 0; }
"$tracelet" -t -o stopped --html stopped in/run_4dye.fsa in/run_le.fsa >held 2>/dev/null &
pid=$!
for _ in $(seq 1 200); do has_parts stopped && break; sleep 0.05; done
check "interrupted: held with a part file open" has_parts stopped
kill -INT $pid
wait $pid; rc=$?
check "interrupted: exit 130" test $rc -eq 130
check "interrupted: no index, no part file" test ! -e stopped/index.html -a "$(parts stopped)" = 0
exec 3<&-

checks_done tracelet_html
