#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that every file a desktop and a server
# need is there, that the icons have their sizes, and that the version is the build's.
# Usage: install_tree_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

prefix=$(mktemp -d /tmp/nolvar-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() {
  echo "$*"
  failed=1
}

icon_sizes=(16 22 24 32 48 64 128 256)
expected=(
  bin/nolvar
  bin/nolvar-watch
  share/man/man1/nolvar.1
  share/man/man1/nolvar-watch.1
  share/doc/nolvar/examples/nolvar-watch.service
  share/applications/nolvar.desktop
  share/icons/hicolor/scalable/apps/nolvar.svg
)
for size in "${icon_sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/nolvar.png")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for program in nolvar nolvar-watch; do
  [ -x "$prefix/bin/$program" ] || fail "not executable: bin/$program"
done

# A PNG's width and height are the two big-endian words at byte 16 of its header.
for size in "${icon_sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/nolvar.png"
  [ -f "$png" ] || continue
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w x $h" = "$size x $size" ] || fail "${size}x${size} icon is $w x $h"
done

for page in nolvar nolvar-watch; do
  file="$prefix/share/man/man1/$page.1"
  [ -f "$file" ] || continue
  head -n1 "$file" | grep -qF "\"Nolvar $version\"" || fail "$page.1 does not carry $version"
  # groff's warnings catch a broken request or macro before a reader does.
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z -Tutf8 "$file" 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  fi
done

answer=$("$prefix/bin/nolvar-watch" --version)
[ "$answer" = "Nolvar $version" ] || fail "installed nolvar-watch --version says '$answer'"
grep -qx "Name=Nolvar ${version%%[a-z]*}" "$prefix/share/applications/nolvar.desktop" ||
  fail "the desktop entry's name is not the application title"

exit "$failed"
