#!/usr/bin/env bash
# End-to-end checks of the real viewer, one case per run, on the private X server that
# with_xvfb.sh started for this run. Usage: viewer_e2e.sh CASE FACETOR XDND_DROP
#
# The viewer runs with FACETOR_TEST_EVENTS naming a file in the case's folder, where it
# writes one line per thing it did (src/platform/test_events.h has the full list):
#   area X Y W H / menubar X Y W H / button ID X Y W H TOOLTIP   (just before mapped)
#   mapped WINDOW W H           frame N                command ID LABEL
#   menu opened                 menu closed
#   dialog shown WINDOW CAPTION dialog asked CAPTION   dialog closed CAPTION
#   loaded MESHES POLYGONS VERTICES PATH               refused PATH
#   settings written PATH       recent written PATH    exit STATUS
#   drawn proxy|model           delayed frame          released spinning|still
#   wheel NOTCHES               status PART TEXT
# Rectangles are in the main window's coordinates, window ids in decimal.
#
# A case sends one input, then waits for the event that input must cause (expect), and
# only then looks: pixels after a frame event, files after the event that wrote them.
# No input is sent twice and nothing sleeps a fixed time. expect takes the first event
# after the one the last expect took, so "expect command; expect frame" is a frame drawn
# after the command. A wait that passes its limit, or a viewer that ends while one is
# waited for, fails the case with the last events seen.
#
# A new case is a few lines in the case table at the end, for example:
#   start_viewer "$work/cube.off"
#   click_button "Wireframe Display"
#   expect frame
#   face_is $blue "the wireframe face"
set -euo pipefail

case_name=$1
facetor=$2
xdnd_drop=$3

source "$(dirname "$0")/e2e_lib.sh"
# FACETOR_E2E_EVENTS_COPY=FILE keeps a copy of the case's events for a person to read.
keep_case() {
    if [ -n "${FACETOR_E2E_EVENTS_COPY:-}" ]; then cp "$work/events" "$FACETOR_E2E_EVENTS_COPY"; fi
}
ini=$XDG_CONFIG_HOME/facetor/facetor.ini
recent=$XDG_CONFIG_HOME/facetor/fct_recent.ini

# Starts the viewer and waits until its window is mapped and a frame is on the screen;
# sets window, the drawing area (area_x, area_y, area_w, area_h) and the point of the
# cube's front face that the pixel checks read (away from its edges and the axes).
start_viewer() {
    launch_viewer "$@"
    face_x=$((area_x + area_w / 2 - 40))
    face_y=$((area_y + area_h / 2 + 40))
    expect frame
}

# Ends the run: waits for the exit event and the process, and checks the status.
expect_exit() {
    expect exit
    [ "$(field 2)" = "$1" ] || fail "exit event says $(field 2), not $1"
    local status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=
    [ "$status" = "$1" ] || fail "exit status $status, not $1"
}

# click_button TOOLTIP: one click on the middle of that toolbar button, then waits for
# its command.
click_button() {
    local line x y w h
    line=$(grep -m1 -E "^button [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ $1\$" "$FACETOR_TEST_EVENTS") ||
        fail "no button '$1'"
    read -r _ _ x y w h _ <<<"$line"
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
    expect "command [0-9]+ $1"
}

# Return on the dialog the last "dialog shown" event named, with the pointer over it
# (keys go to the window under the pointer).
press_return_in_dialog() {
    xdotool mousemove --window "$(field 3)" 10 10 key Return
}

# drop URI: a real XDND drop of URI on the drawing area's middle.
drop() {
    "$xdnd_drop" "$window" $((area_x + area_w / 2)) $((area_y + area_h / 2)) "$1" ||
        fail "the drop of $1 was not taken"
}

pixel() { # pixel X Y: "r,g,b" of the main window's picture
    import -window "$window" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -format '%[fx:int(255*p{'"$1,$2"'}.r)],%[fx:int(255*p{'"$1,$2"'}.g)],%[fx:int(255*p{'"$1,$2"'}.b)]' info:
}

face_is() { # face_is COLOUR WHAT: the face point shows COLOUR now
    local got
    got=$(pixel $face_x $face_y)
    [ "$got" = "$1" ] || fail "$2 is $got, not $1"
}

title_is() {
    local got
    got=$(xdotool getwindowname "$window")
    [ "$got" = "$1" ] || fail "title is '$got', not '$1'"
}

# row_mean Y: the mean brightness, 0 to 1, of the drawing area's row Y of the picture.
row_mean() {
    import -window "$window" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -crop "${area_w}x1+${area_x}+$1" +repage -colorspace Gray \
            -format '%[fx:mean]' info:
}

# status_is PART TEXT: the status event expect took last sets PART to TEXT.
status_is() {
    [ "$(field 2)" = "$1" ] || fail "status event for part $(field 2), not $1"
    [ "$(rest 3)" = "$2" ] || fail "status part $1 reads '$(rest 3)', not '$2'"
}

# front_corner X Y: the window pixel of the cube's front corner (X, Y, 1) as it is first
# shown, 2 units in front of the eye in a view 70 degrees high.
front_corner() {
    awk -v mx="$1" -v my="$2" -v ax="$area_x" -v ay="$area_y" -v w="$area_w" -v h="$area_h" 'BEGIN {
        f = 1 / (sin(35 * atan2(0, -1) / 180) / cos(35 * atan2(0, -1) / 180))
        nx = f * h / w * mx / 2; ny = f * my / 2
        printf "%d %d\n", ax + (nx + 1) / 2 * w, ay + (1 - ny) / 2 * h }'
}

no_event() { # no_event REGEX: no line of the whole event file matches ^REGEX
    if grep -q -E "^($1)( |\$)" "$FACETOR_TEST_EVENTS"; then fail "unexpected '$1' event"; fi
}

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

white=255,255,255
blue=0,128,255

settings_with() { # settings_with SAVE_ON_EXIT SHOW_AXES [PLACEMENT]: a settings file
    printf '1.1_BETA facetor\n0\n%d\n0\n0\n0.000000\n0\n1\n0\n1\n0\n1\n%d\n' "$2" "$1"
    printf '1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n%s\n' "${3:-150 150 400 400 1}"
}
case "$case_name" in
shows_model)
    start_viewer "$work/cube.off"
    title_is "cube.off - facetor"
    # Task bars match the window to its desktop entry by its class and name.
    [ "$(xdotool search --class '^facetor$' | head -n1)" = "$window" ] ||
        fail "the window's class is not facetor"
    [ "$(xdotool search --classname '^facetor$' | head -n1)" = "$window" ] ||
        fail "the window's name is not facetor"
    face_is $white "the face"
    # Escape is no close request: a toolbar click after it is still answered.
    xdotool mousemove --window "$window" $face_x $face_y key Escape
    click_button "Wireframe Display"
    expect frame
    face_is $blue "the face after Escape"
    no_event exit
    ;;
toolbar_changes_picture)
    start_viewer "$work/cube.off"
    face_is $white "the solid face"
    click_button "Wireframe Display"
    expect frame
    face_is $blue "the wireframe face"
    click_button "Solid Display"
    expect frame
    face_is $white "the solid face again"
    ;;
quit_writes_settings)
    # Quit from the menu with save-on-exit set writes the axes turned off.
    settings_with 1 1 >"$ini"
    start_viewer "$work/cube.off"
    click_button "Show Model's Axes"
    xdotool key alt+f
    expect "menu opened"
    xdotool key q
    expect "menu closed"
    expect "command [0-9]+ &Quit"
    expect "settings written $ini"
    expect_exit 0
    [ "$(sed -n 3p "$ini")" = 0 ] || fail "axes line is $(sed -n 3p "$ini")"
    [ "$(sed -n 13p "$ini")" = 1 ] || fail "save-on-exit line is $(sed -n 13p "$ini")"
    # Without save-on-exit, closing the window leaves the file as it was.
    : >"$FACETOR_TEST_EVENTS"
    seen=0
    settings_with 0 1 >"$ini"
    before=$(cat "$ini")
    start_viewer "$work/cube.off"
    click_button "Show Model's Axes"
    xdotool windowclose "$window"
    expect_exit 0
    no_event "settings written"
    [ "$(cat "$ini")" = "$before" ] || fail "settings changed without being asked"
    ;;
unsupported_exits_255)
    # Started from a file manager, the refusal shows in a box before the program ends.
    printf 'hello\n' >"$work/notes.txt"
    "$facetor" "$work/notes.txt" 2>"$work/viewer.err" &
    viewer_pid=$!
    expect "refused $work/notes.txt"
    expect "dialog shown [0-9]+ Error"
    press_return_in_dialog
    expect "dialog closed Error"
    expect_exit 255
    no_event "mapped"
    grep -q 'Unsuported file format' "$work/viewer.err" || fail "no diagnostic"
    # Without a display the text goes to standard error only.
    status=0
    env -u DISPLAY "$facetor" "$work/notes.txt" 2>"$work/headless.err" || status=$?
    [ "$status" = 255 ] || fail "exit status $status without a display"
    grep -q 'Unsuported file format' "$work/headless.err" || fail "no diagnostic without a display"
    [ "$(sed -n 3p "$recent")" = "$work/notes.txt" ] || fail "the name is not in the recent list"
    ;;
drop_opens_file)
    start_viewer "$work/cube.off"
    drop "file://$work/tri%20angle.off"
    expect "recent written"
    expect "loaded 1 1 3 $work/tri angle.off"
    expect frame
    title_is "tri angle.off - facetor"
    [ "$(sed -n 3p "$recent")" = "$work/tri angle.off" ] ||
        fail "the dropped file is not in the recent list"
    ;;
bad_file_in_session)
    start_viewer "$work/cube.off"
    drop "file://$work/broken.off"
    expect "refused $work/broken.off"
    expect "dialog shown [0-9]+ Error"
    press_return_in_dialog
    expect "dialog closed Error"
    expect frame
    title_is "cube.off - facetor"
    face_is $white "the old model's face"
    no_event exit
    ;;
color_dialog_titles)
    # Each colour command says what it sets; Escape cancels and the colours stay.
    start_viewer "$work/cube.off"
    for which in Foreground Background; do
        click_button "Change $which Color"
        expect "dialog shown [0-9]+ $which Color"
        xdotool mousemove --window "$(field 3)" 10 10 key Escape
        expect "dialog closed $which Color"
    done
    face_is $white "the face after both dialogs"
    ;;
relative_path_recorded_absolute)
    # Opened by a name relative to the working folder, the file is recorded by where
    # it is, so the recent entry still opens it from anywhere else.
    (cd "$work" && exec "$facetor" cube.off 2>"$work/viewer.err") &
    viewer_pid=$!
    expect "loaded 1 6 8 $work/cube.off"
    expect mapped
    window=$(field 2)
    title_is "cube.off - facetor"
    [ "$(sed -n 3p "$recent")" = "$work/cube.off" ] || fail "recent entry '$(sed -n 3p "$recent")'"
    ;;
corrupt_settings_exits_255)
    printf '1.1_BETA someone\n0\n' >"$ini"
    "$facetor" "$work/cube.off" 2>"$work/viewer.err" &
    viewer_pid=$!
    expect "dialog shown [0-9]+ Error"
    press_return_in_dialog
    expect "dialog closed Error"
    expect_exit 255
    no_event mapped
    [ "$(cat "$ini")" = "$(printf '1.1_BETA someone\n0')" ] || fail "the settings file changed"
    status=0
    env -u DISPLAY "$facetor" "$work/cube.off" 2>"$work/headless.err" || status=$?
    [ "$status" = 255 ] || fail "exit status $status without a display"
    grep -q 'initialization file is corrupt' "$work/headless.err" ||
        fail "no diagnostic without a display"
    ;;
oversized_window)
    # A window bigger than the screen, as a settings file may ask, is kept to the screen.
    settings_with 0 1 "0 0 1000000000 1000000000 1" >"$ini"
    start_viewer "$work/cube.off"
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
    width=${geometry%x*}
    height=${geometry#*x}
    [ "$width" -le 1280 ] && [ "$height" -le 1024 ] || fail "the window is $geometry"
    [ "$width" -ge 400 ] && [ "$height" -ge 400 ] || fail "the window is $geometry"
    no_event exit
    ;;
shaded_button_lights_model)
    # A square turned 60 degrees away from the eye: flat white when solid, lit at
    # cos 60 (ambient 0.2 and half of the 0.8 diffuse) when shaded.
    printf 'OFF\n4 1 0\n-0.5 -1 -0.866\n0.5 -1 0.866\n0.5 1 0.866\n-0.5 1 -0.866\n4 0 1 2 3\n' \
        >"$work/turned.off"
    settings_with 0 0 >"$ini"
    start_viewer "$work/turned.off"
    middle_x=$((area_x + area_w / 2 + 10))
    middle_y=$((area_y + area_h / 2 + 10))
    [ "$(pixel $middle_x $middle_y)" = $white ] || fail "the solid square is $(pixel $middle_x $middle_y)"
    click_button "Shaded Display"
    expect frame
    got=$(pixel $middle_x $middle_y)
    IFS=, read -r red green blue_part <<<"$got"
    [ "$red" = "$green" ] && [ "$green" = "$blue_part" ] && [ "$red" -ge 150 ] && [ "$red" -le 156 ] ||
        fail "the shaded square is $got, not the grey of a light at 60 degrees"
    click_button "Solid Display"
    expect frame
    [ "$(pixel $middle_x $middle_y)" = $white ] || fail "the square is not white again"
    ;;
frame_and_reset_keys)
    # Two squares, at x 0 to 1 and 10 to 11, and 200 unused vertices in the first:
    # the load's view centres on the mass, in the first square; F centres on the box,
    # the empty middle between them; R goes back.
    {
        printf 'OFF\n208 2 0\n0 -0.5 0\n1 -0.5 0\n1 0.5 0\n0 0.5 0\n'
        printf '10 -0.5 0\n11 -0.5 0\n11 0.5 0\n10 0.5 0\n'
        for _ in $(seq 200); do printf '0.5 0 0\n'; done
        printf '4 0 1 2 3\n4 4 5 6 7\n'
    } >"$work/apart.off"
    settings_with 0 0 >"$ini"
    start_viewer "$work/apart.off"
    middle_x=$((area_x + area_w / 2))
    middle_y=$((area_y + area_h / 2))
    [ "$(pixel $middle_x $middle_y)" = $white ] || fail "the middle is not the first square"
    xdotool mousemove --window "$window" $middle_x $middle_y key f
    expect "command [0-9]+ Frame Model"
    expect frame
    [ "$(pixel $middle_x $middle_y)" = $blue ] || fail "the middle is not between the squares"
    xdotool key r
    expect "command [0-9]+ Reset View"
    expect frame
    [ "$(pixel $middle_x $middle_y)" = $white ] || fail "the middle is not the first square again"
    ;;
close_clears_status)
    # Ctrl+W closes: over the empty view the status bar names no format and no counts.
    start_viewer "$work/cube.off"
    grep -q '^status 1 Polygons: 6  Vertices: 8$' "$FACETOR_TEST_EVENTS" ||
        fail "the counts were never shown"
    xdotool mousemove --window "$window" $face_x $face_y key ctrl+w
    expect "command [0-9]+ &Close"
    expect "status 0"
    status_is 0 ""
    expect "status 1"
    status_is 1 "Polygons: 0 Vertices: 0"
    expect frame
    face_is $blue "the empty view"
    ;;
wheel_and_ctrl_keys)
    # One notch away from the user zooms in (the cube's middle row holds more white), one
    # towards the user zooms back to where it was; Ctrl+O asks for a file, Ctrl+Q quits.
    start_viewer "$work/cube.off"
    middle_y=$((area_y + area_h / 2))
    before=$(row_mean $middle_y)
    xdotool mousemove --window "$window" $((area_x + area_w / 2)) $middle_y click 4
    expect "wheel -1"
    expect frame
    nearer=$(row_mean $middle_y)
    awk -v a="$nearer" -v b="$before" 'BEGIN { exit !(a > b + 0.02) }' ||
        fail "the row's brightness went from $before to $nearer, not up"
    xdotool click 5
    expect "wheel 1"
    expect frame
    back=$(row_mean $middle_y)
    [ "$back" = "$before" ] || fail "the row's brightness is $back after zooming back, not $before"
    xdotool key ctrl+o
    expect "command [0-9]+ &Open\.\.\."
    expect "dialog asked Open"
    # The chooser is found by its title: it may be the desktop's, not the program's.
    end=$((SECONDS + limit))
    until chooser=$(xdotool search --name '^Open$' 2>/dev/null | head -n1) && [ -n "$chooser" ]; do
        [ $SECONDS -lt $end ] || fail "no Open dialog on the screen"
        sleep 0.02
    done
    xdotool mousemove --window "$chooser" 10 10 key Escape
    expect "dialog closed Open"
    no_event "loaded 1 [0-9]+ [0-9]+ [^c]"
    xdotool mousemove --window "$window" $face_x $face_y key ctrl+q
    expect "command [0-9]+ &Quit"
    expect_exit 0
    ;;
rested_release_does_not_spin)
    # With Inertial Rotation on: a drag whose pointer rests before the release stops
    # there; a release made while moving spins the model; a click stops the spin.
    start_viewer "$work/cube.off"
    click_button "Toggle Inertial Rotation"
    expect frame
    x0=$((area_x + area_w / 2))
    y0=$((area_y + area_h / 2))
    xdotool mousemove --window "$window" $x0 $y0 mousedown 1
    expect frame
    xdotool mousemove --window "$window" $((x0 + 40)) $y0
    expect frame
    # The frame of the rest comes 150 ms after the last movement, longer than a spin waits.
    expect "delayed frame"
    expect frame
    xdotool mouseup 1
    expect "released still"
    xdotool mousedown 1
    expect frame
    xdotool mousemove --window "$window" $((x0 + 80)) $y0 mouseup 1
    expect "released spinning"
    expect frame
    expect frame
    xdotool click 1
    expect "released still"
    no_event exit
    ;;
held_drag_draws_model)
    # A model big enough to get a proxy (a software frame of it takes well over the 30 ms
    # that call for one): while it is dragged the proxy is drawn; held still with the
    # button down, the model itself comes back without another event.
    awk 'BEGIN {
        n = 480
        printf "OFF\n%d %d 0\n", (n + 1) * (n + 1), n * n
        for (y = 0; y <= n; y++) for (x = 0; x <= n; x++) printf "%d %d %.3f\n", x, y, sin(x * 0.3) * 4
        for (y = 0; y < n; y++) for (x = 0; x < n; x++) {
            a = y * (n + 1) + x
            printf "4 %d %d %d %d\n", a, a + 1, a + n + 2, a + n + 1
        }
    }' >"$work/grid.off"
    start_viewer "$work/grid.off"
    grep -q "^loaded 1 230400 231361 $work/grid.off\$" "$FACETOR_TEST_EVENTS" || fail "no grid loaded"
    x0=$((area_x + area_w / 2))
    y0=$((area_y + area_h / 2))
    xdotool mousemove --window "$window" $x0 $y0 mousedown 1
    expect "drawn"
    # The proxy is built on a worker after the first full frame: the drag goes on, a
    # pixel a movement, until a frame draws it.
    step=0
    while [ "$(field 2)" != proxy ]; do
        step=$((step + 1))
        [ $step -le 400 ] || fail "no proxy frame in 400 movements"
        xdotool mousemove --window "$window" $((x0 + step % 100)) $((y0 + step / 100))
        expect "drawn"
    done
    expect "delayed frame"
    expect "drawn model"
    expect frame
    xdotool mouseup 1
    expect "released still"
    no_event exit
    ;;
pick_shows_vertex)
    # Ctrl+click 3 pixels inside the cube's front corner (1, 1, 1) picks that vertex: the
    # front face lies 2 units from the eye, the view's vertical field is 70 degrees.
    start_viewer "$work/cube.off"
    read -r corner_x corner_y < <(front_corner 1 1)
    xdotool mousemove --window "$window" $((corner_x - 3)) $((corner_y + 3)) keydown ctrl click 1 keyup ctrl
    expect "status 0"
    status_is 0 "Mesh 0 vertex 6: 1 1 1"
    expect "picked"
    [ "$(rest 2)" = "Mesh 0 vertex 6: 1 1 1" ] || fail "the pick shows '$(rest 2)'"
    ;;
measure_shows_distance)
    # With Options > Measure on, a click on the front corner (1, 1, 1) and one on (-1, 1, 1)
    # show their distance; the frame after the second pick draws the line.
    start_viewer "$work/cube.off"
    xdotool mousemove --window "$window" $face_x $face_y key alt+o
    expect "menu opened"
    xdotool key m
    expect "command [0-9]+ &Measure"
    read -r right_x right_y < <(front_corner 1 1)
    xdotool mousemove --window "$window" $((right_x - 3)) $((right_y + 3)) click 1
    expect "picked Mesh 0 vertex 6: 1 1 1"
    read -r left_x left_y < <(front_corner -1 1)
    xdotool mousemove --window "$window" $((left_x + 3)) $((left_y + 3)) click 1
    expect "picked"
    [ "$(rest 2)" = "Distance 2  Δx -2  Δy 0  Δz 0" ] || fail "the measure shows '$(rest 2)'"
    expect frame
    ;;
double_click_sets_pivot)
    # A double click on the front corner (1, 1, 1) brings it to the middle of the view, so
    # just up and right of the middle the background shows where the face was; Reset View
    # (R) puts the centre back.
    start_viewer "$work/cube.off"
    mid_x=$((area_x + area_w / 2 + 6))
    mid_y=$((area_y + area_h / 2 - 6))
    [ "$(pixel $mid_x $mid_y)" = $white ] || fail "the face is not in the middle at first"
    read -r corner_x corner_y < <(front_corner 1 1)
    xdotool mousemove --window "$window" $((corner_x - 3)) $((corner_y + 3)) click --repeat 2 --delay 60 1
    expect "pivot"
    [ "$(rest 2)" = "1 1 1" ] || fail "the pivot is '$(rest 2)'"
    expect frame
    [ "$(pixel $mid_x $mid_y)" = $blue ] || fail "the corner did not come to the middle"
    xdotool key r
    expect "command [0-9]+ Reset View"
    expect frame
    [ "$(pixel $mid_x $mid_y)" = $white ] || fail "Reset View did not put the centre back"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "ok ($case_name)"
