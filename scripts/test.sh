#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ files, then builds and runs every test
# three times: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a
# ThreadSanitizer build of the tests that need no window (Qt itself is not built for
# ThreadSanitizer). Two more builds of what needs no window test what packagers build: one with
# the distribution's hardening flags at -O3, one with clang. Last, the Windows build and its
# tests under wine64. The plain build's tests also install it and make the .deb, and its
# compile commands feed clang-tidy (about three minutes on two cores). Every build makes
# warnings errors.
#   scripts/test.sh --quick   the plain build and its tests, nothing else: the daily loop
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

run_suite() {
  local dir=$1
  shift
  echo "== $dir: $* ($(date +%T))"
  cmake -S . -B "$dir" -DNOLVAR_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --timeout 300 --no-tests=error
}

# Line tables only, as in the sanitizer builds: the tests need no more, and the build is a
# quarter faster than with the full debug information a release carries.
plain_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DBUILD_TESTING=ON -DNOLVAR_GUI=ON -DNOLVAR_SANITIZE= -DNOLVAR_BENCH=ON)

if $quick; then
  run_suite build "${plain_build[@]}"
  exit 0
fi

scripts/deps.sh

# First, as it takes seconds and a layout slip should not wait for the builds to show.
scripts/check-format.sh

# The fanotify rows skip where the process may not mark a filesystem; where it may (the right
# to administer the system, and Linux 5.17 or later for folder handles with names on renames),
# a skipped row would mean a backend went untested while the run looked green.
fanotify_possible() {
  [ "$(id -u)" -eq 0 ] || return 1
  [ -d /proc/sys/fs/fanotify ] || return 1
  # CAP_SYS_ADMIN is bit 21 of the effective set.
  local caps
  caps=$(awk '/^CapEff:/ { print $2 }' /proc/self/status)
  (((0x$caps >> 21) & 1)) || return 1
  local major minor
  IFS=. read -r major minor _ <<<"$(uname -r)"
  ((major > 5 || (major == 5 && minor >= 17)))
}
if fanotify_possible; then
  echo "== fanotify can run here: a skipped fanotify row fails"
  export NOLVAR_REQUIRE_FANOTIFY=1
fi

run_suite build "${plain_build[@]}"
# A short run of the benchmark: it fails when any workload misses an executable.
echo "== benchmark smoke run"
# It gates on missed executables only: a run ends as soon as everything is found, and waits
# up to a minute after the writer ends, so a loaded machine cannot pass for a miss.
build/bench/nolvar_bench --quick --seed 1 --quiet-ms 60000
echo "== clang-tidy"
JOBS=$jobs scripts/check-tidy.sh build

run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DNOLVAR_GUI=ON -DNOLVAR_SANITIZE=address -DNOLVAR_BENCH=OFF
run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DNOLVAR_SANITIZE=thread -DNOLVAR_GUI=OFF -DNOLVAR_BENCH=OFF

# What a distribution builds: its hardening flags (_FORTIFY_SOURCE, the stack protector,
# -Werror=format-security, RELRO and bind-now; the compiler makes PIE by default) on a release
# build (-O3). CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment but not CPPFLAGS,
# so those go into CXXFLAGS as a packaging helper puts them. Only what needs no window: the
# window's code is compiled in the plain build and its tests gain nothing from a second run.
(
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
  run_suite build-hardened -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DNOLVAR_GUI=OFF -DNOLVAR_SANITIZE= -DNOLVAR_BENCH=OFF
)
# A second compiler: clang finds other faults than GCC and words its warnings differently.
# Unoptimized, as its warnings come from the front end.
(
  export CXX=clang++
  run_suite build-clang -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DNOLVAR_GUI=OFF -DNOLVAR_SANITIZE= -DNOLVAR_BENCH=OFF
)

# The Windows programs, cross-built with MinGW-w64 and tested under wine64.
echo "== windows"
NOLVAR_WINDOWS_QUICK=1 scripts/test-windows.sh
