#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS on a
# copy of its seed corpus (fuzz/corpus/<target>; the repository is not
# changed), a few at a time, with the trace dictionary and the target's own
# (fuzz/rxif.dict, fuzz/dict/<target>.dict). Prints executions, coverage,
# corpus size and peak memory per target; exits 1 when any run crashed,
# leaked, timed out, ran out of memory or drew a sanitizer report, and
# names the scratch folder that keeps its input.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 seconds, every target;
#                                             0: no time limit, for use with FUZZ_RUNS)
# Environment:
#   FUZZ_BUILD   build folder (default build-fuzz)
#   FUZZ_WORK    scratch folder (default: a new folder under /tmp)
#   FUZZ_JOBS    targets run at once (default 2)
#   FUZZ_RUNS    also stop a target after this many executions
#   FUZZ_FLAGS   more libFuzzer flags
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a number" >&2; exit 2 ;; esac

mapfile -t known < <(sed -n 's/^dz_add_fuzzer(\([a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${known[@]}")
for t in "${targets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qx -- "$t"; then
    echo "fuzz.sh: no target '$t' (known: ${known[*]})" >&2
    exit 2
  fi
done

build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-2}
work=${FUZZ_WORK:-$(mktemp -d /tmp/dz-fuzz.XXXXXX)}
mkdir -p "$work" || exit 2

echo "== fuzz: building ${#targets[@]} targets in $build"
if ! CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOROVODOZ_BUILD_FUZZ=ON \
  -DDOROVODOZ_BUILD_TESTS=OFF -DDOROVODOZ_BUILD_BENCH=OFF >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  exit 2
fi
if ! cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >"$work/build.log" 2>&1; then
  tail -n 50 "$work/build.log" >&2
  exit 2
fi

# run <target>: one fuzzing run in $work/<target> (corpus, artifacts, log).
run() {
  local t=$1 dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "fuzz/corpus/$t/." "$dir/corpus/" 2>/dev/null
  cat fuzz/rxif.dict "fuzz/dict/$t.dict" >"$dir/dict" 2>/dev/null
  local limits=(-max_total_time="$seconds")
  [ "$seconds" -eq 0 ] && limits=()
  [ -n "${FUZZ_RUNS:-}" ] && limits+=(-runs="$FUZZ_RUNS")
  # Any UB report ends the run (but for those fuzz/ubsan.supp names in
  # third-party headers); outputs of the code under test are closed
  # (libFuzzer and the sanitizers keep their own copy of stderr).
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions="$PWD/fuzz/ubsan.supp" ASAN_OPTIONS=detect_leaks=1 \
    "$build/fuzz/fuzz_$t" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -close_fd_mask=3 -print_final_stats=1 -dict="$dir/dict" -artifact_prefix="$dir/artifacts/" \
    ${FUZZ_FLAGS:-} "$dir/corpus" >"$dir/log" 2>&1
  echo $? >"$dir/status"
}

echo "== fuzz: ${seconds}s per target, $jobs at a time, in $work"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run "$t" &
done
wait

failed=0
printf '%-15s %-6s %12s %9s %7s %7s %9s %9s\n' target result executions exec/s cov ft corpus peak-MB
for t in "${targets[@]}"; do
  dir=$work/$t log=$work/$t/log
  status=$(cat "$dir/status" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$status" != 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|^SUMMARY: ' "$log"; then
    result=FAIL
    failed=1
  fi
  printf '%-15s %-6s %12s %9s %7s %7s %9s %9s\n' "$t" "$result" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" \
    "${corp:--}" "${rss:--}"
done

if [ $failed -ne 0 ]; then
  for t in "${targets[@]}"; do
    dir=$work/$t
    if [ "$(cat "$dir/status" 2>/dev/null || echo 1)" != 0 ] ||
      grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|^SUMMARY: ' "$dir/log"; then
      echo "== $t failed; log: $dir/log"
      grep -E 'ERROR|runtime error|SUMMARY|property failed|Test unit written' "$dir/log" | head -n 10
      for a in "$dir"/artifacts/*; do [ -e "$a" ] && echo "   input kept: $a (reproduce: $build/fuzz/fuzz_$t $a)"; done
    fi
  done
  echo "fuzz: FAILED (scratch folder: $work)"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed (scratch folder: $work)"
