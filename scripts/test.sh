#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ files, then builds and runs every test
# three times: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a
# ThreadSanitizer build of the tests that need no window (Qt itself is not built for
# ThreadSanitizer); last, the Windows build and its tests under wine64. The plain build's
# tests also install it and make the .deb, and its compile commands feed clang-tidy (about
# three minutes on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# First, as it takes seconds and a layout slip should not wait for three builds to show.
scripts/check-format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

run_suite() {
  local dir=$1
  shift
  echo "== $dir: $*"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --timeout 300 --no-tests=error
}

# Line tables only, as in the sanitizer builds: the tests need no more, and the build is a
# quarter faster than with the full debug information a release carries.
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DBUILD_TESTING=ON -DNOLVAR_GUI=ON -DNOLVAR_SANITIZE= -DNOLVAR_BENCH=ON
# A short run of the benchmark: it fails when any workload misses an executable.
echo "== benchmark smoke run"
# It gates on missed executables only: a run ends as soon as everything is found, and waits
# up to a minute after the writer ends, so a loaded machine cannot pass for a miss.
build/bench/nolvar_bench --quick --seed 1 --quiet-ms 60000
echo "== clang-tidy"
JOBS=$jobs scripts/check-tidy.sh build

run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DNOLVAR_GUI=ON -DNOLVAR_SANITIZE=address -DNOLVAR_BENCH=OFF
run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DNOLVAR_SANITIZE=thread -DNOLVAR_GUI=OFF -DNOLVAR_BENCH=OFF

# The Windows programs, cross-built with MinGW-w64 and tested under wine64.
echo "== windows"
NOLVAR_WINDOWS_QUICK=1 scripts/test-windows.sh
