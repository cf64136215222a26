#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says, and names each one.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "format check: clang-format is missing" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\n' | sort)
fi

failed=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue # deleted in the work tree, not yet committed
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || failed+=("$file")
done

if ((${#failed[@]})); then
  echo "format check: not laid out as .clang-format says (fix with clang-format -i):" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "format check: ${#files[@]} files laid out as .clang-format says"
