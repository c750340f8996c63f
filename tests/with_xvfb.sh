#!/usr/bin/env bash
# Runs a command on a private X server: starts Xvfb, which picks a free display itself
# and says which on a pipe (-displayfd), runs the command with DISPLAY set to it, then
# ends the server and waits for it. No display number is guessed.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]; exits with the command's status.
set -euo pipefail

dir=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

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

status=0
DISPLAY=":$display" "$@" || status=$?
exit $status
