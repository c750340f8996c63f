#!/usr/bin/env bash
# Checks the desktop integration files and the manual pages from the source tree: the
# desktop entry validates and lists the same types as the thumbnailer entry, every type
# is known once facetor's MIME file joins the system's database (an older name as an
# alias), a file of each format
# is recognised by its name and a binary one by its content alone, and each program's
# --version and --help agree with its manual page.
# Arguments: SOURCE_DIR VERSION [NAME=EXECUTABLE ...]
set -euo pipefail
src=$1
version=$2
shift 2

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

field() { sed -n "s/^$2=//p" "$1"; }

# Desktop entry and thumbnailer entry.
desktop-file-validate "$src/data/facetor.desktop" || fail "facetor.desktop does not validate"
types=$(field "$src/data/facetor.desktop" MimeType)
[ -n "$types" ] || fail "facetor.desktop lists no types"
[ "$(field "$src/data/facetor.thumbnailer" MimeType)" = "$types" ] ||
    fail "facetor.thumbnailer lists other types than facetor.desktop"
[ "$(field "$src/data/facetor.thumbnailer" TryExec)" = facetor-snap ] ||
    fail "facetor.thumbnailer does not try facetor-snap"

# A private MIME database: the system's definitions plus ours.
share=$tmp/share
mkdir -p "$share/mime/packages" "$tmp/home"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/"
cp "$src/data/facetor-mime.xml" "$share/mime/packages/facetor.xml"
XDG_DATA_DIRS=$share update-mime-database "$share/mime" || fail "update-mime-database refuses facetor-mime.xml"
IFS=';' read -r -a type_list <<<"$types"
for t in "${type_list[@]}"; do
    grep -qx "$t" "$share/mime/types" || grep -q "^$t " "$share/mime/aliases" ||
        fail "type $t is not in the database"
done

# name, content (printf format), expected type. The files without an extension are
# recognised by their first bytes alone; a COBOL source keeps its own type.
cases=(
    "cube.off|OFF\n4 1 0\n|model/x-off"
    "CUBE.OFF|OFF\n4 1 0\n|model/x-off"
    "cube.obj|v 0 0 0\nf 1 1 1\n|model/obj"
    "cube.vtk|# vtk DataFile Version 2.0\ncube\nASCII\n|model/x-vtk"
    "cube.dxf|0\nSECTION\n2\nENTITIES\n|image/vnd.dxf"
    "cube.3ds|MM\x10\0\0\0\x02\0\x0a\0|image/x-3ds"
    "cube.cob|Caligari V00.01ALH             \n|model/x-cob"
    "cube.lwo|FORM\0\0\0\x04LWOB|image/x-lwo"
    "cube.x|xof 0302txt 0032\n|model/x-directx"
    "cube.mdl|IDPO\x06\0\0\0|application/x-mdl"
    "cube.md2|IDP2\x08\0\0\0|application/x-md2"
    "Cube.Md2|IDP2\x08\0\0\0|application/x-md2"
    "truespace-model|Caligari V00.01BLH             \n|model/x-cob"
    "lightwave-model|FORM\0\0\0\x04LWOB|image/x-lwo"
    "lightwave-2-model|FORM\0\0\0\x04LWO2|image/x-lwo"
    "directx-model|xof 0302bin 0032|model/x-directx"
    "quake-model|IDPO\x06\0\0\0|application/x-mdl"
    "quake-2-model|IDP2\x08\0\0\0|application/x-md2"
    "vtk-model|# vtk DataFile Version 2.0\n|model/x-vtk"
    "part.stl|solid part\nfacet normal 0 0 1\n|model/stl"
    "PART.STL|solid part\nfacet normal 0 0 1\n|model/stl"
    "scan.ply|ply\nformat ascii 1.0\n|model/x-ply"
    "scan-model|ply\nformat binary_little_endian 1.0\n|model/x-ply"
    "scene.gltf|{\"asset\": {\"version\": \"2.0\"}}\n|model/gltf+json"
    "scene.glb|glTF\x02\0\0\0|model/gltf-binary"
    "gltf-binary-model|glTF\x02\0\0\0|model/gltf-binary"
    "part.3mf|PK\x03\x04\x14\0\0\0|model/3mf"
    "scan.xyz|1 2 3\n|model/x-xyz"
    "SCAN.PTS|1\n1 2 3 0 255 0 0\n|model/x-pts"
    "payroll.cob|       IDENTIFICATION DIVISION.\n       PROGRAM-ID. PAYROLL.\n|text/x-cobol"
)
mkdir "$tmp/files"
for c in "${cases[@]}"; do
    IFS='|' read -r name content expected <<<"$c"
    # shellcheck disable=SC2059
    printf "$content" >"$tmp/files/$name"
    got=$(HOME=$tmp/home XDG_DATA_HOME=$tmp/home XDG_DATA_DIRS=$share \
        gio info -a standard::content-type "$tmp/files/$name" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$expected" ] || fail "$name is $got, expected $expected"
done

# Manual pages against the programs.
for entry in "$@"; do
    name=${entry%%=*}
    exe=${entry#*=}
    page=$src/man/$name.1
    if [ ! -f "$page" ]; then
        fail "$name has no manual page"
        continue
    fi
    warnings=$(groff -man -ww -z "$page" 2>&1) || true
    [ -z "$warnings" ] || fail "$name.1: $warnings"
    page_version=$(sed -n 's/^\.TH [^ ]* 1 "[^"]*" "facetor \([^"]*\)".*/\1/p' "$page")
    [ "$page_version" = "$version" ] || fail "$name.1 is for version '$page_version', not $version"
    got=$("$exe" --version </dev/null 2>&1) || fail "$name --version fails"
    [ "$got" = "$name $version" ] || fail "$name --version prints '$got'"
    help_options=$("$exe" --help </dev/null 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u) ||
        fail "$name --help fails"
    page_options=$(grep -o '\\-\\-[a-z][a-z-]*' "$page" | sed 's/\\-/-/g' | sort -u)
    if [ "$help_options" != "$page_options" ]; then
        fail "$name: --help and $name.1 name different options:
$(diff <(echo "$help_options") <(echo "$page_options") || true)"
    fi
done

exit $status
