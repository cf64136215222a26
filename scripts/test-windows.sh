#!/usr/bin/env bash
# The Windows step: cross-builds the Windows programs with MinGW-w64, runs the tests that need
# no window under wine64 (one Wine prefix for the whole run, in a temporary folder), the window
# program's smoke run on a virtual screen, and makes the .zip. Skipped cases name their reason;
# Wine's own gaps are among them.
#   NOLVAR_WINDOWS_QUICK=1 scripts/test-windows.sh  an unoptimized build, as CI makes it
#   NOLVAR_WINDOWS_TIDY=1 scripts/test-windows.sh   also runs clang-tidy over the Windows-only
#                                                   files (about a minute more on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows

jobs=$(nproc)
build=${NOLVAR_WINDOWS_BUILD:-build-windows}
wine_dir=/usr/lib/wine

step() { echo "== $* ($(date +%T))"; }

# NOLVAR_WINDOWS_QUICK=1 (CI) builds without optimization or debug information, in half the
# time: enough to compile and test everything; a release takes the default.
build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${NOLVAR_WINDOWS_QUICK:-}" = 1 ]; then
  build_type=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0)
fi

step "cross-build in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  "${build_type[@]}" -DBUILD_TESTING=ON -DNOLVAR_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

if [ "${NOLVAR_WINDOWS_TIDY:-}" = 1 ]; then
  step "clang-tidy of the Windows-only files"
  # clang reads the cross build's commands; the C++ library's headers are the cross compiler's.
  cxx_include=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=include/c++/vector)")
  mapfile -t windows_files < <(git ls-files '*_windows.cpp' '*_windows_test.cpp' 'toolkit/src/win32/*.cpp')
  clang-tidy -p "$build" --quiet --header-filter="^$PWD/(base|check|cli|rtl|tests|toolkit|watcher)/" \
    --extra-arg=-Wno-sign-conversion --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"$cxx_include" --extra-arg=-isystem"$cxx_include/x86_64-w64-mingw32" \
    "${windows_files[@]}"
fi

step "wine prefix"
WINEPREFIX=$(mktemp -d /tmp/nolvar-wine-XXXXXX)
export WINEPREFIX WINEDEBUG=-all
trap '"$wine_dir/wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# One server for the whole run instead of one started and stopped with each test program;
# started first, as wineboot would otherwise start a short-lived one of its own.
"$wine_dir/wineserver" -p
"$wine_dir/wine64" wineboot -i >/dev/null 2>&1

step "tests under $("$wine_dir/wine64" --version)"
results="$build/test-results"
rm -rf "$results"
# Wine sees the build machine's root as drive Z:.
export GTEST_OUTPUT="xml:Z:$PWD/$results/"
# The tests that need a screen run with the smoke run, on its screen.
ctest --test-dir "$build" -j"$jobs" --timeout 600 --output-on-failure --no-tests=error -LE display
# What was skipped, and why: the reasons name Wine's gaps.
awk '/<testcase /   { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                      match($0, /classname="[^"]*"/); suite = substr($0, RSTART + 11, RLENGTH - 12) }
     /<skipped message=/ { match($0, /message="[^"]*"/)
                           print "skipped " suite "." name ": " substr($0, RSTART + 9, RLENGTH - 10) }' \
  "$results"/*.xml | sed -e 's/: [^ ]*:[0-9]*&#x0A;/: /' -e "s/&apos;/'/g" -e 's/&quot;/"/g'

step "window smoke run"
# The tests' server has no display; the smoke run's programs must start a new one on its own.
"$wine_dir/wineserver" -k 2>/dev/null || true
"$wine_dir/wineserver" -w 2>/dev/null || true
NOLVAR_WINDOWS_BUILD="$build" scripts/smoke-windows-window.sh

step "package"
(cd "$build" && cpack -G ZIP >/dev/null && ls -1 ./*.zip)
step "done"
