#!/usr/bin/env bash
# tracelet --catalog on copies of the examples and a few generated traces:
# runs one after another over a changing folder (first run, no change, -R,
# files touched, rewritten, deleted, renamed, a damaged file, --verify,
# other options), each checked by its exit status, all it says and SQL;
# links; workers against one process; the entries and peaks tables against
# tracelet's own JSON and peak table; catalog files it cannot use; usage
# errors; --merge.
#   tracelet_catalog.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tracelet=$1 examples=$2 work=$3
# The scratch folder by its real path, as the catalog stores paths.
rm -rf "$work" && mkdir -p "$work" && cd "$work" && work=$(pwd -P) || exit 1

# same <got> <expected>: equal texts, or both shown.
same() { [ "$1" = "$2" ] || { printf -- '--- expected:\n%s\n--- got:\n%s\n' "$2" "$1"; false; }; }
# sql <catalog> <query>: the rows, fields separated by blanks, paths
# relative to the scratch folder.
sql() { sqlite3 -separator ' ' "$1" "${2//@/$work/}"; }
# rows <catalog>: all it holds but catalogued_at, for cmp (see catalog_rows.py).
rows() { python3 "$here/catalog_rows.py" "$1" "$work" >"$1.rows" && test -s "$1.rows"; }
same_rows() { rows "$1" && rows "$2" && cmp "$1.rows" "$2.rows"; }
# make_trace <file> <sample>: run_le.fsa with another ten-letter sample name.
make_trace() {
  python3 - "$examples/run_le.fsa" "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
old, new = b"Sample-C03", sys.argv[3].encode()
assert data.count(old) == 1 and len(new) == len(old)
open(sys.argv[2], "wb").write(data.replace(old, new))
PY
}

# run <what> <expected exit> <expected standard error> <tracelet words...>
run() {
  local what=$1 rc=$2 said=$3; shift 3
  "$tracelet" "$@" 2>err
  check "$what: exit $rc" test $? -eq "$rc"
  check "$what: what it says" same "$(cat err)" "$said"
}
skipped="tracelet: skipped 1 file that is neither a trace file nor a plate document"
closing() { echo "tracelet: catalog $1: $2"; }

# The folder: the examples of traces and plate layouts, a note, and
# generated traces below it.
mkdir -p lab/gen/deep
cp "$examples"/*.fsa "$examples"/plate_*.qd? lab/
echo "not a trace" >lab/notes.txt
for i in 1 2 3; do make_trace "lab/gen/g$i.fsa" "Sample-G0$i"; done
make_trace lab/gen/deep/g4.fsa Sample-G04

# --- one catalog, run after run ---
run "first run" 0 "$skipped
$(closing cat.sqlite "7 new, 0 changed, 0 unchanged, 0 missing, 0 failed")" --catalog cat.sqlite lab
check "first run: the files of the folder, none of its subfolders" same "$(sql cat.sqlite \
  "SELECT replace(path, '@', ''), kind, status FROM files ORDER BY path")" "lab/fragments_4dye.fsa trace ok
lab/fragments_5dye.fsa trace ok
lab/plate_384.qdx plate ok
lab/plate_96.qdt plate ok
lab/run_4dye.fsa trace ok
lab/run_5dye.fsa trace ok
lab/run_le.fsa trace ok"
"$tracelet" -s --summary summary.tsv lab/*.fsa
check "first run: the traces rows are the summary's" python3 - cat.sqlite summary.tsv "$work" <<'PY'
import csv, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
summary = {r["path"]: r for r in csv.DictReader(open(sys.argv[2], newline=""), delimiter="\t")}
rows = db.execute("SELECT path, sample, instrument, run_date, byte_order, dyes, scans, bases, mean_quality "
                  "FROM files JOIN traces ON file_id = id").fetchall()
assert len(rows) == len(summary) == 5, (rows, summary)
for path, *got in rows:
    s = summary[path[len(sys.argv[3]) + 1:]]
    want = [s["sample"], s["instrument"], s["run_date"], s["byte_order"], int(s["dyes"]), int(s["scans"]),
            int(s["bases_called"])]
    assert got[:7] == want, (path, got, want)
    assert (got[7] is None) == (s["mean_quality"] == ""), (path, got[7], s["mean_quality"])
    assert got[7] is None or f"{got[7]:.2f}" == s["mean_quality"], (path, got[7], s["mean_quality"])
PY

sqlite3 cat.sqlite .dump >before.sql
run "second run" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 7 unchanged, 0 missing, 0 failed")" --catalog cat.sqlite lab
sqlite3 cat.sqlite .dump >after.sql
check "second run: the catalog is as it was" cmp -s before.sql after.sql

# -R walks the subfolders; without it a run leaves their files alone.
run "-R" 0 "$skipped
$(closing cat.sqlite "4 new, 0 changed, 7 unchanged, 0 missing, 0 failed")" --catalog cat.sqlite -R lab
run "no -R after -R" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 7 unchanged, 0 missing, 0 failed")" --catalog cat.sqlite lab
run "a pattern" 0 "$(closing cat.sqlite "0 new, 0 changed, 5 unchanged, 0 missing, 0 failed")" \
  --catalog cat.sqlite 'lab/*.fsa'
run "a pattern with -R" 0 "$(closing cat.sqlite "0 new, 0 changed, 9 unchanged, 0 missing, 0 failed")" \
  --catalog cat.sqlite -R 'lab/*.fsa'
check "no -R: nothing missing, no entries without --catalog-entries" same "$(sql cat.sqlite \
  "SELECT count(*), sum(status = 'missing'), (SELECT count(*) FROM entries) FROM files")" "11 0 0"

# run_le.fsa touched, g1 rewritten, g2 deleted, g4 renamed to g5.
touch -d @1000000000 lab/run_le.fsa
make_trace lab/gen/g1.fsa Sample-G09
rm lab/gen/g2.fsa
mv lab/gen/deep/g4.fsa lab/gen/deep/g5.fsa
run "touched, rewritten, deleted, renamed" 0 "$skipped
$(closing cat.sqlite "1 new, 2 changed, 7 unchanged, 2 missing, 0 failed")" --catalog cat.sqlite -R lab
check "the changes are catalogued, the vanished files keep their rows" same "$(sql cat.sqlite \
  "SELECT replace(path, '@', ''), status, sample FROM files JOIN traces ON file_id = id
   WHERE path LIKE '%/gen/%' OR path LIKE '%/run_le.fsa' ORDER BY path")" "lab/gen/deep/g4.fsa missing Sample-G04
lab/gen/deep/g5.fsa ok Sample-G04
lab/gen/g1.fsa ok Sample-G09
lab/gen/g2.fsa missing Sample-G02
lab/gen/g3.fsa ok Sample-G03
lab/run_le.fsa ok Sample-C03"
check "the touched file's time" same "$(sql cat.sqlite "SELECT mtime_ns FROM files WHERE path = '@lab/run_le.fsa'")" \
  1000000000000000000
check "a trace row per trace file" same "$(sql cat.sqlite \
  "SELECT count(*) = count(DISTINCT file_id) AND count(*) = (SELECT count(*) FROM files WHERE kind = 'trace')
   FROM traces")" 1

# A damaged file among new ones: it fails, the run goes on and stores the
# others, and the damaged file is catalogued with its reason.
head -c 3000 "$examples/run_4dye.fsa" >lab/gen/cut.fsa
make_trace lab/gen/g6.fsa Sample-G06
run "a damaged file" 2 "tracelet: lab/gen/cut.fsa: bad data size (the data does not lie inside the file)
$skipped
$(closing cat.sqlite "2 new, 0 changed, 10 unchanged, 0 missing, 1 failed")" --catalog cat.sqlite -R lab
check "a damaged file: catalogued with its reason, the other stored" same "$(sql cat.sqlite \
  "SELECT replace(path, '@', ''), kind, status, ifnull(failure, '-'),
   ifnull((SELECT sample FROM traces WHERE file_id = id), '-')
   FROM files WHERE path IN ('@lab/gen/cut.fsa', '@lab/gen/g6.fsa') ORDER BY path")" \
  "lab/gen/cut.fsa trace unreadable bad data size (the data does not lie inside the file) -
lab/gen/g6.fsa trace ok - Sample-G06"

# The same size and time, another content: only --verify sees it.
rm lab/gen/cut.fsa
cp -p lab/gen/g3.fsa g3.was
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); d = f.read(); f.seek(0); f.write(d.replace(b"Sample-G03", b"Sample-G07"))' lab/gen/g3.fsa
touch -r g3.was lab/gen/g3.fsa
check "the rewrite keeps the size and time" same "$(stat -c '%s %y' lab/gen/g3.fsa)" "$(stat -c '%s %y' g3.was)"
g3="SELECT sample, hash FROM files JOIN traces ON file_id = id WHERE path = '@lab/gen/g3.fsa'"
run "same size and time, no --verify" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 11 unchanged, 1 missing, 0 failed")" --catalog cat.sqlite -R lab
was=$(sql cat.sqlite "$g3")
check "no --verify: the old content stays" test "${was%% *}" = Sample-G03
run "same size and time, --verify" 0 "$skipped
$(closing cat.sqlite "0 new, 1 changed, 10 unchanged, 0 missing, 0 failed")" --catalog cat.sqlite --verify -R lab
now=$(sql cat.sqlite "$g3")
check "--verify: the new content is read, its hash stored" test "${now%% *}" = Sample-G07 -a "${now#* }" != "${was#* }"

# Other options over the same files: --peaks reads the traces again (the
# plates' records do not depend on it), and the sizing fails on the runs
# without a ladder; unchanged, the failures are said, not repeated; without
# --peaks the traces are read again, and neither their peaks nor their
# failures stay.
sizing_failed() { for f in gen/deep/g5 gen/g1 gen/g3 gen/g6 run_4dye run_5dye run_le; do
  echo "tracelet: lab/$f.fsa: sizing failed: $(case $f in run_4dye) echo 0;; run_5dye) echo 11;; *) echo 4;; esac) of 16 ladder fragments found"
done; }
run "--peaks, files read before without it" 2 "$(sizing_failed | sort -k2,2)
$skipped
$(closing cat.sqlite "0 new, 0 changed, 9 re-read for new options, 2 unchanged, 0 missing, 7 failed")" \
  --catalog cat.sqlite --peaks -R lab
check "--peaks: the peaks of the traces kept, the failures stored" same "$(sql cat.sqlite \
  "SELECT count(DISTINCT file_id) FROM peaks; SELECT count(*) FROM files WHERE status = 'failed'")" "9
7"
run "--peaks again" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 11 unchanged (7 of them failed before), 0 missing, 0 failed")" \
  --catalog cat.sqlite --peaks -R lab
run "without --peaks again" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 9 re-read for new options, 2 unchanged, 0 missing, 0 failed")" \
  --catalog cat.sqlite -R lab
check "without --peaks: no peaks, no failures" same "$(sql cat.sqlite \
  "SELECT count(*) FROM peaks; SELECT count(*) FROM files WHERE status = 'failed'")" "0
0"
run "--reread" 0 "$skipped
$(closing cat.sqlite "0 new, 0 changed, 11 re-read as asked, 0 unchanged, 0 missing, 0 failed")" \
  --catalog cat.sqlite --reread -R lab

# A folder named by its real path and through a link, with a link to a
# file in it: each file once, under its real path.
ln -s lab lablink && ln -s ../run_le.fsa lab/gen/again.fsa
run "links" 0 "$skipped
$(closing links.sqlite "11 new, 0 changed, 0 unchanged, 0 missing, 0 failed")" \
  --catalog links.sqlite -R lab lablink lablink/gen/again.fsa
check "links: the real paths" same "$(sql links.sqlite "SELECT count(*), sum(path LIKE '@lab/%') FROM files")" "11 11"
rm lablink lab/gen/again.fsa

# --- workers, entries and peaks, on catalogs of their own ---
for j in 1 2; do
  "$tracelet" --catalog "j$j.sqlite" --catalog-entries -R -j $j lab 2>"err$j"
  echo $? >"rc$j"
done
check "-j 2: the exit status of -j 1" same "$(cat rc2)" "$(cat rc1)"
check "-j 2: the messages of -j 1" same "$(sed 's/j2.sqlite/j1.sqlite/' err2)" "$(cat err1)"
check "-j 2: the rows of -j 1" same_rows j1.sqlite j2.sqlite
# The catalog of the runs above holds what a first run over the folder as
# it is now holds, and the files that vanished.
"$tracelet" -s --catalog fresh.sqlite -R lab
cp cat.sqlite kept.sqlite
sqlite3 kept.sqlite "PRAGMA foreign_keys = ON; DELETE FROM files WHERE status = 'missing'"
check "the runs one after another give a first run's rows" same_rows kept.sqlite fresh.sqlite

# --catalog-entries: a row per directory entry, as the JSON export lists them.
"$tracelet" -s --json=- lab/*.fsa lab/gen/*.fsa >entries.json
check "--catalog-entries: the entries of every trace" python3 - j1.sqlite entries.json "$work" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
files = [json.loads(line) for line in open(sys.argv[2])]
assert len(files) == 8, len(files)
for f in files:
    got = db.execute("SELECT e.name, e.number, e.type, e.type_code, e.count, e.size FROM entries e "
                     "JOIN files f ON f.id = e.file_id "
                     "WHERE f.path = ? ORDER BY e.rowid", (sys.argv[3] + "/" + f["file"],)).fetchall()
    # The type as the dump names it: a char entry is "char" whether its bytes print or not.
    want = [(e["name"], e["number"], e["type"].replace("char_byte", "char"), e["type_code"], e["count"], e["size"])
            for e in f["entries"]]
    assert want and got == want, (f["file"], got[:3], want[:3])
PY

# --peaks: the catalog keeps the peaks of the sizing, as BASE.peaks.tsv has
# them (which rounds), and writes no peak table beside the file.
run "--peaks" 0 "$(closing peaks.sqlite "1 new, 0 changed, 0 unchanged, 0 missing, 0 failed")" \
  --catalog peaks.sqlite --peaks -o peaks lab/fragments_4dye.fsa
"$tracelet" -s --peaks -o plain lab/fragments_4dye.fsa
check "--peaks: no peak table with the catalog" test ! -e peaks/fragments_4dye.fsa.peaks.tsv
check "--peaks: the peaks rows are the peak table's" python3 - peaks.sqlite plain/fragments_4dye.fsa.peaks.tsv <<'PY'
import csv, sqlite3, sys
got = sqlite3.connect(sys.argv[1]).execute(
    "SELECT dye, dye_name, scan, size_bp, height, area, width, ladder_bp, flags FROM peaks ORDER BY rowid").fetchall()
want = list(csv.reader(open(sys.argv[2], newline=""), delimiter="\t"))
assert want[0] == ["dye", "dye_name", "scan", "size_bp", "height", "area", "width", "ladder_bp", "flags"], want[0]
want = want[1:]
assert len(got) == len(want) > 10 and any(w[7] for w in want), (len(got), len(want))
def near(value, cell, decimals):  # the cell is the value rounded
    if cell == "":
        return value is None
    return value is not None and abs(value - float(cell)) <= 0.5 * 10**-decimals * (1 + 1e-9)
for g, w in zip(got, want):
    assert (str(g[0]), g[1], g[8] or "") == (w[0], w[1], w[8]), (g, w)
    for i, decimals in ((2, 2), (3, 2), (4, 0), (5, 0), (6, 2), (7, 9)):
        assert near(g[i], w[i], decimals), (i, g, w)
PY

# --- catalog files that cannot be used: left as they are ---
printf 'not a database, but text\n%.0s' {1..50} >text.sqlite
sqlite3 foreign.sqlite "CREATE TABLE t (x); INSERT INTO t VALUES (1)"
cp j1.sqlite newer.sqlite && sqlite3 newer.sqlite "PRAGMA user_version = 5"
while IFS='|' read -r name said; do
  cp "$name" "$name.was"
  run "$name" 2 "tracelet: $name: $said" --catalog "$name" lab
  check "$name: left as it is" cmp -s "$name" "$name.was"
  check "$name: nothing beside it" test -z "$(ls "$name"-* 2>/dev/null)"
done <<'EOF_TABLE'
text.sqlite|not an SQLite database, so not a catalog; it was left as it is
foreign.sqlite|an SQLite database of another program, not a catalog; it was left as it is
newer.sqlite|the catalog's schema is version 5, newer than this program's (4); use a newer tracelet. It was left as it is
EOF_TABLE

# --- usage errors: nothing made ---
while IFS='|' read -r said words; do
  # shellcheck disable=SC2086
  "$tracelet" $words 2>err
  check "$words: exit 1" test $? -eq 1
  check "$words: what it says" same "$(head -n 1 err)" "tracelet: $said"
done <<'EOF_TABLE'
--catalog-entries, --verify, --reread, -R and --merge go with --catalog|--verify lab
--catalog-entries, --verify, --reread, -R and --merge go with --catalog|--reread lab
--catalog-entries, --verify, --reread, -R and --merge go with --catalog|-R lab
--catalog-entries, --verify, --reread, -R and --merge go with --catalog|--merge j1.sqlite j2.sqlite
--catalog stores the summaries: it goes without --summary and --html|--catalog usage.sqlite --summary usage.tsv lab
--catalog stores the summaries: it goes without --summary and --html|--catalog usage.sqlite --html usage lab
EOF_TABLE
check "usage errors: no catalog, summary or report made" test ! -e usage.sqlite -a ! -e usage.tsv -a ! -e usage

# --- --merge: two halves of the folder make what one run over it makes ---
"$tracelet" -s --catalog whole.sqlite --catalog-entries -R lab
"$tracelet" -s --catalog half1.sqlite --catalog-entries -R lab/gen
"$tracelet" -s --catalog half2.sqlite --catalog-entries lab
cp half1.sqlite half1.was && cp half2.sqlite half2.was
run "--merge" 0 "$(closing merged.sqlite "merged 2 catalogs, 11 records: 11 new, 0 replaced, 0 older left out")" \
  --catalog merged.sqlite --merge half2.sqlite half1.sqlite
check "--merge: the rows of one run" same_rows merged.sqlite whole.sqlite
run "--merge a pattern" 0 "$(closing merged.sqlite "merged 2 catalogs, 11 records: 0 new, 11 replaced, 0 older left out")" \
  --catalog merged.sqlite --merge 'half?.sqlite'
check "--merge again: the same rows" same_rows merged.sqlite whole.sqlite
for half in half1 half2; do check "--merge: $half is left as it was" cmp -s $half.sqlite $half.was; done
# One source that is no catalog, or a pattern that matches nothing: nothing
# merged, nothing made.
for words in "half1.sqlite lab/notes.txt|tracelet: lab/notes.txt: not an SQLite database, so not a catalog; it was left as it is" \
  "half1.sqlite 'none*.sqlite'|tracelet: none*.sqlite: no file matches"; do
  rm -f none.sqlite
  eval "set -- ${words%%|*}"
  run "--merge $*" 2 "${words#*|}
$(closing none.sqlite "nothing merged; the catalog is as it was")" --catalog none.sqlite --merge "$@"
  check "--merge $*: no catalog made" test ! -e none.sqlite
done

checks_done tracelet_catalog
