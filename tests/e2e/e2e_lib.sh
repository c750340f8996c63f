# Helpers shared by the end-to-end scripts, sourced by each after it has set case_name
# and facetor: the case's folder and its cleanup, the viewer's event file, starting the
# viewer, waiting for the events an input must cause, and a key sent to the drawing area.
#
# The viewer runs with FACETOR_TEST_EVENTS naming a file in the case's folder, where it
# writes one line per thing it did (src/platform/test_events.h has the full list). A
# case sends one input, waits for the event it must cause (expect) and only then looks.
# No input is sent twice and nothing sleeps a fixed time.
#
# A script may define keep_case, which the cleanup calls before the folder goes, to keep
# a copy of what a person should read, and may set fail_events to the number of last
# events a failure shows.

work=$(mktemp -d)
viewer_pid=
cleanup() {
    if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; fi
    if declare -F keep_case >/dev/null; then keep_case; fi
    rm -rf "$work"
}
trap cleanup EXIT

limit=120 # seconds any one event may take (loaded machines, sanitizer builds)

export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
export LIBGL_ALWAYS_SOFTWARE=1
export FACETOR_TEST_EVENTS=$work/events
mkdir -p "$HOME" "$XDG_CONFIG_HOME/facetor"
: >"$FACETOR_TEST_EVENTS"

fail_events=20 # last events a failure shows

fail() {
    echo "FAIL ($case_name): $*" >&2
    echo "last events:" >&2
    tail -n "$fail_events" "$FACETOR_TEST_EVENTS" | sed 's/^/  /' >&2
    if [ -s "$work/viewer.err" ]; then sed 's/^/viewer: /' "$work/viewer.err" >&2; fi
    exit 1
}

seen=0 # lines of the event file that expect has passed
event=
event_line=

# next_event REGEX: true, with the line in $event and its number in $event_line, when a
# whole line after the ones passed matches ^REGEX( |$); the lines up to it are then
# passed. A line still being written has no line end yet, and read leaves it for the
# next look.
next_event() {
    local line n=0 pattern="^($1)( |\$)"
    while IFS= read -r line; do
        n=$((n + 1))
        if [[ $line =~ $pattern ]]; then
            seen=$((seen + n))
            event=$line
            event_line=$seen
            return 0
        fi
    done < <(tail -n +$((seen + 1)) "$FACETOR_TEST_EVENTS")
    return 1
}

viewer_alive() { [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; }

# expect REGEX: waits for the next event matching REGEX (see next_event). expect takes
# the first event after the one the last expect took, so "expect command; expect frame"
# is a frame drawn after the command. A wait that passes its limit, or a viewer that ends
# while one is waited for, fails the case with the last events seen.
expect() {
    local end=$((SECONDS + limit))
    until next_event "$1"; do
        if [ -n "$viewer_pid" ] && ! viewer_alive && ! next_event "$1"; then
            fail "the viewer ended before '$1'"
        fi
        [ $SECONDS -lt $end ] || fail "no '$1' within $limit s"
        sleep 0.02
    done
}

# field N: the Nth blank-separated field of the last event (1 is its name).
field() { echo "$event" | cut -d' ' -f"$1"; }
# rest N: the event from field N to the line end (a path, a caption).
rest() { echo "$event" | cut -d' ' -f"$1"-; }

# launch_viewer ARGS...: starts the viewer on ARGS, its errors in the case's folder, and
# waits until its window is mapped; sets viewer_pid, window and the drawing area
# (area_x, area_y, area_w, area_h). What counts as started (a first frame, a watched
# file) each script waits for after it.
launch_viewer() {
    "$facetor" "$@" 2>"$work/viewer.err" &
    viewer_pid=$!
    expect mapped
    window=$(field 2)
    read -r _ area_x area_y area_w area_h < <(grep -m1 '^area ' "$FACETOR_TEST_EVENTS")
}

key() { # key KEYSYM: one key over the middle of the drawing area
    xdotool mousemove --window "$window" $((area_x + area_w / 2)) $((area_y + area_h / 2)) key "$1"
}
