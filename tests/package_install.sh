#!/usr/bin/env bash
# Makes the Debian package from a build tree, installs it with dpkg, checks what it put
# on the machine (programs, desktop entry, file types) and removes it again, leaving
# the machine as it was. Needs root. Exits 77 (skipped) when a facetor package is
# already installed, so that someone's own install is never touched.
# Arguments: BUILD_DIR PROGRAM...  (the programs this build makes)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
programs=("$@")
here=$(cd "$(dirname "$0")" && pwd)

# One install at a time on this machine, whichever build tree runs the test.
exec 9>/var/lock/facetor-package-test.lock
flock -w 600 9

installed() { dpkg-query -W -f='${Status}' facetor 2>/dev/null | grep -q "install ok installed"; }
if installed; then
    echo "a facetor package is already installed; leaving it alone"
    exit 77
fi

tmp=$(mktemp -d)
cleanup() {
    if dpkg-query -W facetor >/dev/null 2>&1; then
        dpkg -r facetor >/dev/null 2>&1 || true
        update-mime-database /usr/share/mime || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || {
    cat "$tmp/cpack.log" >&2
    exit 1
}
deb=$(ls "$tmp"/out/facetor_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "built $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"

dpkg -i "$deb"
installed || fail "dpkg -i left the package not installed"

expected=(
    /usr/share/applications/facetor.desktop
    /usr/share/mime/packages/facetor.xml
    /usr/share/thumbnailers/facetor.thumbnailer
    /usr/share/icons/hicolor/16x16/apps/facetor.png
    /usr/share/icons/hicolor/32x32/apps/facetor.png
    /usr/share/icons/hicolor/48x48/apps/facetor.png
    /usr/share/icons/hicolor/128x128/apps/facetor.png
    /usr/share/icons/hicolor/scalable/apps/facetor.svg
    /usr/share/man/man1/facetor.1.gz
    /usr/share/man/man1/facetor-convert.1.gz
    /usr/share/man/man1/facetor-snap.1.gz
    /usr/share/facetor/slurm/snap-array.sbatch
)
for p in "${programs[@]}"; do
    expected+=("/usr/bin/$p")
done
for f in "${expected[@]}"; do
    [ -e "$f" ] || fail "$f is not installed"
done

# Every installed program runs with what the package's dependencies bring.
for p in "${programs[@]}"; do
    got=$(env -u DISPLAY "/usr/bin/$p" --version </dev/null 2>&1) || fail "$p --version fails"
    [ "$got" = "$p $version" ] || fail "$p --version prints '$got', expected '$p $version'"
done
if [ -x /usr/bin/facetor-snap ]; then
    bash "$here/thumbnail.sh" /usr/share/thumbnailers/facetor.thumbnailer /usr/bin ||
        fail "the installed thumbnailer does not make a correct thumbnail"
fi

desktop-file-validate /usr/share/applications/facetor.desktop || fail "installed desktop entry does not validate"

# File types as a desktop session sees them, with no per-user definitions in the way.
update-mime-database /usr/share/mime
mkdir -p "$tmp/home"
printf 'IDP2\x08\0\0\0' >"$tmp/some.md2"
filetype() { HOME=$tmp/home XDG_DATA_HOME=$tmp/home xdg-mime query filetype "$1"; }
got=$(filetype "$tmp/some.md2")
[ "$got" = application/x-md2 ] || fail "xdg-mime gives '$got' for some.md2, expected application/x-md2"

dpkg -r facetor
if dpkg-query -W -f='${Status}' facetor 2>/dev/null | grep -q "ok installed"; then
    fail "dpkg -r left the package installed"
fi
for f in "${expected[@]}"; do
    [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done
update-mime-database /usr/share/mime
got=$(filetype "$tmp/some.md2")
[ "$got" != application/x-md2 ] || fail "the MD2 type is still known after dpkg -r"

exit $status
