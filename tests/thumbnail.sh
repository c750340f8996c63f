#!/usr/bin/env bash
# Makes a thumbnail the way a file manager does: the thumbnailer entry's own Exec line
# with %s, %i and %o filled in, run through PATH. The result must be a PNG of size x
# size with the same pixels as the BMP facetor-snap draws of the same model, shaded and
# framed as the entry asks, also inside a bwrap sandbox with no display and nothing
# writable but the output's folder. A file over the entry's size cap, a draw past its
# time cap and one past its memory cap end with a non-zero status and no picture.
# Arguments: THUMBNAILER_ENTRY DIRECTORY_OF_FACETOR_SNAP
set -euo pipefail
entry=$1
export PATH="$2:$PATH"
export LIBGL_ALWAYS_SOFTWARE=1
unset DISPLAY

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || { echo "FAIL: no Exec line in $entry" >&2; exit 1; }

# A right triangle, lopsided both ways so that a flipped picture shows, in a folder and
# under a name with blanks as file managers meet them.
mkdir "$tmp/my models"
model="$tmp/my models/a triangle.off"
cat >"$model" <<'END'
OFF
3 1 0
0 0 0
2 0 0
0 1 0.5
3 0 1 2
END

# Sets args to the words of Exec line $1, each one argument, with the field codes
# replaced by size $2, input $3 and output $4.
entry_args() {
    args=()
    local words w
    read -r -a words <<<"$1"
    for w in "${words[@]}"; do
        w=${w//%s/$2}
        w=${w//%i/$3}
        w=${w//%o/$4}
        args+=("$w")
    done
}

for size in 128 256; do
    out="$tmp/thumb $size.png"
    entry_args "$exec_line" "$size" "$model" "$out"
    "${args[@]}" || fail "the Exec line exits $? at size $size"
    [ -f "$out" ] || { fail "no thumbnail at size $size"; continue; }
    [ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "the thumbnail at size $size does not start with the PNG signature"
    got=$(identify -format '%m %w %h' "$out") || fail "identify cannot read the thumbnail"
    [ "$got" = "PNG $size $size" ] || fail "the thumbnail at size $size is '$got'"

    facetor-snap --size "${size}x$size" --mode shaded --frame "$model" "$tmp/same.bmp"
    differing=$(compare -metric AE "$out" "$tmp/same.bmp" null: 2>&1) || true
    [ "$differing" = 0 ] || fail "the PNG at size $size differs from the BMP in $differing pixels"
    colours=$(identify -format '%k' "$out")
    [ "$colours" -ge 2 ] || fail "the thumbnail at size $size is one flat colour"
done

# As file managers run thumbnailers: no display, no network, the whole file system
# read-only but for the output's folder.
if command -v bwrap >/dev/null 2>&1; then
    mkdir "$tmp/sandbox out"
    out="$tmp/sandbox out/thumb.png"
    entry_args "$exec_line" 128 "$model" "$out"
    env -u DISPLAY -u WAYLAND_DISPLAY bwrap --ro-bind / / --dev /dev --proc /proc \
        --bind "$tmp/sandbox out" "$tmp/sandbox out" --unshare-all --new-session \
        --die-with-parent "${args[@]}" || fail "the Exec line exits $? in the sandbox"
    cmp -s "$out" "$tmp/thumb 128.png" || fail "the sandbox's thumbnail differs from the one outside"
else
    fail "bwrap is not installed (scripts/setup installs bubblewrap)"
fi

# The caps. Each one ends the draw with a non-zero status and leaves no picture.
for cap in --timeout --max-memory --max-size; do
    grep -Eq -- "$cap [0-9]+ " <<<"$exec_line" || fail "the Exec line sets no $cap"
done
max_size=$(sed -n 's/.*--max-size \([0-9]*\) .*/\1/p' <<<"$exec_line")
cp "$model" "$tmp/hang.off"
cp "$model" "$tmp/alloc.off"
# A file one megabyte over the size cap, sparse, so that it takes no room.
truncate -s "$((${max_size:-0} + 1))M" "$tmp/huge.stl"
cases=("huge.stl|$exec_line")
# The time cap made short, so that the hang is cut soon.
cases+=("hang.off|$(sed 's/--timeout [0-9.]*/--timeout 1/' <<<"$exec_line")")
# The address sanitizer's shadow leaves no room for an address limit: its builds are
# not capped, and an endless allocation there would take the machine.
if ! grep -qa AddressSanitizer "$(command -v facetor-snap)"; then
    cases+=("alloc.off|$exec_line")
fi
for c in "${cases[@]}"; do
    name=${c%%|*}
    out="$tmp/capped.png"
    rm -f "$out"
    entry_args "${c#*|}" 128 "$tmp/$name" "$out"
    code=0
    FACETOR_TEST_WORKER_FAULT=hang:hang.off,alloc:alloc.off timeout 60 "${args[@]}" 2>/dev/null ||
        code=$?
    [ "$code" != 0 ] || fail "$name past a cap exits 0"
    [ "$code" != 124 ] || fail "$name past a cap is not cut short"
    [ ! -e "$out" ] || fail "$name past a cap leaves a picture"
done
leftover=$(find "$tmp" -maxdepth 1 -name '*.png*' ! -name 'thumb *.png' ! -name 'same.bmp')
[ -z "$leftover" ] || fail "the capped runs left $leftover"

exit $status
