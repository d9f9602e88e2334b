#!/usr/bin/env bash
# tracelet's exports: the example files' exports against expected files,
# sequences, tables and JSON checked by independent readers, the batch
# summary, tag selection and the usage errors of the new options.
#   tracelet_exports.sh <tracelet> <examples dir> <expected dir> <scratch dir>
# With DZ_UPDATE_EXPECTED=1 the expected files (and docs/*.svg) are rewritten
# from this run.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 expected=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
py() { python3 - "$@"; }

# The example exports, whole (named as given, so given from their folder).
(cd "$examples" && "$tracelet" -s --fastq --fasta --scf --tsv --json -o "$work/ex" -i run_le.fsa plate_96.qdt); rc=$?
check "example exports exit 0" test $rc -eq 0
(cd "$examples" && "$tracelet" -s --fastq --trim -o "$work/trim" -i run_le.fsa)
mv "$work/trim/run_le.fsa.fastq" "$work/ex/run_le.fsa.trimmed.fastq"
names="run_le.fsa.fastq run_le.fsa.fasta run_le.fsa.trimmed.fastq run_le.fsa.scf run_le.fsa.tsv run_le.fsa.calls.tsv
  run_le.fsa.json plate_96.qdt.tsv plate_96.qdt.json"
if [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ]; then
  mkdir -p "$expected"
  for f in $names; do cp "$work/ex/$f" "$expected/$f"; done
fi
for f in $names; do
  check "$f as expected" cmp "$work/ex/$f" "$expected/$f"
done
check "a plate has no FASTQ" test ! -e "$work/ex/plate_96.qdt.fastq"

# The pictures: the README's two are what tracelet -g draws today, and the
# picture of every example is well-formed.
(cd "$examples" && "$tracelet" -s -g -o "$work/pictures" -i run_le.fsa plate_96.qdt); rc=$?
check "pictures exit 0" test $rc -eq 0
for f in run_le.fsa.svg plate_96.qdt.svg; do
  [ "${DZ_UPDATE_EXPECTED:-0}" = 1 ] && cp "$work/pictures/$f" "$examples/../docs/$f"
  check "docs/$f as drawn" cmp "$work/pictures/$f" "$examples/../docs/$f"
done
"$tracelet" -s -g -o "$work/pictures/all" -i "$examples/run_*.fsa" "$examples/plate_*"
for f in run_4dye.fsa run_5dye.fsa run_le.fsa plate_96.qdt plate_384.qdx; do
  check "$f.svg parses" xmllint --noout "$work/pictures/all/$f.svg"
done

# Every example: FASTQ records well formed, JSON parses, tables read as numbers.
"$tracelet" -s --fastq --tsv --json -o "$work/all" -i "$examples/run_*.fsa" "$examples/plate_*"; rc=$?
check "all examples export" test $rc -eq 0
for f in run_4dye run_5dye run_le; do
  check "$f FASTQ record is well formed" py "$work/all/$f.fsa.fastq" <<'PY'
import sys
lines = open(sys.argv[1], encoding="ascii").read().split("\n")
assert lines[-1] == "" and len(lines) == 5, len(lines)
head, seq, plus, qual = lines[:4]
assert head.startswith("@") and len(head) > 1 and plus == "+"
assert len(seq) == len(qual) > 0 and set(seq) <= set("ACGTNacgtn")
assert all(33 <= ord(c) <= 126 for c in qual)
PY
  check "$f channel table reads as numbers" py "$work/all/$f.fsa.tsv" "$work/all/$f.fsa.calls.tsv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline=""), delimiter="\t"))
assert rows[0][0] == "scan" and len(rows[0]) >= 5 and len(set(rows[0])) == len(rows[0])
for i, row in enumerate(rows[1:]):
    assert len(row) == len(rows[0]) and int(row[0]) == i
    [int(v) for v in row[1:]]
calls = list(csv.reader(open(sys.argv[2], newline=""), delimiter="\t"))
assert calls[0] == ["position", "base", "quality", "scan"]
for row in calls[1:]:
    assert 0 <= int(row[3]) < len(rows) - 1 and 0 <= int(row[2]) <= 255
PY
done
for f in run_4dye.fsa run_5dye.fsa run_le.fsa plate_96.qdt plate_384.qdx; do
  check "$f JSON parses" python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$work/all/$f.json"
done

# Standard output: one JSON document per line; FASTQ records one after the
# other; the console dump stays out of the way.
"$tracelet" --json=- -i "$examples/run_le.fsa" "$examples/plate_96.qdt" >"$work/lines.json" 2>/dev/null; rc=$?
check "--json=- exits 0" test $rc -eq 0
check "--json=- gives one document per line" py "$work/lines.json" <<'PY'
import json, sys
docs = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(docs) == 2
PY
"$tracelet" --fastq=- -i "$examples/run_le.fsa" "$examples/run_4dye.fsa" >"$work/both.fastq" 2>/dev/null
check "--fastq=- concatenates the records" cmp "$work/both.fastq" <(cat "$work/all/run_le.fsa.fastq" "$work/all/run_4dye.fsa.fastq")

# Tag selection: the dump and the JSON keep the named entries only.
"$tracelet" -T DATA.1,SMPL -t -o "$work/sel" -i "$examples/run_le.fsa" >"$work/sel.out"; rc=$?
check "-T exits 0" test $rc -eq 0
check "-T dump keeps the named entries" test "$(sed -n '/^Tag	ID/,$p' "$work/sel/run_le.fsa.txt" | cut -f1,2 | tr '\n' ,)" = "Tag	ID,DATA	1,SMPL	1,"
"$tracelet" -T PBAS.2 --json=- -i "$examples/run_le.fsa" >"$work/sel.json"
check "-T JSON keeps the named entries" py "$work/sel.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert [(e["name"], e["number"]) for e in doc["entries"]] == [("PBAS", 2)]
PY
err=$("$tracelet" -T DATA,DTAA -i "$examples/run_le.fsa" 2>&1 >/dev/null); rc=$?
check "an unknown tag name exits 1" test $rc -eq 1
check "an unknown tag name is named" grep -q "^tracelet: -T: unknown tag name 'DTAA'$" <<<"$err"

# Usage errors of the new options.
"$tracelet" --trim -i "$examples/run_le.fsa" 2>/dev/null; check "--trim alone exits 1" test $? -eq 1
"$tracelet" --fastq=out.fq -i "$examples/run_le.fsa" 2>/dev/null; check "--fastq=FILE exits 1" test $? -eq 1
"$tracelet" --fastq=- --json=- -i "$examples/run_le.fsa" 2>/dev/null; check "two exports on stdout exit 1" test $? -eq 1
"$tracelet" --summary 2>/dev/null; check "--summary without a file exits 1" test $? -eq 1

# A batch summary with a missing and a corrupt file: every input has its
# row, the good ones are ok, the status says the batch failed.
head -c 3000 "$examples/run_4dye.fsa" >"$work/corrupt.fsa"
"$tracelet" -s --summary "$work/summary.tsv" -i "$examples/run_le.fsa" "$work/missing.fsa" "$work/corrupt.fsa" \
  "$examples/plate_96.qdt"; rc=$?
check "a summary with failures exits 2" test $rc -eq 2
check "the summary has a row per input" py "$work/summary.tsv" "$examples" "$work" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter="\t"))
assert [r["path"] for r in rows] == [sys.argv[2] + "/run_le.fsa", sys.argv[3] + "/missing.fsa",
                                     sys.argv[3] + "/corrupt.fsa", sys.argv[2] + "/plate_96.qdt"], rows
le, missing, corrupt, plate = rows
assert le["kind"] == "trace" and le["status"] == "ok" and int(le["bases_called"]) > 0
assert float(le["mean_quality"]) > 0 and le["run_date"].startswith("20") and le["byte_order"]
assert missing["status"] == "no such file" and missing["entries"] == ""
assert corrupt["status"] not in ("", "ok")
assert plate["kind"] == "plate" and plate["status"] == "ok" and plate["wells"] == "96"
PY
"$tracelet" -s --summary - -i "$examples/run_le.fsa" >"$work/summary.out"; rc=$?
check "--summary - writes to stdout" test $rc -eq 0 -a "$(wc -l <"$work/summary.out")" = 2

# A plate asked for sequences gets a note, not a failure.
err=$("$tracelet" --fasta -o "$work/pl" -i "$examples/plate_96.qdt" 2>&1); rc=$?
check "a plate with --fasta exits 0" test $rc -eq 0
check "a plate with --fasta says why nothing came" grep -q "has no base calls" <<<"$err"

checks_done tracelet_exports
