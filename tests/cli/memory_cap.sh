#!/usr/bin/env bash
# Files that declare sizes and counts of about 2 GB in a few hundred bytes
# (made by memory_cap_driver): tracelet's structured report, feature table,
# generic dump and text/XML outputs, and the library's other readers, run
# in a process limited to 300 MB of address space, finish with their usual
# status and no crash. A sanitized build reserves far more address space
# than that, so there the limit is one of 300 MB per allocation instead.
#   memory_cap.sh <tracelet> <memory_cap_driver> <scratch dir> <sanitized: 1 or 0>
set -u
tracelet=$1 driver=$2 work=$3 sanitized=$4
rm -rf "$work" && mkdir -p "$work/out"
failures=0 passed=0
limit_kb=$((300 * 1024))
if [ "$sanitized" = 1 ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=300:allocator_may_return_null=0"
fi

# limited <command...>: runs the command within the limit; its status.
limited() {
  if [ "$sanitized" = 1 ]; then
    "$@"
  else
    (ulimit -v "$limit_kb" && exec "$@")
  fi
}

# check <description> <expected status> <command...>: the status, and no
# allocation failure or sanitizer report on the way.
check() {
  local what=$1 want=$2
  shift 2
  limited "$@" >"$work/stdout" 2>"$work/stderr"
  local rc=$?
  if [ $rc -eq "$want" ] && ! grep -qiE 'out of memory|Sanitizer|runtime error' "$work/stderr"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what: status $rc, expected $want"
    sed 's/^/    /' "$work/stderr" | head -n 5
    failures=$((failures + 1))
  fi
}

"$driver" make "$work" || { echo "FAIL: cannot make the files"; exit 1; }

check "library readers refuse what the files do not hold" 0 "$driver" read "$work"
# Entries of ~2 GB: the report stops at the first one (its status depends
# only on closing the file), the generic dump too (a failure of that input),
# the feature table reports its entry missing.
check "report of a ~2 GB text" 0 "$tracelet" -r -s -i "$work/huge_text.fsa"
check "report of ~2 GB entries" 0 "$tracelet" -r -s -i "$work/huge_entries.fsa"
check "feature table of ~2 GB entries" 2 "$tracelet" -f -s -i "$work/huge_entries.fsa"
check "feature table counting 32767 features" 0 "$tracelet" -f -s -i "$work/huge_features.fsa"
check "text and XML of ~2 GB entries" 2 "$tracelet" -t -x -s -o "$work/out" -i "$work/huge_entries.fsa"
# The exports fail on the first entry they cannot read; the summary says so.
check "exports of ~2 GB entries" 2 "$tracelet" -s --fasta --scf --tsv --json --summary "$work/out/summary.tsv" \
  -o "$work/out" -i "$work/huge_entries.fsa" "$work/huge_text.fsa"
# Directories of ~2 GB or 32767 entries do not open.
for f in huge_directory huge_count; do
  check "generic dump of $f" 2 "$tracelet" -s -i "$work/$f.fsa"
  check "report of $f" 2 "$tracelet" -r -s -i "$work/$f.fsa"
  check "feature table of $f" 2 "$tracelet" -f -s -i "$work/$f.fsa"
  check "exports of $f" 2 "$tracelet" -s --fastq --scf --tsv --json --summary - -o "$work/out" -i "$work/$f.fsa"
done

echo "memory_cap: $passed passed, $failures failed"
test $failures -eq 0
