#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Nolvar need; with
# --windows, also those of the Windows step (scripts/test-windows.sh) and only those.
# Packages already present are skipped, so a second run costs only a dpkg query.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins
  libgtest-dev libgmock-dev
  fonts-wine fonts-liberation2
  xvfb xauth jwm x11-utils xdotool imagemagick
  # the icon's PNG sizes, the desktop entry check, the .deb's library dependencies and the
  # hardening flags, the man page check, the format check, the tidy check and the second
  # compiler
  librsvg2-bin desktop-file-utils dpkg-dev groff-base clang-format clang-tidy clang
  # real programs that put files into a watched folder, for the arrival tests; a JSON reader
  # that reads the console program's lines as scripts do
  rsync zip unzip jq
  # a FUSE mount made by the tests and the blind-scan benchmark, to write behind
  bindfs
)
if [ "${1:-}" = "--windows" ]; then
  # The cross compiler (the posix thread model has std::thread), the sources of the test
  # framework to build with it, Wine to run the tests, and a virtual screen with a window
  # lister and a window manager for the window program's smoke run.
  packages=(g++-mingw-w64-x86-64-posix googletest wine64 cmake make xvfb x11-utils jwm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
