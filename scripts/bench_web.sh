#!/usr/bin/env bash
# The converter page against the native converter: the page's load to the
# report of the examples, the large benchmark trace to text and XML in the
# page and with tracelet, and the tab's peak memory on a 50 MB trace to
# text (bench/web/page_bench.mjs, in headless Chromium). Needs the site
# (scripts/web.sh), tracelet and large_trace built in the build folder, and
# Chromium (scripts/setup.sh --tests).
#   scripts/bench_web.sh [build directory]     (default: build; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
tracelet=$PWD/$build/bin/tracelet
maker=$PWD/$build/bench/large_trace
site=$PWD/build-web/site
for file in "$tracelet" "$maker"; do
  [ -x "$file" ] || { echo "bench_web: build $(basename "$file") first ($file)" >&2; exit 2; }
done
[ -f "$site/index.html" ] || { echo "bench_web: build the site first (scripts/web.sh)" >&2; exit 2; }
browser=$(command -v chromium || command -v chromium-browser) || { echo "bench_web: Chromium is missing" >&2; exit 2; }
work=$(mktemp -d /tmp/dz-bench-web.XXXXXX)
trap 'rm -rf "$work"' EXIT

# puppeteer-core as the report's browser test locks it.
cp tests/browser/package.json tests/browser/package-lock.json "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

"$maker" "$work/large.fsa"
"$maker" "$work/huge.fsa" 5000000

# The native time of the large trace to text and XML, one process a run.
mkdir -p "$work/out"
times=()
for _ in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$tracelet" -s -t -x -o "$work/out" "$work/large.fsa"
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
native=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "{\"measure\":\"large native\",\"median_ms\":$native,\"runs\":[$(IFS=,; echo "${times[*]}")]}"

node bench/web/page_bench.mjs --site "$site" --modules "$work/node_modules" --chromium "$browser" --work "$work" \
  --examples examples --large "$work/large.fsa" --huge "$work/huge.fsa" --runs "$runs"
