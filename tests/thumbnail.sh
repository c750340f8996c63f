#!/usr/bin/env bash
# Makes a thumbnail the way a file manager does: the thumbnailer entry's own Exec line
# with %s, %i and %o filled in, run through PATH. The result must be a PNG of size x
# size with the same pixels as the BMP facetor-snap draws of the same model, shaded and
# framed as the entry asks.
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

for size in 128 256; do
    out="$tmp/thumb $size.png"
    # Each word of the Exec line is one argument, its field codes replaced.
    args=()
    read -r -a words <<<"$exec_line"
    for w in "${words[@]}"; do
        w=${w//%s/$size}
        w=${w//%i/$model}
        w=${w//%o/$out}
        args+=("$w")
    done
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

exit $status
