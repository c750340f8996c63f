#!/usr/bin/env bash
# End-to-end check that a still frame of a big model is drawn in pieces and that the
# viewer answers keys between them, on the private X server that with_xvfb.sh started.
# Usage: still_pieces_e2e.sh CASE FACETOR
#
# The viewer writes its test events (src/platform/test_events.h) to a file in the case's
# folder: "piece N REACHED UNITS" after each piece of a frame that is not yet complete,
# "drawn model in N pieces" once its last piece has shown it. A case sends one input,
# waits for the events it must cause and reads their order. Nothing sleeps a fixed time.
set -euo pipefail

case_name=$1
facetor=$2

source "$(dirname "$0")/e2e_lib.sh"
# STILL_PIECES_KEEP=FILE keeps a copy of the case's events to read.
keep_case() { if [ -n "${STILL_PIECES_KEEP:-}" ]; then cp "$work/events" "$STILL_PIECES_KEEP"; fi; }
fail_events=30

# A grid of side x side squares, each as two triangles, rippled so the view is not flat.
grid() {
    awk -v n="$1" 'BEGIN {
        printf "OFF\n%d %d 0\n", (n + 1) * (n + 1), 2 * n * n
        for (y = 0; y <= n; y++) for (x = 0; x <= n; x++) printf "%d %d %.3f\n", x, y, sin(x * 0.05) * 40
        for (y = 0; y < n; y++) for (x = 0; x < n; x++) {
            a = y * (n + 1) + x
            printf "3 %d %d %d\n3 %d %d %d\n", a, a + 1, a + n + 2, a, a + n + 2, a + n + 1
        }
    }'
}

# Settings of the hidden-line mode, without depth cueing or decorations: its second pass
# outlines every triangle, none left out, so a frame of a big model is slow to draw.
printf '1.1_BETA facetor\n0\n0\n0\n0\n0.000000\n1\n1\n0\n0\n0\n0\n0\n' \
    >"$XDG_CONFIG_HOME/facetor/facetor.ini"
printf '1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n' \
    >>"$XDG_CONFIG_HOME/facetor/facetor.ini"

case "$case_name" in
keys_answered_between_pieces)
    # 2,000,000 triangles, drawn twice a frame: a still frame of them takes several
    # pieces on a software rasteriser. Once the first frames are done, R (Reset View) asks for a frame, and I
    # (Model Statistics), sent with it, reaches the viewer while that frame's first piece
    # is drawn: it is answered before the frame's last piece, with pieces after it.
    grid 1000 >"$work/grid.off"
    launch_viewer "$work/grid.off"
    expect piece
    [ "$(field 4)" = 4000000 ] || fail "the frame counts $(field 4) units, not twice the triangles"
    expect "drawn model in"
    # The first frame draws from the model's arrays, the one after it from its lists
    # where it has them (in one piece, should the pieces have shown that it fits in one):
    # both are done before the keys.
    expect "drawn model"
    xdotool mousemove --window "$window" $((area_x + 5)) $((area_y + 5)) key r i
    expect "command [0-9]+ Reset View"
    expect piece
    first_piece=$event_line
    expect "command [0-9]+ Model Statistics"
    command_line=$event_line
    expect "drawn model in"
    done_line=$event_line
    pieces=$(field 4)
    [ "$first_piece" -lt "$command_line" ] && [ "$command_line" -lt "$done_line" ] ||
        fail "the key was not answered between the pieces of the frame"
    [ "$pieces" -ge 2 ] || fail "the frame was drawn in $pieces piece"
    # Every piece of the frame reached further than the one before it.
    sed -n "$((first_piece)),$((done_line))p" "$FACETOR_TEST_EVENTS" | awk '
        $1 == "piece" { if ($3 <= last) exit 1; last = $3 }' ||
        fail "a piece did not go past the one before it"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
