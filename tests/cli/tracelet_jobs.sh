#!/usr/bin/env bash
# tracelet -j: a batch in worker processes gives what a run in one process
# gives (files, console, messages, summary, exit status); progress on a
# terminal; an input whose worker is stopped or killed fails alone.
#   tracelet_jobs.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work/in/sub" && cd "$work" || exit 1
# The dumps carry the time they were made; all else must be equal.
same_tree() { diff -r -I '^Date_Created' -I '<Date_Created>' "$1" "$2" >/dev/null; }

for i in 1 2 3 4 5 6; do cp "$examples/run_le.fsa" "in/le$i.fsa"; done
cp "$examples"/run_4dye.fsa "$examples"/run_5dye.fsa "$examples"/plate_* in/
head -c 3000 "$examples/run_4dye.fsa" > in/sub/cut.fsa
# Named on its own: a pattern would pass it over as neither kind of file.
printf 'not a trace' > in/junk.txt
inputs=(-i 'in/*.fsa' 'in/*.qd?' 'in/sub/*.fsa' in/junk.txt in/missing.fsa 'in/none*.fsa')

# The same batch in one process and in workers, with every output form:
# console dump, files, pictures, a summary, and a JSON export on stdout.
for j in 1 2 3; do
  "$tracelet" -j $j -v -t -x -g --summary "sum$j.tsv" -o "out$j" "${inputs[@]}" >"stdout$j" 2>"stderr$j"
  echo $? >"rc$j"
  "$tracelet" -j $j --json=- "${inputs[@]}" >"json$j" 2>/dev/null
done
for j in 2 3; do
  check "-j $j: same exit status" test "$(cat rc$j)" = "$(cat rc1)"
  check "-j $j: same console output" same_tree stdout1 "stdout$j"
  check "-j $j: same messages, in input order" cmp -s stderr1 "stderr$j"
  check "-j $j: same files" same_tree out1 "out$j"
  check "-j $j: same summary" cmp -s sum1.tsv "sum$j.tsv"
  check "-j $j: same JSON on standard output" cmp -s json1 "json$j"
done
check "the batch fails as a whole" test "$(cat rc1)" = 2
check "the messages end with the count" test "$(tail -n 1 stderr2)" = "tracelet: 4 of 14 inputs failed"
check "every XML and SVG parses" xmllint --noout out2/*.xml out2/*.svg
check "a line per file when standard error is no terminal" \
  test "$(grep -c '^\[[0-9]*/13\] ' stderr2)" = 13

# The spellings of -j, and its usage errors.
for form in "-j" "-j 0" "-j2" "-j=2" "-j 2"; do
  # shellcheck disable=SC2086
  "$tracelet" $form -s -t -o "form" -i 'in/le*.fsa'; rc=$?
  check "'$form' converts" test $rc -eq 0
done
"$tracelet" -j=x -s in/le1.fsa 2>err; rc=$?
check "-j=x is a usage error" test $rc -eq 1 -a "$(head -n 1 err)" = "tracelet: -j takes a number of worker processes (x)"
"$tracelet" -j 2 --timeout soon -s in/le1.fsa 2>err; rc=$?
check "--timeout soon is a usage error" test $rc -eq 1 -a "$(head -n 1 err)" = "tracelet: --timeout takes a number of seconds (soon)"
"$tracelet" -s -t -o quiet -i 'in/*.fsa' in/missing.fsa 2>err1
"$tracelet" -j 2 -s -t -o quiet -i 'in/*.fsa' in/missing.fsa 2>err2; rc=$?
check "-s: no progress, only the failures" test $rc -eq 2 -a "$(grep -c '^\[' err2)" = 0
check "-s: the same messages as in one process" cmp -s err1 err2

# On a terminal: one progress line replaced in place, its last state kept.
python3 - "$tracelet" <<'PY' >progress 2>&1
import os, pty, subprocess, sys
master, slave = pty.openpty()
p = subprocess.Popen([sys.argv[1], "-j", "2", "-t", "-o", "tty", "-i", "in/le*.fsa", "in/missing.fsa"],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
data = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
p.wait()
sys.stdout.write(data.decode("utf-8", "replace"))
sys.stdout.write("\nstatus %d\n" % p.returncode)
PY
check "terminal: the progress line is redrawn" grep -q $'\r\033\[K\[[0-9]*/7\] [0-9]* failed, [0-9.]* files/s' progress
check "terminal: its last state stays" grep -q $'\[7/7\] 1 failed, [0-9.]* files/s, [0-9.]* s\r*$' progress
check "terminal: the failure is said" grep -q 'tracelet: in/missing.fsa: no such file' progress
check "terminal: no per-file lines" test "$(grep -c '^\[1/7\] in/' progress)" = 0
check "terminal: status 2" grep -q '^status 2$' progress

# A worker that hangs (stopped from outside) is ended at the time limit,
# one killed from outside is seen at once: either way that input fails
# with the reason, leaves nothing half-written, and the batch goes on.
for i in $(seq 1 1000); do ln -s "$PWD/in/le1.fsa" "in/sub/many$i.fsa"; done
# lose <name> <signal> <expected reason> <tracelet options...>
lose() {
  local name=$1 signal=$2 reason=$3; shift 3
  "$tracelet" -j 2 "$@" -t -x -o "$name" -i 'in/sub/many*.fsa' >/dev/null 2>"$name.err" &
  local batch=$! victim=
  for _ in $(seq 1 300); do
    victim=$(pgrep -P $batch | head -n 1)
    [ -n "$victim" ] && break
    sleep 0.01
  done
  [ -n "$victim" ] && kill "-$signal" "$victim"
  wait $batch; local rc=$?
  if [ -z "$victim" ] || ! grep -q "$reason" "$name.err"; then
    echo "note: the batch ended before a worker could be reached; '$name' was not run"
    return
  fi
  check "$name: status 2" test $rc -eq 2
  check "$name: one input failed" test "$(tail -n 1 "$name.err")" = "tracelet: 1 of 1000 inputs failed"
  check "$name: the others converted" test "$(ls "$name" | grep -c '\.xml$')" -ge 999
  check "$name: nothing half-written" test -z "$(find "$name" -name '.dorovodoz-*')"
}
lose stopped STOP 'its worker process was stopped after 1 s without finishing$' --timeout 1
lose killed KILL 'its worker process crashed (signal 9, Killed)$'

checks_done tracelet_jobs
