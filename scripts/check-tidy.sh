#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over the project's own .cpp files, as the plain
# build compiles them (its compile_commands.json). Fails on any finding and names it.
#   scripts/check-tidy.sh [build folder, default build]     JOBS=n sets the parallel runs (2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
jobs=${JOBS:-2}

command -v clang-tidy >/dev/null || { echo "tidy check: clang-tidy is missing" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || {
  echo "tidy check: $build/compile_commands.json is missing; build first (cmake -S . -B $build)" >&2
  exit 1
}

# The sources the build compiles, less what it generates (moc output, anything in a build folder).
# The test files first: each takes several times as long as the others (GoogleTest's headers),
# and small files last leave no core waiting on a long one at the end.
mapfile -t files < <(grep -o '"file": "[^"]*\.cpp"' "$build/compile_commands.json" |
  sed 's/^"file": "//; s/"$//' | grep "^$root/" | grep -v "^$root/build" | sort -u |
  awk -v tests="^$root/tests/" '$0 ~ tests { print; next } { rest[++n] = $0 }
    END { for (i = 1; i <= n; ++i) print rest[i] }')

# The build's -Wconversion is GCC's, which leaves sign changes out; clang's would add them.
# Only the project's own headers are checked with them, never Qt's, GoogleTest's or generated ones.
layers='app|base|bench|check|cli|platform|rtl|tests|toolkit|ui|watcher'
header_filter="^$root/($layers)/"

# The build precompiles GoogleTest's header for GCC, which clang cannot read; every test file
# includes the header itself, so clang-tidy gets the commands without the precompiled one.
log=$(mktemp)
db=$(mktemp -d)
trap 'rm -rf "$log" "$db"' EXIT
sed -E 's# -Winvalid-pch -include [^ "]*/cmake_pch\.hxx##g' "$build/compile_commands.json" \
  >"$db/compile_commands.json"
if printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 2 clang-tidy -p "$db" --quiet --header-filter="$header_filter" \
    --extra-arg=-Wno-sign-conversion \
    >"$log" 2>&1; then
  echo "tidy check: ${#files[@]} files pass .clang-tidy"
else
  grep -E '(warning|error): ' "$log" | grep -v 'warnings generated' | sort -u >&2 || cat "$log" >&2
  echo "tidy check: findings above (the checks are in .clang-tidy)" >&2
  exit 1
fi
