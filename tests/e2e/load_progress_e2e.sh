#!/usr/bin/env bash
# End-to-end check of a big load's progress on one thread, on the private X server that
# with_xvfb.sh started. Usage: load_progress_e2e.sh CASE FACETOR XDND_DROP
#
# As in viewer_e2e.sh: the viewer writes its test events (src/platform/test_events.h) to
# a file in the case's folder; the case sends one input (a drop), waits for the event it
# must cause, and only then looks. Nothing sleeps a fixed time.
set -euo pipefail

case_name=$1
facetor=$2
xdnd_drop=$3

source "$(dirname "$0")/e2e_lib.sh"
# LOAD_PROGRESS_EVENTS_COPY=FILE keeps a copy of the case's events for a person to read.
keep_case() {
    if [ -n "${LOAD_PROGRESS_EVENTS_COPY:-}" ]; then cp "$work/events" "$LOAD_PROGRESS_EVENTS_COPY"; fi
}

start_viewer() {
    launch_viewer "$@"
    expect frame
}

drop() {
    "$xdnd_drop" "$window" $((area_x + area_w / 2)) $((area_y + area_h / 2)) "$1" ||
        fail "the drop of $1 was not taken"
}

# grid.obj: a square grid of SIDE x SIDE points in two triangles per cell, big enough
# that its reading on one thread lasts several of the loop's ticks.
write_grid() {
    awk -v n="$1" 'BEGIN {
        for (y = 0; y < n; y++) for (x = 0; x < n; x++) printf "v %d %d 0.125\n", x, y
        for (y = 0; y + 1 < n; y++) for (x = 0; x + 1 < n; x++) {
            a = y * n + x + 1
            printf "f %d %d %d\nf %d %d %d\n", a, a + 1, a + n + 1, a, a + n + 1, a + n
        }
    }' >"$work/grid.obj"
}

printf 'OFF\n3 1 0\n-1 -1 0\n1 -1 0\n0 1 0\n3 0 1 2\n' >"$work/tri.off"

case "$case_name" in
one_thread_load_counts_up)
    side=${LOAD_PROGRESS_SIDE:-1400}
    write_grid "$side"
    export FACETOR_THREADS=1
    start_viewer "$work/tri.off"
    drop "file://$work/grid.obj"
    expect "loaded 1 $((2 * (side - 1) * (side - 1))) $((side * side)) $work/grid.obj"
    # The per cents the status bar showed while the file was read, in the order shown.
    percents=$(sed -n 's/^status 0 Loading grid\.obj.* \([0-9]*\)%$/\1/p' "$FACETOR_TEST_EVENTS")
    distinct=$(echo "$percents" | sort -un | grep -c .) || true
    [ "$distinct" -ge 3 ] || fail "the load showed $distinct distinct per cents: $(echo $percents)"
    [ "$(echo "$percents" | sort -n -c 2>&1)" = "" ] ||
        fail "the per cent went back: $(echo $percents)"
    last=$(echo "$percents" | tail -n 1)
    [ "$last" -le 100 ] || fail "the per cent passed 100"
    # The reading of the text counts, not only a read of its bytes before it.
    [ "$last" -ge 50 ] || fail "the per cent stopped at $last: $(echo $percents)"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
