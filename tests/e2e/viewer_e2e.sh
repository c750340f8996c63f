#!/usr/bin/env bash
# End-to-end checks of the viewer on its own X server (Xvfb): one case per run.
# Usage: viewer_e2e.sh CASE FACETOR XDND_DROP
# Every case starts from an empty config directory and ends the viewer by its PID.
set -euo pipefail

case_name=$1
facetor=$2
xdnd_drop=$3

work=$(mktemp -d)
viewer_pid=
xvfb_pid=
cleanup() {
    if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    if [ -s "$work/viewer.err" ]; then sed 's/^/viewer: /' "$work/viewer.err" >&2; fi
    exit 1
}

export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
export LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME/facetor"

# A server of our own: -displayfd picks a free display, so cases can run side by side.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -br -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

cat >"$work/cube.off" <<'CUBE'
OFF
8 6 0
-1 -1 -1
1 -1 -1
1 1 -1
-1 1 -1
-1 -1 1
1 -1 1
1 1 1
-1 1 1
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 2 3 7 6
4 1 2 6 5
4 0 4 7 3
CUBE
printf 'OFF\n3 1 0\n-1 -1 0\n1 -1 0\n0 1 0\n3 0 1 2\n' >"$work/tri angle.off"
printf 'OFF\n3 1 0\n0 0 0\n' >"$work/broken.off"

# The window sits at 150, 150 and is 400 by 400; below the menu bar (25) and the
# toolbar (28) the drawing area runs down to the status bar (22).
area_top=53
centre_x=200
centre_y=$((area_top + (400 - area_top - 22) / 2))
# A point on the cube's front face away from its edges and from the axes.
face_x=$((centre_x - 40))
face_y=$((centre_y + 40))
toolbar_y=39
wireframe_x=75
solid_x=127
axes_x=221

start_viewer() {
    "$facetor" "$@" 2>"$work/viewer.err" &
    viewer_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name 'facetor' | head -n1) ||
        fail "no window appeared"
    # The first frame is drawn right after the window maps.
    sleep 0.5
}

pixel() {  # pixel X Y: "r,g,b" of the window's picture
    import -window "$window" "$work/shot.png"
    convert "$work/shot.png" -format '%[fx:int(255*p{'"$1,$2"'}.r)],%[fx:int(255*p{'"$1,$2"'}.g)],%[fx:int(255*p{'"$1,$2"'}.b)]' info:
}

title() { xdotool getwindowname "$window"; }

click() {  # click X Y inside the window
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.05
    xdotool click 1
    sleep 0.3
}

wait_exit() {  # wait_exit SECONDS: sets status to the viewer's exit status, or fails
    for _ in $(seq $(($1 * 20))); do
        if ! kill -0 "$viewer_pid" 2>/dev/null; then
            status=0
            wait "$viewer_pid" || status=$?
            viewer_pid=
            return
        fi
        sleep 0.05
    done
    fail "the viewer did not end"
}

wait_title() {  # wait_title TEXT
    for _ in $(seq 100); do
        [ "$(title)" = "$1" ] && return
        sleep 0.05
    done
    fail "title is '$(title)', not '$1'"
}

version=$("$facetor" --version | sed 's/^facetor //')
white=255,255,255
blue=0,128,255

settings_with() {  # settings_with SAVE_ON_EXIT SHOW_AXES: a settings file of this version
    printf '1.1_BETA facetor\n0\n%d\n0\n0\n0.000000\n0\n1\n0\n1\n0\n1\n%d\n' "$2" "$1"
    printf '1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n'
}

case "$case_name" in
shows_model)
    start_viewer "$work/cube.off"
    [ "$(title)" = "cube.off - facetor $version" ] || fail "title '$(title)'"
    [ "$(pixel $face_x $face_y)" = "$white" ] || fail "the face is $(pixel $face_x $face_y)"
    [ "$(pixel 10 $((area_top + 10)))" = "$blue" ] || fail "corner is $(pixel 10 $((area_top + 10)))"
    # Escape is no close request here.
    xdotool mousemove --window "$window" $face_x $face_y key Escape
    sleep 0.3
    kill -0 "$viewer_pid" 2>/dev/null || fail "Escape ended the viewer"
    ;;
toolbar_changes_picture)
    start_viewer "$work/cube.off"
    [ "$(pixel $face_x $face_y)" = "$white" ] || fail "the solid face is not white"
    click $wireframe_x $toolbar_y
    [ "$(pixel $face_x $face_y)" = "$blue" ] || fail "the wireframe face is $(pixel $face_x $face_y)"
    click $solid_x $toolbar_y
    [ "$(pixel $face_x $face_y)" = "$white" ] || fail "solid again is $(pixel $face_x $face_y)"
    ;;
quit_writes_settings)
    ini=$XDG_CONFIG_HOME/facetor/facetor.ini
    for save in 1 0; do
        settings_with $save 1 >"$ini"
        before=$(cat "$ini")
        start_viewer "$work/cube.off"
        click $axes_x $toolbar_y
        xdotool mousemove --window "$window" $centre_x $centre_y
        if [ $save = 1 ]; then
            xdotool key alt+f
            sleep 0.3
            xdotool key q
        else
            xdotool windowclose "$window"
        fi
        wait_exit 10
        [ "$status" = 0 ] || fail "exit status $status"
        if [ $save = 1 ]; then
            [ "$(sed -n 3p "$ini")" = 0 ] || fail "axes line is $(sed -n 3p "$ini")"
            [ "$(sed -n 13p "$ini")" = 1 ] || fail "save-on-exit line is $(sed -n 13p "$ini")"
        else
            [ "$(cat "$ini")" = "$before" ] || fail "settings changed without being asked"
        fi
    done
    ;;
unsupported_exits_255)
    printf 'hello\n' >"$work/notes.txt"
    status=0
    "$facetor" "$work/notes.txt" 2>"$work/viewer.err" || status=$?
    [ "$status" = 255 ] || fail "exit status $status"
    if xdotool search --name 'facetor' >/dev/null 2>&1; then fail "a window was shown"; fi
    grep -q 'Unsuported file format' "$work/viewer.err" || fail "no diagnostic"
    [ "$(sed -n 3p "$XDG_CONFIG_HOME/facetor/fct_recent.ini")" = "$work/notes.txt" ] ||
        fail "the name is not in the recent list"
    ;;
drop_opens_file)
    start_viewer "$work/cube.off"
    "$xdnd_drop" "$window" $centre_x $centre_y "file://$work/tri%20angle.off" ||
        fail "the drop was not taken"
    wait_title "tri angle.off - facetor $version"
    [ "$(sed -n 3p "$XDG_CONFIG_HOME/facetor/fct_recent.ini")" = "$work/tri angle.off" ] ||
        fail "the dropped file is not in the recent list"
    ;;
bad_file_in_session)
    start_viewer "$work/cube.off"
    "$xdnd_drop" "$window" $centre_x $centre_y "file://$work/broken.off" ||
        fail "the drop was not taken"
    box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Error$' | head -n1) ||
        fail "no message box"
    import -window "$box" "$work/box.png"
    xdotool mousemove --window "$box" 10 10
    sleep 0.1
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 || break
        sleep 0.05
    done
    [ "$(title)" = "cube.off - facetor $version" ] || fail "title '$(title)'"
    [ "$(pixel $face_x $face_y)" = "$white" ] || fail "the old model is gone"
    kill -0 "$viewer_pid" || fail "the viewer ended"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
