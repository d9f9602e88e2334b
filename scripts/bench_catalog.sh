#!/usr/bin/env bash
# The catalog at scale: FILES small trace files (default 100,000, 2 to 40
# KB each, written by a generator of RXIF files) and PLATES plate documents
# (default 1,000 copies of the examples) in folders of 1,000 files, then
#   - the first run, tracelet --catalog CAT -R -j 2 (files per second; with
#     BENCH_COLD=1 and root, once more with the page cache dropped first),
#   - a second run with nothing changed (seconds),
#   - the catalog's size per file,
#   - the peak memory of a first run over half of the files and over all of
#     them (/usr/bin/time -v), which should be about the same.
#   scripts/bench_catalog.sh [build directory]     (default: build)
# TRACELET names another tracelet to measure. The files go to a scratch
# folder under BENCH_DIR (default /tmp), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${FILES:-100000}
plates=${PLATES:-1000}
tracelet=${TRACELET:-$PWD/$build/bin/tracelet}
[ -x "$tracelet" ] || { echo "bench_catalog: build tracelet first ($tracelet)" >&2; exit 2; }
"$tracelet" --help 2>/dev/null | grep -q -- --catalog ||
  { echo "bench_catalog: $tracelet has no --catalog option" >&2; exit 2; }
work=$(mktemp -d "${BENCH_DIR:-/tmp}/dz-bench-catalog.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The traces: SMPL, MCHN, RUND, RUNT, Dye#, DyeN 1-4, four analysed
# channels (DATA 9-12) of 200 to 4,900 scans, SCAN, base calls and their
# qualities (PBAS 2, PCON 2); big-endian, the directory last.
python3 - "$work/lab" "$files" <<'EOF'
import os, random, struct, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(1)
noise = os.urandom(4 * 2 * 4900 + 4096)

def tag(name):
    return struct.unpack('>i', name.encode())[0]

def trace(i):
    scans = random.randint(200, 4900)
    bases = scans // 12
    entries = []  # (name, number, type, element size, count, data)
    def pstring(name, number, text):
        data = bytes([len(text)]) + text.encode()
        entries.append((name, number, 18, 1, len(data), data))
    pstring('SMPL', 1, 'S%06d' % i)
    pstring('MCHN', 1, '3730-%02d' % (i % 7))
    entries.append(('RUND', 1, 10, 4, 1, struct.pack('>hBB', 2020 + i % 6, 1 + i % 12, 1 + i % 28)))
    entries.append(('RUNT', 1, 11, 4, 1, bytes([9, i % 60, 0, 0])))
    entries.append(('Dye#', 1, 4, 2, 1, struct.pack('>h', 4)))
    for dye, name in enumerate(('Dye-B', 'Dye-G', 'Dye-Y', 'Dye-R'), 1):
        pstring('DyeN', dye, name)
        at = random.randrange(0, 4096) * 2
        entries.append(('DATA', 8 + dye, 4, 2, scans, noise[at:at + 2 * scans]))
    entries.append(('SCAN', 1, 5, 4, 1, struct.pack('>i', scans)))
    entries.append(('PBAS', 2, 2, 1, bases, bytes(random.choice(b'ACGT') for _ in range(bases))))
    entries.append(('PCON', 2, 2, 1, bases, bytes(random.randint(5, 60) for _ in range(bases))))
    entries.sort(key=lambda e: (tag(e[0]), e[1]))
    body, directory, offset = b'', b'', 128
    for name, number, kind, size, n, data in entries:
        if len(data) <= 4:
            field = data.ljust(4, b'\0')
        else:
            field = struct.pack('>i', offset)
            body += data
            offset += len(data)
        directory += name.encode() + struct.pack('>ihhii', number, kind, size, n, len(data)) + field + b'\0' * 4
    header = b'RXIF' + struct.pack('>h', 101) + b'tdir' + struct.pack('>ihhiii', 1, 1023, 28, len(entries),
                                                                        len(directory), offset) + b'\0' * 4
    return header + b'\xff' * (128 - len(header)) + body + directory

for i in range(count):
    folder = '%s/t%03d' % (root, i // 1000)
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open('%s/run%06d.fsa' % (folder, i), 'wb') as f:
        f.write(trace(i))
EOF
# The plates: nine 96-well documents to one of 384 wells, 100 to a folder.
for i in $(seq 0 $((plates - 1))); do
  folder=$(printf '%s/lab/p%03d' "$work" $((i / 100)))
  mkdir -p "$folder"
  if [ $((i % 10)) -eq 9 ]; then cp examples/plate_384.qdx "$folder/p$i.qdx"; else cp examples/plate_96.qdt "$folder/p$i.qdt"; fi
done
total=$((files + plates))
echo "catalog of $total files ($files traces of $(du -sh "$work/lab" | cut -f1) in all, $plates plates), tracelet -j 2:"

now() { date +%s.%N; }
# run <catalog> <folder>: a catalog run, its seconds on standard output.
run() {
  local start end
  start=$(now)
  "$tracelet" --catalog "$1" -R -j 2 -s "$2" >/dev/null
  end=$(now)
  echo "$end - $start" | bc
}

first=$(run "$work/lab.sqlite" "$work/lab")
printf 'first run:      %8.1f s %10.0f files/s\n' "$first" "$(echo "$total / $first" | bc -l)"
second=$(run "$work/lab.sqlite" "$work/lab")
printf 'second run:     %8.2f s (nothing changed)\n' "$second"
bytes=$(stat -c %s "$work/lab.sqlite")
printf 'catalog:        %8.1f MB, %.0f bytes per file\n' "$(echo "$bytes / 1000000" | bc -l)" "$(echo "$bytes / $total" | bc -l)"

if [ "${BENCH_COLD:-0}" = 1 ] && [ "$(id -u)" = 0 ]; then
  rm -f "$work/cold.sqlite"*
  sync
  if echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    cold=$(run "$work/cold.sqlite" "$work/lab")
    printf 'first run, cold:%8.1f s %10.0f files/s\n' "$cold" "$(echo "$total / $cold" | bc -l)"
  else
    echo "first run, cold: not measured (the page cache cannot be dropped here)"
  fi
fi

if [ -x /usr/bin/time ]; then
  # peak <catalog> <folders...>: the largest resident set of the run, in MB.
  peak() {
    local catalog=$1; shift
    /usr/bin/time -v "$tracelet" --catalog "$catalog" -R -j 2 -s "$@" 2>&1 >/dev/null |
      awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }'
  }
  # Half of the folders of each kind: the same mix of files.
  half=() traces=0 plated=0
  for folder in "$work"/lab/t*; do
    if [ $traces -lt $(((files / 1000 + 1) / 2)) ]; then half+=("$folder"); traces=$((traces + 1)); fi
  done
  for folder in "$work"/lab/p*; do
    if [ $plated -lt $(((plates / 100 + 1) / 2)) ]; then half+=("$folder"); plated=$((plated + 1)); fi
  done
  some=$(find "${half[@]}" -type f | wc -l)
  small=$(peak "$work/mem-small.sqlite" "${half[@]}")
  large=$(peak "$work/mem-large.sqlite" "$work/lab")
  echo "peak memory:    ${small} MB over $some files, ${large} MB over $total files"
else
  echo "peak memory: not measured (/usr/bin/time is not installed)"
fi
