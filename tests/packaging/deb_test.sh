#!/usr/bin/env bash
# Makes the .deb from the build the way a packager does (cpack -G DEB) into a scratch folder and
# checks its control fields and its contents. Exits 77 (skipped) without Debian's packaging tools.
# Usage: deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (package dpkg-dev)"; exit 77; }
done

out=$(mktemp -d /tmp/nolvar-deb.XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
debs=("$out"/nolvar_*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no nolvar_*.deb"; cat "$out/cpack.log"; exit 1; }
deb=${debs[0]}

failed=0
fail() {
  echo "$*"
  failed=1
}

[ "$(dpkg-deb -f "$deb" Package)" = nolvar ] || fail "Package is not nolvar"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries come from dpkg-shlibdeps, the plugins and fonts from the package's own list.
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins \
  "fonts-wine | fonts-liberation2"; do
  grep -qF -- "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

# A description given to CMake as several strings comes out joined with semicolons.
description=$(dpkg-deb -f "$deb" Description)
[[ $description != *";"[A-Za-z]* && $(wc -l <<<"$description") -gt 1 ]] ||
  fail "Description is garbled or has no long text: $description"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/nolvar ./usr/bin/nolvar-watch ./usr/share/man/man1/nolvar.1 \
  ./usr/share/man/man1/nolvar-watch.1 ./usr/share/applications/nolvar.desktop \
  ./usr/share/icons/hicolor/48x48/apps/nolvar.png \
  ./usr/share/icons/hicolor/scalable/apps/nolvar.svg \
  ./usr/share/doc/nolvar/examples/nolvar-watch.service; do
  grep -qx -- "$file" <<<"$contents" || fail "the package lacks $file"
done

exit "$failed"
