#!/usr/bin/env bash
# End-to-end checks of reload on change and of next and previous file, on the private X
# server that with_xvfb.sh started. Usage: reload_e2e.sh CASE FACETOR
#
# As in viewer_e2e.sh: the viewer writes its test events (src/platform/test_events.h) to
# a file in the case's folder; the case makes one change (a write, a rename, a removal)
# or sends one key, waits for the event it must cause, and only then looks. Nothing
# sleeps a fixed time.
set -euo pipefail

case_name=$1
facetor=$2

source "$(dirname "$0")/e2e_lib.sh"
# RELOAD_EVENTS_COPY=FILE keeps a copy of the case's events for a person to read.
keep_case() {
    if [ -n "${RELOAD_EVENTS_COPY:-}" ]; then cp "$work/events" "$RELOAD_EVENTS_COPY"; fi
}

# Starts the viewer on a model and waits until its files are watched and a frame is on
# the screen.
start_viewer() {
    launch_viewer "$@"
    expect frame
    grep -q "^watching " "$FACETOR_TEST_EVENTS" || fail "the model is not watched"
}

# row_mean Y: the mean brightness, 0 to 1, of the drawing area's row Y of the picture.
row_mean() {
    import -window "$window" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -crop "${area_w}x1+${area_x}+$1" +repage -colorspace Gray \
            -format '%[fx:mean]' info:
}

no_event() { # no_event REGEX: no line of the whole event file matches ^REGEX
    if grep -q -E "^($1)( |\$)" "$FACETOR_TEST_EVENTS"; then fail "unexpected '$1' event"; fi
}

# A cube of side 2 about the origin; EXTRA more vertices, used by no face, at the point
# X 0 0 (they move the centre of mass the load's view looks at).
cube() {
    local extra=${1:-0} x=${2:-0}
    printf 'OFF\n%d 6 0\n' $((8 + extra))
    printf '%s\n' '-1 -1 -1' '1 -1 -1' '1 1 -1' '-1 1 -1' '-1 -1 1' '1 -1 1' '1 1 1' '-1 1 1'
    for _ in $(seq "$extra"); do echo "$x 0 0"; done
    printf '%s\n' '4 0 3 2 1' '4 4 5 6 7' '4 0 1 5 4' '4 2 3 7 6' '4 0 4 7 3' '4 1 2 6 5'
}

mkdir -p "$work/models"
model=$work/models/cube.off
middle_y() { echo $((area_y + area_h / 2)); }

case "$case_name" in
rewrite_reloads_keeping_view)
    cube >"$model"
    start_viewer "$model"
    # The view is zoomed in: a reload that framed the model again would show it smaller.
    xdotool mousemove --window "$window" $((area_x + area_w / 2)) "$(middle_y)" click 4
    expect "wheel -1"
    expect frame
    zoomed=$(row_mean "$(middle_y)")
    # Written in place: 40 more vertices inside the cube, to the right of its middle,
    # which would move a fresh view's centre (and not the bounds, which the depth cue
    # follows).
    cube 40 0.9 >"$model"
    expect "loaded 1 6 48 $model"
    expect frame
    kept=$(row_mean "$(middle_y)")
    [ "$kept" = "$zoomed" ] || fail "the row's brightness went from $zoomed to $kept on reload"
    # Replaced by a rename, as editors and exporters save: read again, once.
    cube 2 0.9 >"$work/models/.cube.off.part"
    mv "$work/models/.cube.off.part" "$model"
    expect "loaded 1 6 10 $model"
    expect frame
    [ "$(row_mean "$(middle_y)")" = "$zoomed" ] || fail "the view changed on the second reload"
    [ "$(grep -c "^loaded " "$FACETOR_TEST_EVENTS")" = 3 ] || fail "not one reload per write"
    no_event "dialog shown"
    ;;
refused_rewrite_keeps_model)
    cube >"$model"
    start_viewer "$model"
    before=$(row_mean "$(middle_y)")
    printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n' >"$model"
    expect "refused $model"
    expect "status 0 Reload refused, the model shown is kept: File, $model, .*"
    expect frame
    [ "$(row_mean "$(middle_y)")" = "$before" ] || fail "the picture changed on a refused reload"
    no_event "dialog shown"
    # Mended, the file is read again: the watch went on.
    cube 1 >"$model"
    expect "loaded 1 6 9 $model"
    ;;
deleted_file_keeps_model)
    cube >"$model"
    start_viewer "$model"
    rm "$model"
    expect "status 0 cube.off is gone; the model shown is kept"
    # The window still answers and draws the model.
    key Next
    expect "key Page_Down"
    grep -q '^status 1 Polygons: 6  Vertices: 8$' "$FACETOR_TEST_EVENTS" || fail "no counts"
    no_event "refused"
    no_event "dialog shown"
    [ "$(grep -c "^loaded " "$FACETOR_TEST_EVENTS")" = 1 ] || fail "a model was loaded again"
    ;;
page_down_walks_folder)
    printf 'OFF\n3 1 0\n-1 -1 0\n1 -1 0\n0 1 0\n3 0 1 2\n' >"$work/models/1.off"
    printf 'OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n' >"$work/models/2.off"
    printf 'OFF\n4 1 0\n-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n4 0 1 2 3\n' >"$work/models/10.off"
    cube >"$work/models/B.off"
    echo 'not a model' >"$work/models/notes.txt"
    start_viewer "$work/models/1.off"
    key Next
    expect "key Page_Down"
    expect "passed $work/models/2.off"
    expect "loaded 1 1 4 $work/models/10.off"
    expect "status 0 Passed 2\.off: File, $work/models/2\.off, .*"
    expect frame
    key Next
    expect "key Page_Down"
    expect "loaded 1 6 8 $work/models/B.off"
    key Next
    expect "key Page_Down"
    expect "loaded 1 1 3 $work/models/1.off"
    key Prior
    expect "key Page_Up"
    expect "loaded 1 6 8 $work/models/B.off"
    expect frame
    [ "$(xdotool getwindowname "$window")" = "B.off - facetor" ] || fail "the title names another file"
    no_event "dialog shown"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
