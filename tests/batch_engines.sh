#!/usr/bin/env bash
# Runs one batch of facetor-snap through a batch engine, twice. ENGINE parallel is GNU
# parallel with four job slots on this machine, one shard of the list each; ENGINE
# slurm is a four-task job array of the shipped job script on a one-node cluster started
# under WORK, its lines joined by the script's own merge job once the array is over.
# WORK holds the list (list) and the models it names. Each run writes its pictures under
# WORK/out; the first run's merged lines go to WORK/first.jsonl and its status to
# WORK/first.status, then WORK/between is made, and the second run (the same command,
# all of it --resume) leaves WORK/second.jsonl and WORK/second.status. Exits 77 when
# the engine is not there.
# Usage: batch_engines.sh ENGINE TOOL_DIR WORK JOB_SCRIPT [facetor-snap options]
set -u
engine=$1
export PATH="$2:$PATH"
work=$3
job_script=$4
shift 4
cd "$work" || exit 1
mkdir -p out/parts

case $engine in
parallel)
    command -v parallel >/dev/null 2>&1 || { echo "no parallel"; exit 77; }
    run() {
        parallel --will-cite -j 4 facetor-snap --out-dir out --list list \
            --jsonl 'out/parts/{}.jsonl' --resume --quiet --shard '{}/4' "$@" ::: 0 1 2 3
        local status=$?
        cat out/parts/*.jsonl >out/results.jsonl
        return $status
    }
    ;;
slurm)
    # shellcheck source=slurm_cluster.sh
    source "$(dirname "$0")/slurm_cluster.sh"
    run() {
        # --wait ends with the highest status of the array's tasks.
        timeout 600 sbatch --wait --array=0-3 -D "$work" -o "$work/task-%a.out" \
            "$job_script" list out "$@" >/dev/null
        local status=$?
        timeout 600 sbatch --wait -D "$work" -o "$work/merge.out" "$job_script" --merge out \
            >/dev/null || return 255
        return $status
    }
    ;;
*)
    echo "unknown engine $engine"
    exit 2
    ;;
esac

run "$@"
echo $? >first.status
cp out/results.jsonl first.jsonl
touch between
run "$@"
echo $? >second.status
cp out/results.jsonl second.jsonl
exit 0
