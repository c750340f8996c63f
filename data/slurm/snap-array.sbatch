#!/usr/bin/env bash
#SBATCH --job-name=facetor-snap
#SBATCH --cpus-per-task=1
# One task of a Slurm job array draws its share of a list of models with facetor-snap:
# the task's shard comes from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT, its JSON
# lines go to OUT/parts/TASK.jsonl, and a task run again takes up where it stopped
# (--resume), so an array can simply be submitted again after a failure. Once the array
# is over, --merge OUT joins the tasks' whole lines into OUT/results.jsonl.
#
#   job=$(sbatch --parsable --array=0-15 snap-array.sbatch models.txt thumbs --size 256)
#   sbatch --dependency=afterany:$job snap-array.sbatch --merge thumbs
#
# Usage: snap-array.sbatch LIST OUT [facetor-snap options]
#        snap-array.sbatch --merge OUT
set -eu

if [ "${1:-}" = --merge ]; then
    out=${2:?usage: snap-array.sbatch --merge OUT}
    # Only whole lines: a task cut short mid-line leaves the start of one, which its
    # next run (with --resume) does again.
    cat "$out"/parts/*.jsonl | grep -a '^{.*}$' >"$out/results.jsonl.new" || true
    mv "$out/results.jsonl.new" "$out/results.jsonl"
    exit 0
fi

list=${1:?usage: snap-array.sbatch LIST OUT [facetor-snap options]}
out=${2:?usage: snap-array.sbatch LIST OUT [facetor-snap options]}
shift 2
: "${SLURM_ARRAY_TASK_ID:?submit this script as a job array: sbatch --array=0-N}"
mkdir -p "$out/parts"
exec facetor-snap --out-dir "$out" --list "$list" --jsonl "$out/parts/$SLURM_ARRAY_TASK_ID.jsonl" \
    --resume --quiet "$@"
