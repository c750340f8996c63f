#!/usr/bin/env bash
# End-to-end checks of playing a model's frames, on the private X server that
# with_xvfb.sh started. Usage: frames_e2e.sh CASE FACETOR
#
# As in viewer_e2e.sh: the viewer writes its test events (src/platform/test_events.h) to
# a file in the case's folder; the case sends one key, waits for the events it must cause
# and only then looks at the picture. Nothing sleeps a fixed time.
set -euo pipefail

case_name=$1
facetor=$2

source "$(dirname "$0")/e2e_lib.sh"

start_viewer() {
    launch_viewer "$@"
    expect frame
}

# picture: a digest of the drawing area's pixels as they are on the screen now.
picture() {
    import -window "$window" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -crop "${area_w}x${area_h}+${area_x}+${area_y}" +repage \
            -format '%#' info:
}

# Little-endian bytes of 32- and 16-bit numbers, and the bits of a float, for the model.
byte() { printf "\\$(printf '%03o' "$1")"; }
u16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }
u32() { u16 $(($1 & 65535)); u16 $((($1 >> 16) & 65535)); }
declare -A float_bits=([0]=0 [1]=1065353216 [2]=1073741824 [-2]=3221225472)

# A Quake 2 model of a square of two triangles: "stand01" around the origin, "run1" the
# same square moved right and up by 4 units, so that it leaves the middle of the view.
two_frame_square() {
    local frame_size=56 faces=68 first_frame=92 end=204
    printf 'IDP2'
    for n in 8 64 64 $frame_size 0 4 0 2 0 2 $faces $faces $faces $first_frame $end $end; do
        u32 "$n"
    done
    for n in 0 1 2 0 0 0 0 2 3 0 0 0; do u16 "$n"; done
    local name shift
    for frame in stand01:-2 run1:2; do
        name=${frame%%:*}
        shift=${frame##*:}
        for n in 1 1 1 "$shift" "$shift" 0; do u32 "${float_bits[$n]}"; done
        printf '%s' "$name"
        for _ in $(seq $((16 - ${#name}))); do printf '\x00'; done
        printf '\x00\x00\x00\x00\x04\x00\x00\x00\x04\x04\x00\x00\x00\x04\x00\x00'
    done
}

model=$work/square.md2
two_frame_square >"$model"
[ "$(stat -c %s "$model")" = 204 ] || fail "the model is $(stat -c %s "$model") bytes, not 204"

case "$case_name" in
two_frames_show_both)
    start_viewer "$model"
    grep -q '^pose 1 2$' "$FACETOR_TEST_EVENTS" || fail "the first frame is not shown as frame 1"
    grep -q '^status 0 .*Frame 1 of 2: stand01$' "$FACETOR_TEST_EVENTS" ||
        fail "the status bar does not show the first frame"
    first=$(picture)
    key period
    expect "pose 2 2"
    expect frame
    second=$(picture)
    [ "$second" != "$first" ] || fail "the picture did not change on the second frame"
    key comma
    expect "pose 1 2"
    expect frame
    [ "$(picture)" = "$first" ] || fail "the first frame looks different the second time"
    ;;
space_plays_and_pauses)
    start_viewer "$model"
    key space
    expect "playing on"
    # Playing moves on by itself, frame after frame, back to the first.
    expect "pose 2 2"
    expect "pose 1 2"
    key space
    expect "playing off"
    expect frame
    # Paused, no more poses follow the frames drawn.
    paused=$(picture)
    key r
    expect "command [0-9]+ Reset View"
    expect frame
    [ "$(picture)" = "$paused" ] || fail "the model moved on while paused"
    if tail -n +"$event_line" "$FACETOR_TEST_EVENTS" | grep -q '^pose '; then
        fail "a pose after playing stopped"
    fi
    ;;
*)
    fail "no such case"
    ;;
esac
