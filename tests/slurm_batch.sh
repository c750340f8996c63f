#!/usr/bin/env bash
# Splits one list between the tasks of a Slurm job array on a one-node cluster that this
# script starts under WORK (munged, slurmctld and slurmd, loopback only) and stops again:
# each task runs facetor-convert --info on its own shard, and together the tasks' lines
# hold every input once. Exits 77 when the daemons are not installed or do not start.
# Usage: slurm_batch.sh TOOL WORK
set -u
tool=$1
work=$2

for program in munged slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null 2>&1 || { echo "no $program"; exit 77; }
done

# The key's folder is the owner's alone; the socket's must be open to everyone.
mkdir -p "$work/munge" "$work/run" "$work/state" "$work/spool" "$work/log" "$work/models"
chmod 700 "$work/munge"
chmod 755 "$work/run"
head -c 1024 /dev/urandom >"$work/munge/key"
chmod 400 "$work/munge/key"

# Stops the daemons by their pid files and waits until they are gone, so nothing of
# theirs outlives the run or writes into WORK after it.
stop() {
    for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/pid"; do
        [ -s "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
}
trap stop EXIT

munged --key-file="$work/munge/key" --socket="$work/run/sock" --pid-file="$work/munge/pid" \
    --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" ||
    { echo "munged does not start"; exit 77; }

host=$(hostname)
# Two ports the system gives as free (bound to port 0 on loopback, then let go), so runs
# beside this one keep theirs; perl is part of every Debian system.
read -r ctld_port slurmd_port < <(perl -MSocket -e '
    my @ports;
    for (1 .. 2) {
        socket(my $s, PF_INET, SOCK_STREAM, 0) or die;
        bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die;
        push @ports, (unpack_sockaddr_in(getsockname($s)))[0];
        push @keep, $s;
    }
    print "@ports\n";') || { echo "no free ports"; exit 77; }
conf="$work/slurm.conf"
cat >"$conf" <<CONF
ClusterName=facetortest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$work/run/sock
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=batch Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$conf"

slurmctld -f "$conf" || { echo "slurmctld does not start"; exit 77; }
slurmd -f "$conf" || { echo "slurmd does not start"; exit 77; }
idle=0
for _ in $(seq 1 60); do
    if sinfo -h -o '%t' 2>/dev/null | grep -q idle; then
        idle=1
        break
    fi
    sleep 0.5
done
if [ "$idle" != 1 ]; then
    echo "the node does not come up"
    tail -5 "$work/log/slurmctld.log" "$work/log/slurmd.log" 2>/dev/null
    exit 77
fi

: >"$work/list"
for i in 0 1 2 3 4 5 6; do
    printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 %d\n3 0 1 2\n' "$i" >"$work/models/m$i.off"
    echo "models/m$i.off" >>"$work/list"
done

timeout 120 sbatch --wait --array=0-2 -D "$work" -o "$work/task-%a.out" --wrap \
    "$tool --info --quiet --list list --jsonl part-\$SLURM_ARRAY_TASK_ID.jsonl" >/dev/null ||
    { echo "the job array failed"; cat "$work"/task-*.out; exit 1; }

inputs() { grep -o '"input":"[^"]*"' "$@" | sed 's/.*"input":"\(.*\)"/\1/'; }
fail=0
for k in 0 1 2; do
    want=$(awk -v k="$k" '(NR - 1) % 3 == k' "$work/list")
    got=$(inputs "$work/part-$k.jsonl")
    if [ "$got" != "$want" ]; then
        echo "task $k took: $got (want $want)"
        fail=1
    fi
done
all=$(cat "$work"/part-*.jsonl | inputs | sort)
if [ "$all" != "$(sort "$work/list")" ]; then
    echo "the tasks did not take every input once: $all"
    fail=1
fi
if [ "$(grep -c '"status":"ok"' "$work"/part-*.jsonl | awk -F: '{ s += $2 } END { print s }')" != 7 ]; then
    echo "not every input was ok"
    fail=1
fi
exit "$fail"
