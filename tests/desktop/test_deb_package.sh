#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds,
# what it depends on, and that the program in it runs.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" > "$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/out/quillmere_*.deb)
[ -f "${debs[0]}" ] || fail "no quillmere_*.deb in $(ls "$tmp/out")"
deb="${debs[0]}"

[ "$(dpkg-deb -f "$deb" Package)" = quillmere ] || fail "package name"
version="$(dpkg-deb -f "$deb" Version)"
[ -n "$version" ] || fail "no version"

contents="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
for file in ./usr/bin/quillmere \
            ./usr/lib/quillmere/quillmere-late.so \
            ./usr/share/applications/org.quillmere.Quillmere.desktop \
            ./usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg; do
    grep -qxF "$file" <<<"$contents" || fail "$file missing; the package holds: $contents"
done
# Nothing of the tests, benchmarks or build tree.
if grep -vE '^\./(usr/?|usr/(bin|share)(/.*)?|usr/lib/?|usr/lib/quillmere(/quillmere-late\.so|/)?)?$' <<<"$contents"; then
    fail "unexpected files above"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# Unpacked into a temporary root, the program answers without a display.
dpkg-deb -x "$deb" "$tmp/root"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/root/usr/bin/quillmere" --version)"
[ "$out" = "Quillmere $version" ] || fail "--version printed '$out', package version $version"
desktop-file-validate "$tmp/root/usr/share/applications/org.quillmere.Quillmere.desktop"

echo "package $(basename "$deb") ok: Depends: $depends"
