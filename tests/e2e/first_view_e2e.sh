#!/usr/bin/env bash
# End-to-end checks of the first view of a model and of the about box, one case per run,
# on the private X server that with_xvfb.sh started. Usage: first_view_e2e.sh CASE FACETOR
#
# As in viewer_e2e.sh: the viewer writes its test events (src/platform/test_events.h) to
# a file in the case's folder; a case sends one input, waits for the event it must
# cause, and only then looks. No input is sent twice and nothing sleeps a fixed time.
set -euo pipefail

case_name=$1
facetor=$2

source "$(dirname "$0")/e2e_lib.sh"
# FIRST_VIEW_KEEP=FOLDER keeps a copy of the case's folder (events, pictures) to read.
keep_case() { if [ -n "${FIRST_VIEW_KEEP:-}" ]; then cp -r "$work" "$FIRST_VIEW_KEEP"; fi; }

# Starts the viewer on a model and waits for its first frame on the screen; sets window
# and the drawing area (area_x, area_y, area_w, area_h).
start_viewer() {
    launch_viewer "$@"
    expect "frame 1"
}

shoot() { import -window "$window" "$work/shot.png" 2>/dev/null || fail "no picture of the window"; }

pixel() { # pixel X Y: "r,g,b" of the last picture
    convert "$work/shot.png" -format '%[fx:int(255*p{'"$1,$2"'}.r)],%[fx:int(255*p{'"$1,$2"'}.g)],%[fx:int(255*p{'"$1,$2"'}.b)]' info:
}

# The box round the model's white pixels in the drawing area of the last picture, as
# "W H X Y", or nothing when there are none.
model_box() {
    convert "$work/shot.png" -crop "${area_w}x${area_h}+${area_x}+${area_y}" +repage \
        -fill black +opaque white -format '%@\n' info: | sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p'
}

# Settings of a white model on blue, without depth cueing or decorations.
plain_settings() {
    printf '1.1_BETA facetor\n0\n0\n0\n0\n0.000000\n0\n1\n0\n1\n0\n1\n0\n'
    printf '1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n'
}
plain_settings >"$XDG_CONFIG_HOME/facetor/facetor.ini"

white=255,255,255

case "$case_name" in
small_model_shows_at_once)
    # Bounds within 0.2: the load's plain view would have it all nearer to the eye than
    # the near plane, an empty window until F. Framed by the load, it fills the middle.
    printf 'OFF\n4 1 0\n-0.2 -0.2 -0.05\n0.2 -0.2 -0.05\n0.2 0.2 0.05\n-0.2 0.2 0.05\n4 0 1 2 3\n' \
        >"$work/small.off"
    start_viewer "$work/small.off"
    shoot
    got=$(pixel $((area_x + area_w / 2 + 5)) $((area_y + area_h / 2 + 5)))
    [ "$got" = $white ] || fail "the middle of the first frame is $got, not the model's white"
    ;;
long_model_shows_whole)
    # From z 0 to 8: the near plane would cut through it. Framed by the load, the whole
    # square is drawn, its far corner as well as its near one.
    printf 'OFF\n4 1 0\n-1 -1 0\n1 -1 0\n1 1 8\n-1 1 8\n4 0 1 2 3\n' >"$work/long.off"
    start_viewer "$work/long.off"
    shoot
    read -r box_w box_h box_x box_y < <(model_box) || fail "no model in the first frame"
    [ "$box_x" -gt 0 ] && [ "$box_y" -gt 0 ] && [ $((box_x + box_w)) -lt "$area_w" ] &&
        [ $((box_y + box_h)) -lt "$area_h" ] ||
        fail "the model reaches the edge of the drawing area ($box_w x $box_h at $box_x, $box_y)"
    [ $((box_w * box_h)) -gt $((area_w * area_h / 20)) ] || fail "the model is only $box_w x $box_h"
    # R goes back to the load's own framing: the same picture.
    cp "$work/shot.png" "$work/first.png"
    xdotool mousemove --window "$window" $((area_x + 5)) $((area_y + 5)) key r
    expect "command [0-9]+ Reset View"
    expect frame
    shoot
    [ "$(compare -metric AE "$work/first.png" "$work/shot.png" null: 2>&1 || true)" = 0 ] ||
        fail "Reset View does not come back to the first view"
    ;;
about_box_one_at_a_time)
    printf 'OFF\n3 1 0\n-1 -1 0\n1 -1 0\n0 1 0\n3 0 1 2\n' >"$work/tri.off"
    start_viewer "$work/tri.off"
    # About is the menu bar's last item: its label ends where the bar's last text ends.
    read -r _ bar_x bar_y bar_w bar_h < <(grep -m1 '^menubar ' "$FACETOR_TEST_EVENTS")
    shoot
    read -r text_w text_x < <(convert "$work/shot.png" \
        -crop "$((bar_w - 8))x$((bar_h - 10))+$((bar_x + 4))+$((bar_y + 5))" +repage \
        -threshold 50% -trim -format '%w %X\n' info:)
    about_x=$((bar_x + 4 + ${text_x#+} + text_w - 12))
    about_y=$((bar_y + bar_h / 2))
    xdotool mousemove --window "$window" $about_x $about_y click 1
    expect "command [0-9]+ About"
    expect "dialog shown [0-9]+ About facetor"
    box=$(field 3)
    # A second About raises the box that is there instead of opening another.
    xdotool mousemove --window "$window" $about_x $about_y click 1
    expect "command [0-9]+ About"
    expect "dialog raised About facetor"
    [ "$(grep -c '^dialog shown [0-9]* About facetor' "$FACETOR_TEST_EVENTS")" = 1 ] ||
        fail "a second about box was opened"
    [ "$(xdotool search --name '^About facetor$' | wc -l)" = 1 ] || fail "not one about box"
    # Escape closes it.
    xdotool mousemove --window "$box" 10 10 key Escape
    expect "dialog closed About facetor"
    [ "$(xdotool search --onlyvisible --name '^About facetor$' | wc -l)" = 0 ] ||
        fail "the about box is still on the screen"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
