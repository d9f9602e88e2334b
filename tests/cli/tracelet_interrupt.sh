#!/usr/bin/env bash
# Runs that must lose nothing: an output that would replace an input, a run
# interrupted by a signal (with and without workers), part files that a
# killed run left, and an input that stalls under --timeout.
#   tracelet_interrupt.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# --- No output may be an input of the same run: a usage error that names
# both, and nothing written. Names are compared as files (device and inode).
cp "$examples/run_le.fsa" run1.fsa && cp "$examples/run_4dye.fsa" run2.fsa
ln run1.fsa hardlink.tsv && ln -s run2.fsa symlink.tsv
cp run1.fsa x.fsa && cp run2.fsa x.fsa.txt
sums=$(md5sum run1.fsa run2.fsa x.fsa.txt)
# options | output named | input named
while IFS='|' read -r options output input; do
  rm -rf out && mkdir out
  # shellcheck disable=SC2086
  "$tracelet" $options >stdout 2>stderr; rc=$?
  check "$options: exit 1" test $rc -eq 1
  check "$options: names both" grep -q "^tracelet: the $output would replace the input $input; nothing was written$" stderr
  check "$options: the inputs are as they were" test "$(md5sum run1.fsa run2.fsa x.fsa.txt)" = "$sums"
  check "$options: nothing written" test -z "$(ls out; ls run2.fsa.* x.fsa.txt.* 2>/dev/null)"
done <<'CASES'
--summary run1.fsa run1.fsa run2.fsa|summary run1.fsa|run1.fsa
--summary hardlink.tsv run1.fsa|summary hardlink.tsv|run1.fsa
--summary symlink.tsv run1.fsa run2.fsa|summary symlink.tsv|run2.fsa
-t x.fsa x.fsa.txt|output x.fsa.txt|x.fsa.txt
CASES

# --- Interrupted. The first input's dump is held where it writes the
# console (standard output is a pipe nobody reads), its part files open;
# then the signal comes. The run ends with 128 + the signal, leaves no part
# file, and keeps what was done.
mkdir -p in && for i in $(seq -w 1 30); do cp "$examples/run_4dye.fsa" "in/r$i.fsa"; done
mkfifo held
exec 3<>held  # a reader that never reads
parts() { find "$1" -name '.dorovodoz-*.part' | wc -l; }
# wait_for <seconds> <condition...>
wait_for() {
  local tries=$(($1 * 20)); shift
  while ! "$@" && [ $tries -gt 0 ]; do sleep 0.05; tries=$((tries - 1)); done
  "$@"
}
has_parts() { test "$(parts "$1")" -gt 0; }
for signal in INT:130 TERM:143 HUP:129; do
  name=${signal%:*} status=${signal#*:}
  rm -rf "o-$name" && mkdir "o-$name"
  "$tracelet" -t -x -o "o-$name" --summary "o-$name/summary.tsv" 'in/*' >held 2>/dev/null &
  pid=$!
  check "SIG$name: the run is held with its part files open" wait_for 10 has_parts "o-$name"
  kill -s "$name" $pid
  wait $pid; rc=$?
  check "SIG$name: exit $status" test $rc -eq "$status"
  check "SIG$name: no part file left" test "$(parts "o-$name")" = 0
  check "SIG$name: the summary has its header" test "$(head -c 4 "o-$name/summary.tsv")" = path
done

# With workers, stopped while they write; the signal to the run alone, then
# to its whole process group. (Many names for one file make the run long
# enough to catch.)
mkdir -p many && for i in $(seq -w 1 300); do ln in/r01.fsa "many/m$i.fsa"; done
for target in run group; do
  rm -rf "w-$target" && mkdir "w-$target"
  setsid "$tracelet" -j 2 -s -t -x -g -o "w-$target" --summary "w-$target/summary.tsv" 'many/*' &
  pid=$!
  caught=0
  for _ in $(seq 1 2000); do
    if has_parts "w-$target"; then
      pkill -STOP -P $pid
      if has_parts "w-$target"; then caught=1; break; fi
      pkill -CONT -P $pid
    fi
    kill -0 $pid 2>/dev/null || break
  done
  check "-j 2, signal to the $target: the workers were stopped with part files open" test $caught = 1
  workers=$(pgrep -d ' ' -P $pid)
  if [ $target = run ]; then kill -INT $pid; else kill -INT -- -$pid; fi
  wait $pid; rc=$?
  check "-j 2, signal to the $target: exit 130" test $rc -eq 130
  check "-j 2, signal to the $target: no part file left" test "$(parts "w-$target")" = 0
  check "-j 2, signal to the $target: the workers are gone" \
    test -z "$(for w in $workers; do kill -0 "$w" 2>/dev/null && ps -o stat= -p "$w" | grep -v Z; done)"
  done_rows=$(($(wc -l <"w-$target/summary.tsv") - 1))
  check "-j 2, signal to the $target: each input in the summary has its outputs" \
    test "$(tail -n +2 "w-$target/summary.tsv" | cut -f1 | while read -r f; do
      b=w-$target/$(basename "$f"); [ -s "$b.txt" ] && [ -s "$b.xml" ] && [ -s "$b.svg" ] && echo ok; done | wc -l)" = "$done_rows"
done

# A run killed outright leaves its part files; the next run in the same
# folder removes those of processes of this machine that are gone, and no
# others.
rm -rf k && mkdir k
"$tracelet" -t -x -o k 'in/*' >held 2>/dev/null &
pid=$!
check "SIGKILL: held with part files open" wait_for 10 has_parts k
kill -KILL $pid
wait $pid 2>/dev/null
check "SIGKILL: the part files stay" has_parts k
host=$(uname -n | tr -c 'A-Za-z0-9\n' '_' | cut -c1-32)
: >"k/.dorovodoz-$$.$host-aaaaaa.part"             # this shell's: alive
: >"k/.dorovodoz-$pid.elsewhere-bbbbbb.part"       # another machine's
"$tracelet" -s -t -o k "$examples/run_le.fsa"; rc=$?
check "the next run converts" test $rc -eq 0
check "the next run removed the killed run's part files" test -z "$(find k -name ".dorovodoz-$pid.$host-*")"
check "a live process's part file stays" test -e "k/.dorovodoz-$$.$host-aaaaaa.part"
check "another machine's part file stays" test -e "k/.dorovodoz-$pid.elsewhere-bbbbbb.part"
exec 3>&-

# --- --timeout applies to a single input and with -j 1: a FIFO stalls the
# trace reader, which waits for a writer.
mkfifo stall.fsa
for options in "--timeout 1" "--timeout 1 -j 1"; do
  # shellcheck disable=SC2086
  timeout 60 "$tracelet" -s -t $options stall.fsa 2>stderr; rc=$?
  check "$options: a stalled input fails" test $rc -eq 2
  check "$options: says why" test "$(tail -n 1 stderr)" = "tracelet: stall.fsa: its worker process was stopped after 1 s without finishing"
done
timeout 60 "$tracelet" -s -t -o t --timeout 1 -j 1 stall.fsa run1.fsa 2>stderr; rc=$?
check "--timeout 1 -j 1: the other input converts" test $rc -eq 2 -a -s t/run1.fsa.txt

checks_done tracelet_interrupt
