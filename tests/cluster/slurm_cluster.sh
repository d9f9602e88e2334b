#!/usr/bin/env bash
# A one-node SLURM cluster on this machine, for the tests and for trying the
# workflow's SLURM profile: munged with a key of its own, slurmctld and
# slurmd as root with a generated slurm.conf (this host at 127.0.0.1, its
# CPUs and most of its memory, free ports above 20000, a partition
# "normal", no accounting), all of their state, spool, logs and sockets
# under one temporary folder.
#   slurm_cluster.sh run CMD...   starts it, runs CMD with SLURM_CONF set,
#                                 stops it (whatever CMD did); CMD's status
#   slurm_cluster.sh start        starts it and prints "export SLURM_CONF=..."
#                                 (eval "$(slurm_cluster.sh start)")
#   slurm_cluster.sh stop [CONF]  stops the one CONF (default $SLURM_CONF)
#                                 belongs to and removes its folder
# Exits 77 when the daemons cannot be started here: not root, or slurm-wlm
# and munge not installed (scripts/setup.sh --tests installs them). Daemons
# that are there but do not come up are a failure (1), with their logs.
set -u

say() { echo "slurm_cluster: $*" >&2; }

# The daemons are found on PATH and in the sbin folders, which a user's
# PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
export PATH

can_start() {
  if [ "$(id -u)" -ne 0 ]; then
    say "SKIP: slurmctld and slurmd must run as root here, and this is $(id -un)"
    return 1
  fi
  local missing=()
  for program in munged slurmctld slurmd sbatch sinfo scontrol squeue scancel; do
    command -v $program >/dev/null || missing+=($program)
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "SKIP: ${missing[*]} not installed (packages slurm-wlm and munge: scripts/setup.sh --tests)"
    return 1
  fi
}

free_port() {  # free_port [avoid...]: a TCP port above 20000 nothing listens on
  python3 - "$@" <<'PY'
import random, socket, sys
avoid = {int(a) for a in sys.argv[1:]}
for _ in range(200):
    port = random.randint(20001, 60000)
    if port in avoid:
        continue
    try:
        with socket.socket() as s:
            s.bind(("0.0.0.0", port))
        print(port)
        sys.exit(0)
    except OSError:
        pass
sys.exit(1)
PY
}

# stop_cluster <dir>: ends the jobs, then every daemon started under dir by
# the PID it recorded, then removes dir.
stop_cluster() {
  local dir=$1 pid name
  # Only a folder this script made (a real cluster's is left alone).
  [ -f "$dir/slurm_cluster" ] || { say "no cluster started by slurm_cluster.sh in $dir"; return 1; }
  export SLURM_CONF=$dir/slurm.conf
  # Jobs still running would outlive slurmd (slurmstepd runs on its own).
  if [ -f "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
    local jobs
    jobs=$(timeout 10 squeue -h -o %i 2>/dev/null)
    if [ -n "$jobs" ]; then
      timeout 10 scancel $jobs 2>/dev/null
      for _ in $(seq 50); do
        [ -z "$(timeout 10 squeue -h -o %i 2>/dev/null)" ] && break
        sleep 0.2
      done
    fi
  fi
  for name in slurmd slurmctld munged; do
    [ -f "$dir/$name.pid" ] || continue
    pid=$(cat "$dir/$name.pid")
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
  done
  # A job step that did not end with its job: its slurmstepd holds a
  # socket in this cluster's spool folder, which tells it from any other.
  local link
  for link in /proc/[0-9]*/fd/*; do
    case $(readlink "$link" 2>/dev/null) in
      "$dir/spool/"*) pid=${link#/proc/}; kill -KILL "${pid%%/*}" 2>/dev/null ;;
    esac
  done
  rm -rf "$dir"
}

# start_cluster <dir>: starts the daemons under dir (made, empty) and waits
# until the node takes jobs.
start_cluster() {
  local dir=$1
  mkdir -p "$dir"/{munge,state,spool,log} && chmod 700 "$dir" "$dir/munge" || return 1
  echo "a cluster of tests/cluster/slurm_cluster.sh" >"$dir/slurm_cluster"

  # munged, in the foreground (its PID is the one started) with a key of
  # its own and its socket here; --force as it runs as root.
  if command -v mungekey >/dev/null; then
    mungekey --create --keyfile="$dir/munge/munge.key" 2>>"$dir/log/munged.log"
  else
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  fi
  chmod 400 "$dir/munge/munge.key"
  munged --foreground --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed" \
    --log-file="$dir/log/munged.log" </dev/null >>"$dir/log/munged.log" 2>&1 &
  echo $! >"$dir/munged.pid"

  local node cpus memory ctld_port slurmd_port ghost_port
  node=$(hostname -s)
  cpus=$(nproc)
  # All but a tenth of the memory (at least 512 MB) is the node's: a node
  # that declares more than it has is drained.
  memory=$(free -m | awk '/^Mem:/ { keep = int($2 / 10); if (keep < 512) keep = 512; print $2 - keep }')
  ctld_port=$(free_port) && slurmd_port=$(free_port "$ctld_port") &&
    ghost_port=$(free_port "$ctld_port" "$slurmd_port") || { say "no free port"; return 1; }
  : >"$dir/plugstack.conf"
  cat >"$dir/slurm.conf" <<EOF
# A one-node cluster for the tests (tests/cluster/slurm_cluster.sh).
ClusterName=dorovodoz
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=500
ReturnToService=2
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=normal Nodes=$node Default=YES MaxTime=1-00:00:00 State=UP
# A job asking more than 15 minutes here pends for PartitionTimeLimit.
PartitionName=short Nodes=$node MaxTime=15 State=UP
# A node no slurmd serves (nothing listens on its port), down for good: a
# job here pends for ReqNodeNotAvail.
NodeName=ghost NodeAddr=127.0.0.1 Port=$ghost_port CPUs=1 RealMemory=100 State=DOWN Reason=never_started
PartitionName=offline Nodes=ghost MaxTime=1-00:00:00 State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf

  local ready=0
  for _ in $(seq 50); do
    [ -S "$dir/munge/munge.socket" ] && { ready=1; break; }
    sleep 0.1
  done
  if [ $ready -eq 0 ]; then
    say "munged did not start:"
    tail -n 20 "$dir/log/munged.log" >&2
    return 1
  fi

  # slurmctld and slurmd in the foreground too (-D), so that the PID
  # recorded is theirs.
  slurmctld -D -f "$SLURM_CONF" </dev/null >>"$dir/log/slurmctld.out" 2>&1 &
  echo $! >"$dir/slurmctld.pid"
  slurmd -D -f "$SLURM_CONF" -N "$node" </dev/null >>"$dir/log/slurmd.out" 2>&1 &
  echo $! >"$dir/slurmd.pid"

  local state=
  for _ in $(seq 60); do
    state=$(timeout 5 sinfo -h -n "$node" -o %T 2>/dev/null)
    [ "$state" = idle ] && return 0
    kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null && kill -0 "$(cat "$dir/slurmd.pid")" 2>/dev/null || break
    sleep 0.5
  done
  say "the node is not idle (${state:-no answer}); the daemons' logs:"
  tail -n 20 "$dir"/log/* >&2
  return 1
}

new_dir() {  # a short path: the daemons' sockets go under it
  local top=${TMPDIR:-/tmp}
  [ ${#top} -le 40 ] || top=/tmp
  mktemp -d "$top/slurm.XXXXXX"
}

case ${1:-} in
  run)
    shift
    [ $# -gt 0 ] || { say "usage: slurm_cluster.sh run CMD..."; exit 2; }
    can_start || exit 77
    dir=$(new_dir) || exit 1
    trap 'stop_cluster "$dir"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start_cluster "$dir" || exit 1
    "$@"
    ;;
  start)
    can_start || exit 77
    dir=$(new_dir) || exit 1
    if ! start_cluster "$dir"; then
      stop_cluster "$dir"
      exit 1
    fi
    echo "export SLURM_CONF=$dir/slurm.conf"
    ;;
  stop)
    conf=${2:-${SLURM_CONF:-}}
    [ -n "$conf" ] || { say "usage: slurm_cluster.sh stop [slurm.conf] (or SLURM_CONF set)"; exit 2; }
    stop_cluster "$(dirname "$conf")"
    ;;
  *)
    say "usage: slurm_cluster.sh run CMD... | start | stop [slurm.conf]"
    exit 2
    ;;
esac
