#!/usr/bin/env bash
# The batch workflow through its SLURM profile, on the one-node cluster of
# slurm_cluster.sh (run under it: SLURM_CONF set):
#   1. a tree of the examples, copies of them under other names and
#      folders, and a damaged trace, in chunks of three: every chunk is a
#      batch job, and the outputs, summary, chunk outcomes and merged
#      catalog are those of a local run (--cores 2);
#   2. the damaged input fails alone, and both runs say so;
#   3. the first job of one chunk, cancelled while it runs, is tried again
#      with more time, and the run ends with every output and says which
#      chunk was retried;
#   and the profile's status command on jobs running, done, cancelled and
#   unknown to the controller.
#   workflow_slurm.sh <tracelet> <examples dir> <source dir> <scratch dir>
# Exits 77 (skipped) without Snakemake.
set -u
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../cli/check.sh"
tracelet=$1 examples=$2 source=$3 work=$4
if ! command -v snakemake >/dev/null; then
  echo "SKIP: snakemake is not installed"
  exit 77
fi
if [ -z "${SLURM_CONF:-}" ]; then
  echo "workflow_slurm.sh runs under slurm_cluster.sh run" >&2
  exit 2
fi
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd)
# A copy of the converter with its library (bin/ and lib/), as in
# tests/cli/workflow.sh: a rebuild meanwhile changes nothing here.
mkdir -p "$work/bin" && cp "$tracelet" "$work/bin/tracelet" && cp -a "$(dirname "$tracelet")/../lib" "$work/" &&
  tracelet=$work/bin/tracelet
export SOURCE_DATE_EPOCH=1700000000
profile=$source/workflows/profiles/slurm
# The profile's tests must not run a test hook by accident.
unset DOROVODOZ_TEST_HOLD_CHUNK

in=$work/in
mkdir -p "$in/runs" "$in/plates" "$in/copies/deep/er"
cp "$examples"/run_*.fsa "$examples"/fragments_*.fsa "$in/runs/"
cp "$examples"/plate_* "$in/plates/"
for i in 1 2 3; do
  cp "$examples/run_4dye.fsa" "$in/copies/run-$i.fsa"
  cp "$examples/fragments_5dye.fsa" "$in/copies/deep/er/F$i.FSA"
done
cp "$examples/plate_96.qdt" "$in/copies/deep/plate copy.qdt"
# A trace cut short: its chunk's other files convert all the same.
head -c 3000 "$examples/run_4dye.fsa" >"$in/runs/damaged.fsa"
mapfile -d '' files < <(find "$in" -type f -print0 | sort -z)
chunks=$(((${#files[@]} + 2) / 3))

snake_command() {  # snake_command <out> [snakemake options...]: command=(the workflow on the tree)
  local out=$1; shift
  # Bounded: snakemake stopped by a signal waits for the jobs it thinks run.
  command=(timeout -k 15 150 snakemake -s "$source/workflows/Snakefile" -d "$out.snake" "$@"
    --config input="$in" output="$out" tracelet="$tracelet" chunk_size=3)
}
snake() {  # snake <out> <log> [snakemake options...]: runs the workflow on the tree
  local log=$2
  snake_command "$1" "${@:3}" && "${command[@]}" >"$log" 2>&1
}
catalog_rows() {  # catalog_rows <catalog> <text>: its rows (catalog_rows.py), not none
  python3 "$here/../cli/catalog_rows.py" "$1" "$in" >"$2" && test -s "$2"
}
"$tracelet" -s --catalog "$work/single.sqlite" -- "${files[@]}" 2>/dev/null
catalog_rows "$work/single.sqlite" "$work/single.rows"
same_catalog() {  # same_catalog <out>: its merged catalog holds what one run's does
  catalog_rows "$1/catalog.sqlite" "$1.rows" && cmp "$1.rows" "$work/single.rows"
}
same_outputs() {  # same_outputs <out>: outputs and summary as the local run's, the same catalog
  diff -r --exclude=.workflow --exclude='catalog.sqlite*' "$work/local" "$1" && same_catalog "$1"
}
jobs_named() {  # jobs_named <name> [after]: the jobs of that name (with an id above after), "id state limit"
  squeue -h -t all -n "$1" -o "%i %T %l" | sort -n | awk -v after="${2:-0}" '$1 > after'
}

# The local run, the reference.
snake "$work/local" "$work/local.log" --cores 2; rc=$?
check "the local run exits 0" test $rc -eq 0
[ $rc -eq 0 ] || cat "$work/local.log"
check "the local run has a row per input" test "$(grep -c . "$work/local/summary.tsv")" -eq $((${#files[@]} + 1))
check "the local run's catalog is one run's" same_catalog "$work/local"

# 1. The same tree through the SLURM profile.
snake "$work/slurm" "$work/slurm.log" --profile "$profile"; rc=$?
check "the SLURM run exits 0" test $rc -eq 0
[ $rc -eq 0 ] || cat "$work/slurm.log"
check "the SLURM run's outputs, summary and catalog are the local run's" same_outputs "$work/slurm"
check "the chunks' outcomes are the local run's" \
  diff -r --exclude='*.sqlite' --exclude=logs "$work/local/.workflow" "$work/slurm/.workflow"
names=()
for ((i = 0; i < chunks; i++)); do names+=("tracelet-convert_chunk-$(printf %05d $i)"); done
check "every chunk was one batch job, which completed" \
  test "$(for n in "${names[@]}"; do jobs_named "$n" | cut -d' ' -f2-; done)" = "$(printf 'COMPLETED 10:00\n%.0s' "${names[@]}")"
check "each job's log is in logs/slurm/" \
  test "$(cd "$work/slurm.snake/logs/slurm" && ls | sed 's/-[0-9]*\.out$//' | sort)" = "$(printf '%s\n' "${names[@]}")"

# 2. The damaged input: its row says why, every other row is ok, its
# chunk's other files have their outputs, and both runs report it.
check "the damaged input alone failed" python3 - "$work/slurm/summary.tsv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter="\t"))
failed = [(r["file"], r["status"]) for r in rows if r["status"] != "ok"]
assert len(failed) == 1 and failed[0][0] == "runs/damaged.fsa" and failed[0][1], failed
PY
damaged_chunk=$(grep -l "^runs/damaged.fsa	" "$work/slurm"/.workflow/chunk-*.outcome.tsv)
check "the damaged input's chunk converted its other files" python3 - "$damaged_chunk" "$work/slurm" <<'PY'
import csv, os, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter="\t"))
assert len(rows) == 3, rows
for r in rows:
    outputs = [os.path.isfile(os.path.join(sys.argv[2], r["file"] + s)) for s in (".txt", ".xml", ".svg")]
    assert outputs == [r["file"] != "runs/damaged.fsa"] * 3, (r, outputs)
PY
for run in local slurm; do
  check "the $run run says that one input failed" grep -q "^1 of ${#files[@]} inputs failed" "$work/$run.log"
done
check "the catalog holds the damaged input as unreadable" test "$(sqlite3 "$work/slurm/catalog.sqlite" \
  "SELECT status FROM files WHERE path LIKE '%/runs/damaged.fsa'")" = unreadable
check "no chunk was retried" test "$(cat "$work/local/.workflow/retries.tsv" "$work/slurm/.workflow/retries.tsv")" = \
  "$(printf 'chunk\tattempt\tfiles\tfirst\tlast\nchunk\tattempt\tfiles\tfirst\tlast')"

# 3. Chunk 00001's first job is held (the workflow's test hook) and
# cancelled once it runs; the second attempt asks for twice the time.
held=tracelet-convert_chunk-00001
before=$(squeue -h -t all -o %i | sort -n | tail -n 1)
snake_command "$work/retry" --profile "$profile"
DOROVODOZ_TEST_HOLD_CHUNK=00001 "${command[@]}" >"$work/retry.log" 2>&1 &
snake_pid=$!
trap 'kill $snake_pid 2>/dev/null' EXIT
job=
for _ in $(seq 240); do
  job=$(squeue -h -t RUNNING -n "$held" -o %i)
  [ -n "$job" ] && break
  sleep 0.5
done
check "the held chunk's job runs" test -n "$job"
[ -n "$job" ] && scancel "$job"
wait $snake_pid; rc=$?
trap - EXIT
check "the run with a cancelled job exits 0" test $rc -eq 0
[ $rc -eq 0 ] || cat "$work/retry.log"
check "the cancelled chunk was run again with twice the time" \
  test "$(jobs_named "$held" "$before" | cut -d' ' -f2-)" = "$(printf 'CANCELLED 10:00\nCOMPLETED 20:00')"
check "the run ends with every output, summary and catalog" same_outputs "$work/retry"
first=$(sed -n '2s/\t.*//p' "$work/local/.workflow/chunk-00001.outcome.tsv")
last=$(sed -n '4s/\t.*//p' "$work/local/.workflow/chunk-00001.outcome.tsv")
check "retries.tsv names the retried chunk" test "$(cat "$work/retry/.workflow/retries.tsv")" = \
  "$(printf 'chunk\tattempt\tfiles\tfirst\tlast\n00001\t2\t3\t%s\t%s' "$first" "$last")"
check "the run says which chunk was retried" grep -q "^chunk 00001 ($first to $last) succeeded on attempt 2" "$work/retry.log"

# The status command, as the profile gives it, on a job running, done,
# cancelled, and one the controller does not know (a job that left the
# queue long ago, or never was).
# (The profile read with the interpreter Snakemake runs on, which has YAML.)
snake_python=$(sed -n '1s/^#! *//p' "$(command -v snakemake)")
status=$($snake_python -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))["cluster-status"])' "$profile/config.yaml")
running=$(sbatch --parsable --mem=100 -t 5 -o /dev/null --wrap "sleep 60")
for _ in $(seq 40); do
  [ "$(squeue -h -j "$running" -o %T)" = RUNNING ] && break
  sleep 0.5
done
done_job=$(jobs_named "$held" "$before" | awk '$2 == "COMPLETED" { print $1 }')
gone=$((running + 1000))
while read -r id expected; do
  check "status of job $id is $expected" test "$(bash -c "$status '$id'")" = "$expected"
done <<EOF
$running running
$done_job success
$job failed
$gone failed
EOF
scancel "$running"

checks_done workflow_slurm
