#!/usr/bin/env bash
# Installs what is missing, builds Nolvar and starts the window program on this display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target nolvar -j"$(nproc)"
exec build/app/nolvar
