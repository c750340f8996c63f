#!/usr/bin/env bash
# Splits one list between the tasks of a Slurm job array on a one-node cluster that this
# script starts under WORK (munged, slurmctld and slurmd, loopback only) and stops again:
# each task runs facetor-convert --info on its own shard, and together the tasks' lines
# hold every input once. Exits 77 when the daemons are not installed or do not start.
# Usage: slurm_batch.sh TOOL WORK
set -u
tool=$1
work=$2

mkdir -p "$work/models"
# shellcheck source=slurm_cluster.sh
source "$(dirname "$0")/slurm_cluster.sh"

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
