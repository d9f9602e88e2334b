#!/usr/bin/env bash
# The time of the HTML report of a batch against the pictures and the
# summary of the same batch: 1,000 trace files (copies of the three
# examples in turn) converted by
#   tracelet -s --html OUT 'in/*'                          (pages, index, shared files)
#   tracelet -s -g --summary OUT/summary.tsv -o OUT 'in/*' (chromatograms, summary)
# in one process. Each is run RUNS times (default 5), alternately, into a
# fresh folder; the medians and their ratio are printed. The outputs go to a
# scratch folder on the disk, or under BENCH_OUT (e.g. /dev/shm).
#   scripts/bench_report.sh [build directory]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
files=${FILES:-1000}
tracelet=$PWD/$build/bin/tracelet
[ -x "$tracelet" ] || { echo "bench_report: build tracelet first ($tracelet)" >&2; exit 2; }
work=$(mktemp -d /tmp/dz-bench-report.XXXXXX)
outputs=$(mktemp -d "${BENCH_OUT:-$work}/dz-bench-out.XXXXXX")
trap 'rm -rf "$work" "$outputs"' EXIT

mkdir -p "$work/in"
examples=(examples/run_4dye.fsa examples/run_5dye.fsa examples/run_le.fsa)
for i in $(seq 1 "$files"); do cp "${examples[$((i % 3))]}" "$work/in/t$(printf '%04d' "$i").fsa"; done

# median <seconds...>
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# seconds <command...>: the wall time of one run into a fresh $outputs/out.
seconds() {
  rm -rf "$outputs/out" && mkdir -p "$outputs/out"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "bench_report: $* failed" >&2; exit 2; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
report() { "$tracelet" -s --html "$outputs/out" "$work/in/*"; }
pictures() { "$tracelet" -s -g --summary "$outputs/out/summary.tsv" -o "$outputs/out" "$work/in/*"; }

report_times=() picture_times=()
for _ in $(seq 1 "$runs"); do
  report_times+=("$(seconds report)")
  picture_times+=("$(seconds pictures)")
done
r=$(median "${report_times[@]}") p=$(median "${picture_times[@]}")
seconds report >/dev/null  # once more, for its size
size=$(du -sk "$outputs/out" | cut -f1)
index=$(($(stat -c %s "$outputs/out/index.html") / 1024))
echo "$files trace files, median of $runs runs each:"
printf '  %-34s %7.3f s  (%d KB written, index %d KB)\n' "--html" "$r" "$size" "$index"
printf '  %-34s %7.3f s\n' "-g --summary" "$p"
printf '  report / pictures and summary: %.2fx\n' "$(echo "$r / $p" | bc -l)"
