#!/usr/bin/env bash
# Runs a command on a private X server: starts Xvfb, which picks a free display itself
# and says which on a pipe (-displayfd), runs the command with DISPLAY set to it, then
# ends the server and waits for it. No display number is guessed.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]; exits with the command's status. Ended by
# a signal (a test's timeout), it ends the command and the server too.
set -euo pipefail

dir=$(mktemp -d)
xvfb_pid=
command_pid=
cleanup() {
    if [ -n "$command_pid" ]; then kill "$command_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

mkfifo "$dir/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -br -nolisten tcp \
    3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
# The server writes its number once it takes connections; it ends early only on a fault.
display=
read -r -t 120 display <"$dir/display" || true
if [ -z "$display" ]; then
    echo "with_xvfb: Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi

# Run in the background so that a signal is taken at once, not when the command ends.
DISPLAY=":$display" "$@" <&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit $status
