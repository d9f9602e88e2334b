#!/usr/bin/env bash
# Files per second of a batch: 2,000 small trace files and 50 plate
# documents (copies of the examples) converted to text, XML and pictures one after
# the other, with tracelet -j 2, and through the workflow with --cores 2.
# Each is run RUNS times (default 3) into a fresh folder; the median is
# printed. The outputs go to a scratch folder on the disk, or under
# BENCH_OUT (e.g. /dev/shm, to leave the file system's own cost out).
#   scripts/bench_batch.sh [build directory]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
tracelet=$PWD/$build/bin/tracelet
[ -x "$tracelet" ] || { echo "bench_batch: build tracelet first ($tracelet)" >&2; exit 2; }
work=$(mktemp -d /tmp/dz-bench-batch.XXXXXX)
outputs=$(mktemp -d "${BENCH_OUT:-$work}/dz-bench-out.XXXXXX")
trap 'rm -rf "$work" "$outputs"' EXIT

mkdir -p "$work/in/traces" "$work/in/plates"
for i in $(seq -w 1 2000); do cp examples/run_le.fsa "$work/in/traces/t$i.fsa"; done
for i in $(seq -w 1 50); do cp examples/plate_96.qdt "$work/in/plates/p$i.qdt"; done
files=2050

# median <seconds...>
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# timed <name> <command...>: the median wall time of RUNS runs, each into
# a fresh output folder ($out).
timed() {
  local name=$1 times=() start end; shift
  for _ in $(seq 1 "$runs"); do
    rm -rf "$outputs/out" && mkdir -p "$outputs/out"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  local m; m=$(median "${times[@]}")
  printf '%-28s %8.3f s %10.1f files/s\n' "$name" "$m" "$(echo "$files / $m" | bc -l)"
  echo "$m" >"$work/$name.median"
}

convert() { "$tracelet" -s -t -x -g -o "$outputs/out/$1" -i "$work/in/$1/*"; }
sequential() { convert traces && convert plates; }
parallel() { "$tracelet" -j 2 -s -t -x -g -o "$outputs/out/traces" -i "$work/in/traces/*" &&
  "$tracelet" -j 2 -s -t -x -g -o "$outputs/out/plates" -i "$work/in/plates/*"; }

echo "batch of $files files (2,000 traces, 50 plates), text, XML and SVG, median of $runs runs:"
timed sequential sequential
timed j2 parallel
echo "speed-up of -j 2: $(echo "$(cat "$work/sequential.median") / $(cat "$work/j2.median")" | bc -l | cut -c1-4)x"

if command -v snakemake >/dev/null; then
  workflow() {
    snakemake -q -s "$PWD/workflows/Snakefile" --cores 2 -d "$outputs/out" \
      --config input="$work/in" output="$outputs/out/tree" tracelet="$tracelet" chunk_size="${CHUNK:-200}"
  }
  timed workflow workflow
  echo "workflow (chunks of ${CHUNK:-200}): $(echo "($(cat "$work/workflow.median") - $(cat "$work/j2.median")) * 1000 / $files" |
    bc -l | cut -c1-5) ms per file more than -j 2"
else
  echo "workflow: skipped (snakemake is not installed)"
fi
