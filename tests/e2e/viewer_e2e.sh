#!/usr/bin/env bash
# End-to-end checks of the viewer on its own X server (Xvfb): one case per run.
# Usage: viewer_e2e.sh CASE FACETOR XDND_DROP
# Every case starts from an empty config directory and ends the viewer by its PID.
# Nothing waits a fixed time for the viewer: every step polls for what it expects, up to
# a generous limit, since the cases also run on small, loaded machines and under the
# sanitizers.
set -euo pipefail

case_name=$1
facetor=$2
xdnd_drop=$3

work=$(mktemp -d)
viewer_pid=
xvfb_pid=
# The server is waited for: one still shutting down when the next case starts its own
# could take that one's display socket with it.
cleanup() {
    if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

limit=60  # seconds any one expected change may take

# poll SECONDS COMMAND...: true as soon as the command succeeds, false after SECONDS.
poll() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    while :; do
        "$@" && return 0
        [ $SECONDS -lt $end ] || return 1
        sleep 0.05
    done
}

fail() {
    echo "FAIL ($case_name): $*" >&2
    if [ -s "$work/viewer.err" ]; then sed 's/^/viewer: /' "$work/viewer.err" >&2; fi
    exit 1
}

export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
export LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME/facetor"

# Each case runs its own server on a display picked at random, far from the ones people
# use; a display that is taken makes the server end at once, and another is tried.
# Ours when the display's lock names our server and the server answers.
xvfb_ready() {
    kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null)" = "$xvfb_pid" ] &&
        xdotool getdisplaygeometry >/dev/null 2>&1
}
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    display=$((100 + RANDOM % 800))
    Xvfb ":$display" -screen 0 1280x1024x24 -br -nolisten tcp 2>/dev/null &
    xvfb_pid=$!
    export DISPLAY=":$display"
    poll 10 eval '! kill -0 $xvfb_pid 2>/dev/null || xvfb_ready' || true
    xvfb_ready && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
done
xvfb_ready || fail "Xvfb did not start"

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
white=255,255,255
blue=0,128,255
wireframe_x=75
solid_x=127
axes_x=221

pixel() {  # pixel X Y: "r,g,b" of the window's picture
    import -window "$window" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -format '%[fx:int(255*p{'"$1,$2"'}.r)],%[fx:int(255*p{'"$1,$2"'}.g)],%[fx:int(255*p{'"$1,$2"'}.b)]' info:
}

pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

wait_pixel() {  # wait_pixel X Y COLOUR WHAT: fails with WHAT when it does not show up
    poll $limit pixel_is "$1" "$2" "$3" || fail "$4 is $(pixel "$1" "$2"), not $3"
}

viewer_alive() { kill -0 "$viewer_pid" 2>/dev/null; }

find_window() {
    window=$(xdotool search --onlyvisible --name 'facetor' 2>/dev/null | head -n1)
    [ -n "$window" ]
}

# Starts the viewer and waits for its window and its first frame: the drawing area shows
# the background colour, which every case's settings make blue.
start_viewer() {
    "$facetor" "$@" 2>"$work/viewer.err" &
    viewer_pid=$!
    poll $limit eval '! viewer_alive || find_window' || fail "no window appeared"
    viewer_alive || fail "the viewer ended"
    local corner_y=$((area_top + 10))
    poll $limit eval '! viewer_alive || pixel_is 10 $corner_y $blue' ||
        fail "the first frame's corner is $(pixel 10 $corner_y), not $blue"
    viewer_alive || fail "the viewer ended"
}

title() { xdotool getwindowname "$window"; }

click() {  # click X Y inside the window
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.05
    xdotool click 1
}

# click_until X Y COLOUR WHAT: clicks a button whose choice is the same however often it
# is made until the face shows COLOUR; a click lost on a loaded machine is made again.
click_until() {
    local want=$3
    for pause in 5 10 15 30; do
        click "$1" "$2"
        poll $pause eval '! viewer_alive || pixel_is $face_x $face_y $want' && break
    done
    viewer_alive || fail "the viewer ended"
    pixel_is $face_x $face_y "$3" || fail "$4 is $(pixel $face_x $face_y), not $3"
}

wait_exit() {  # sets status to the viewer's exit status, or fails
    poll $limit eval '! viewer_alive' || fail "the viewer did not end"
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=
}

title_is() { [ "$(title)" = "$1" ]; }

wait_title() {  # wait_title TEXT
    poll $limit title_is "$1" || fail "title is '$(title)', not '$1'"
}

box_shown() { xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; }

version=$("$facetor" --version | sed 's/^facetor //')

settings_with() {  # settings_with SAVE_ON_EXIT SHOW_AXES [PLACEMENT]: a settings file
    printf '1.1_BETA facetor\n0\n%d\n0\n0\n0.000000\n0\n1\n0\n1\n0\n1\n%d\n' "$2" "$1"
    printf '1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n%s\n' "${3:-150 150 400 400 1}"
}

case "$case_name" in
shows_model)
    start_viewer "$work/cube.off"
    [ "$(title)" = "cube.off - facetor $version" ] || fail "title '$(title)'"
    wait_pixel $face_x $face_y $white "the face"
    # Escape is no close request here: a toolbar click after it is still answered.
    xdotool mousemove --window "$window" $face_x $face_y key Escape
    click_until $wireframe_x $toolbar_y $blue "the face after Escape"
    ;;
toolbar_changes_picture)
    start_viewer "$work/cube.off"
    wait_pixel $face_x $face_y $white "the solid face"
    click_until $wireframe_x $toolbar_y $blue "the wireframe face"
    click_until $solid_x $toolbar_y $white "the solid face again"
    ;;
quit_writes_settings)
    ini=$XDG_CONFIG_HOME/facetor/facetor.ini
    for save in 1 0; do
        settings_with $save 1 >"$ini"
        before=$(cat "$ini")
        start_viewer "$work/cube.off"
        click $axes_x $toolbar_y
        # Events reach the viewer in order: the click is handled before the menu opens.
        xdotool mousemove --window "$window" $centre_x $centre_y
        if [ $save = 1 ]; then
            # The menu may open late on a loaded machine, when the q would go to the
            # window instead: close it with Escape and try again until the viewer ends.
            for pause in 0.3 0.6 1 2 3 4; do
                xdotool key alt+f
                sleep $pause
                xdotool key q
                poll 5 eval '! viewer_alive' && break
                xdotool key Escape
            done
        else
            xdotool windowclose "$window"
        fi
        wait_exit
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
    box=$(timeout $limit xdotool search --sync --onlyvisible --name '^Error$' | head -n1) ||
        fail "no message box"
    [ -n "$box" ] || fail "no message box"
    for pause in 0.1 0.3 1 2 3; do
        xdotool mousemove --window "$box" 10 10
        sleep $pause
        xdotool key Return
        poll 5 eval '! box_shown' && break
    done
    poll $limit eval '! box_shown' || fail "the message box stayed"
    [ "$(title)" = "cube.off - facetor $version" ] || fail "title '$(title)'"
    wait_pixel $face_x $face_y $white "the old model's face"
    viewer_alive || fail "the viewer ended"
    ;;
corrupt_settings_exits_255)
    ini=$XDG_CONFIG_HOME/facetor/facetor.ini
    printf '1.1_BETA someone\n0\n' >"$ini"
    "$facetor" "$work/cube.off" 2>"$work/viewer.err" &
    viewer_pid=$!
    find_box() {
        box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n1)
        [ -n "$box" ]
    }
    poll $limit eval '! viewer_alive || find_box' || fail "no message box"
    viewer_alive || fail "the viewer ended without its message"
    if find_window; then fail "the main window was shown"; fi
    # Keys go to the window under the pointer; a box mapped late misses the first Return.
    for pause in 0.1 0.3 1 2 3; do
        xdotool mousemove --window "$box" 10 10
        sleep $pause
        xdotool key Return
        poll 5 eval '! viewer_alive' && break
    done
    wait_exit
    [ "$status" = 255 ] || fail "exit status $status"
    [ "$(cat "$ini")" = "$(printf '1.1_BETA someone\n0')" ] || fail "the settings file changed"
    ;;
oversized_window)
    # A window bigger than the screen, as a settings file may ask, is kept to the screen.
    settings_with 0 1 "0 0 1000000000 1000000000 1" >"$XDG_CONFIG_HOME/facetor/facetor.ini"
    start_viewer "$work/cube.off"
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    width=${geometry%x*}
    height=${geometry#*x}
    [ "$width" -le 1280 ] && [ "$height" -le 1024 ] || fail "the window is $geometry"
    [ "$width" -ge 400 ] && [ "$height" -ge 400 ] || fail "the window is $geometry"
    viewer_alive || fail "the viewer ended"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
