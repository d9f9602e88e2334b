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
#   4. the same on a partition whose time limit is below what the retries
#      ask: each retry pends for PartitionTimeLimit, is cancelled, and the
#      run ends, failing that chunk alone, and says why;
#   and the profile's status command on jobs running, done, cancelled,
#   unknown to the controller, pending for reasons that cannot clear or
#   may not (past DOROVODOZ_PENDING_LIMIT), and the limit's checking.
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
# The profile's tests must not run a test hook by accident, nor under a
# pending limit of the caller's.
unset DOROVODOZ_TEST_HOLD_CHUNK DOROVODOZ_PENDING_LIMIT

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
jobs_named() {  # jobs_named <name> [after] [format]: the jobs of that name (with an id above after), "id state limit"
  squeue -h -t all -n "$1" -o "%i ${3:-%T %l}" | sort -n | awk -v after="${2:-0}" '$1 > after'
}
held=tracelet-convert_chunk-00001
held_run() {  # held_run <out> [snakemake options...]: the workflow through the profile with the
  # first job of chunk 00001 held (the workflow's test hook) and cancelled once it runs; sets
  # rc, job (the job cancelled) and before (the last job id before the run)
  before=$(squeue -h -t all -o %i | sort -n | tail -n 1)
  snake_command "$1" --profile "$profile" "${@:2}"
  DOROVODOZ_TEST_HOLD_CHUNK=00001 "${command[@]}" >"$1.log" 2>&1 &
  snake_pid=$!
  trap 'kill $snake_pid 2>/dev/null' EXIT
  job=
  for _ in $(seq 240); do
    job=$(squeue -h -t RUNNING -n "$held" -o %i)
    [ -n "$job" ] && break
    sleep 0.5
  done
  check "the held chunk's job runs (${1##*/})" test -n "$job"
  [ -n "$job" ] && scancel "$job"
  wait $snake_pid
  rc=$?
  trap - EXIT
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

# 3. Chunk 00001's first job is cancelled once it runs; the second attempt
# asks for twice the time.
held_run "$work/retry"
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
retry_cancelled=$job
retry_completed=$(jobs_named "$held" "$before" | awk '$2 == "COMPLETED" { print $1 }')

# 4. The same on partition "short" (MaxTime 15 minutes): the retries ask
# for 20 and 30 minutes, so they pend for PartitionTimeLimit, which never
# clears. The status command cancels each and says why, in the run's log
# and in the job's own; the run ends instead of waiting for ever, with
# chunk 00001 failed and every other chunk converted.
held_run "$work/short" --default-resources partition=short
check "the run whose retries cannot start exits 1" test $rc -eq 1
[ $rc -eq 1 ] || cat "$work/short.log"
check "the retries pended for PartitionTimeLimit and were cancelled" \
  test "$(jobs_named "$held" "$before" "%T %l %r" | cut -d' ' -f2-)" = \
  "$(printf 'CANCELLED 10:00 None\nCANCELLED 20:00 PartitionTimeLimit\nCANCELLED 30:00 PartitionTimeLimit')"
mapfile -t retries < <(jobs_named "$held" "$job" | cut -d' ' -f1)
said=
for i in 0 1; do
  line="cluster-status: job ${retries[i]-} ($held) cancelled: it pends for PartitionTimeLimit, which cannot clear"
  line+=" (it asks for $((20 + 10 * i)):00, partition short allows 15:00)"
  said+=$line$'\n'
  check "the log of job ${retries[i]-} says why it was cancelled" \
    test "$(cat "$work/short.snake/logs/slurm/$held-${retries[i]-}.out")" = "$line"
done
check "the run says why each retry was cancelled" test "$(grep '^cluster-status:' "$work/short.log")" = "${said%$'\n'}"
check "the run names the last retry as failed" \
  grep -q "^Error executing rule convert_chunk on cluster .*external: ${retries[1]-}," "$work/short.log"
# What the local run made but for chunk 00001's outputs and what needs
# every chunk (the summary, retries.tsv, the catalog).
expected=$work/short.expected
cp -R "$work/local" "$expected" && rm -rf "$expected"/summary.tsv "$expected"/catalog.sqlite* \
  "$expected"/.workflow/{chunk-00001.*,retries.tsv}
while IFS=$'\t' read -r file _; do
  rm "$expected/$file".{txt,xml,svg}
done < <(tail -n +2 "$work/local/.workflow/chunk-00001.outcome.tsv")
check "every other chunk converted as in the local run; no summary, no catalog" \
  diff -r --exclude='*.sqlite*' --exclude=logs "$expected" "$work/short"

# The status command, as the profile gives it, run where snakemake would
# (it keeps its marks under logs/slurm/), on jobs running, done, cancelled,
# unknown to the controller (a job that left the queue long ago, or never
# was), and pending: for reasons that cannot clear (more time than the
# partition allows; a dependency that failed), for ones that may not (the
# partition's only node down, as a whole or by name) and for one that
# clears (a start time to come).
# (The profile read with the interpreter Snakemake runs on, which has YAML.)
snake_python=$(sed -n '1s/^#! *//p' "$(command -v snakemake)")
status=$($snake_python -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))["cluster-status"])' "$profile/config.yaml")
mkdir -p "$work/status/logs/slurm" && cd "$work/status" || exit 1
submit() {  # submit <name> <command> [sbatch options...]: the job's id
  sbatch --parsable --mem=100 -t 5 -o /dev/null -J "$1" --wrap "$2" "${@:3}"
}
running=$(submit running "sleep 60")
too_long=$(submit too_long true -p short -t 20 -o "$work/status/logs/slurm/%x-%j.out")
failing=$(submit failing false)
orphan=$(submit orphan true --dependency=afterok:"$failing")
down=$(submit down true -p offline)
ghost=$(submit ghost true -p offline -w ghost)
later=$(submit later true --begin=now+1hour)
gone=$((later + 1000))
for _ in $(seq 40); do
  [ "$(squeue -h -j "$running" -o %T)" = RUNNING ] &&
    [ "$(squeue -h -j "$orphan" -o %r)" = DependencyNeverSatisfied ] &&
    [ "$(squeue -h -j "$down,$ghost" -o %r | grep -c Node)" = 2 ] && break
  sleep 0.5
done
statuses() {  # statuses <limit>: the status of each job of the table below, and what the command said
  local id expected
  while read -r id expected; do
    check "status of job $id is $expected" \
      test "$(DOROVODOZ_PENDING_LIMIT=$1 bash -c "$status '$id'" 2>>"$work/status.err")" = "$expected"
  done
}
statuses 4 <<EOF
$running running
$retry_completed success
$retry_cancelled failed
$gone failed
$too_long failed
$orphan failed
$down running
$ghost running
$later running
EOF
files() { ls -A logs/slurm | LC_ALL=C sort; }
check "a mark for each job pending for a reason that may not clear" \
  test "$(files)" = "$(printf '%s\n' ".pending-$down" ".pending-$ghost" "too_long-$too_long.out" | LC_ALL=C sort)"
sleep 5
statuses 4 <<EOF
$down failed
$ghost failed
$later running
EOF
nodes="Nodes required for job are DOWN, DRAINED or reserved for jobs in higher priority partitions"
check "the status command said why it cancelled each" test "$(sed 's/ pended [0-9]* s / pended N s /' "$work/status.err")" = \
  "cluster-status: job $too_long (too_long) cancelled: it pends for PartitionTimeLimit, which cannot clear (it asks for 20:00, partition short allows 15:00)
cluster-status: job $orphan (orphan) cancelled: it pends for DependencyNeverSatisfied, which cannot clear
cluster-status: job $down (down) cancelled: it has pended N s for $nodes; the limit is 4 s (DOROVODOZ_PENDING_LIMIT)
cluster-status: job $ghost (ghost) cancelled: it has pended N s for ReqNodeNotAvail, UnavailableNodes:ghost; the limit is 4 s (DOROVODOZ_PENDING_LIMIT)"
check "and in the log of the job that had one" \
  test "$(cat "logs/slurm/too_long-$too_long.out")" = "$(grep "job $too_long " "$work/status.err")"
check "the jobs that could not start were cancelled, the one to start later was not" \
  test "$(squeue -h -t all -j "$too_long,$orphan,$down,$ghost,$later" -o '%i %T' | sort -n | cut -d' ' -f2 | tr '\n' ' ')" = \
  "CANCELLED CANCELLED CANCELLED CANCELLED PENDING "
check "no marks left" test "$(files)" = "too_long-$too_long.out"
scancel "$running" "$later"

# Limits of accounts and QOS, which this cluster (without accounting)
# cannot give: the status command with stand-ins for the SLURM commands,
# which tell of a job 42 pending for FAKE_REASON until scancel is called.
fake=$work/fake
mkdir -p "$fake/bin"
cat >"$fake/bin/slurm" <<'STANDIN'
#!/bin/bash
state=PENDING
[ -e "$FAKE_DIR/cancelled" ] && state=CANCELLED
case ${0##*/} in
scontrol) [ "$1" = -o ] && echo "JobId=42 JobName=fake JobState=$state Reason=$FAKE_REASON Dependency=(null)" ;;
squeue) echo "2026-01-01T00:00:00|$FAKE_REASON|10:00|normal" ;;
scancel) touch "$FAKE_DIR/cancelled" ;;
esac
STANDIN
chmod +x "$fake/bin/slurm"
for command in sacct scontrol squeue sinfo scancel; do ln -s slurm "$fake/bin/$command"; done
while read -r reason expected; do
  rm -f "$fake/cancelled"
  got=$(cd "$fake" && FAKE_DIR=$fake FAKE_REASON=$reason PATH=$fake/bin:$PATH bash -c "$status 42" 2>/dev/null)
  [ -e "$fake/cancelled" ] && got+=" cancelled"
  check "status of a job pending for $reason is $expected" test "$got" = "$expected"
done <<EOF
AssocMaxWallDurationPerJobLimit failed cancelled
QOSMaxWallDurationPerJobLimit failed cancelled
QOSMaxMemoryPerNode failed cancelled
QOSMinCpuNotSatisfied failed cancelled
InvalidAccount failed cancelled
JobHeldAdmin running
AssocGrpCpuLimit running
QOSMaxJobsPerUserLimit running
Priority running
EOF

# A limit that is no number of seconds stops the run before any job.
for limit in 0 -5 1h 1234567890; do
  DOROVODOZ_PENDING_LIMIT=$limit snake "$work/limit" "$work/limit.log" --profile "$profile"
  rc=$?
  check "DOROVODOZ_PENDING_LIMIT=$limit is refused" test $rc -eq 1
  check "and said so" grep -q "^DOROVODOZ_PENDING_LIMIT must be a number of seconds from 1 to 999999999, not '$limit'" "$work/limit.log"
done
check "nothing was submitted" test ! -e "$work/limit.snake/logs"

checks_done workflow_slurm
