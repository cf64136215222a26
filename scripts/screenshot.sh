#!/usr/bin/env bash
# Takes docs/screenshot.png: the real window on a virtual X display with a light window manager,
# watching a scratch folder in which two files with an executable header are written.
# SCREENSHOT_SCALE=1.5 (or 2) takes it under Qt's scaling into docs/screenshot-150.png (-200).
# Needs Xvfb, jwm, xdotool, x11-utils and ImageMagick; builds the program when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
display=${SCREENSHOT_DISPLAY:-:99}
scale=${SCREENSHOT_SCALE:-1}
percent=$(awk -v s="$scale" 'BEGIN { printf "%d", s * 100 + 0.5 }')
out=docs/screenshot.png
[ "$percent" = 100 ] || out=docs/screenshot-$percent.png
# A layout point on the scaled screen.
at() { awk -v s="$scale" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d", x * s, y * s }'; }

for tool in Xvfb jwm xdotool xdpyinfo xwininfo xprop import convert; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done
if [ ! -x "$build/app/nolvar" ]; then
  cmake -S . -B "$build" -DBUILD_TESTING=OFF -DNOLVAR_BENCH=OFF >/dev/null
  cmake --build "$build" --target nolvar -j"$(nproc)"
fi

# The window's caption is "Nolvar " and the version the build generated.
version=$(sed -n 's/^#define NOLVAR_VERSION_FULL "\(.*\)"$/\1/p' "$build/generated/nolvar_version.h")
[ -n "$version" ] || { echo "screenshot: no version in $build/generated/nolvar_version.h" >&2; exit 1; }
caption="^Nolvar ${version//./\\.}\$"

scratch=$(mktemp -d /tmp/nolvar-shot.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "screenshot: timed out waiting for: $*" >&2
  return 1
}

export DISPLAY=$display
Xvfb "$display" -screen 0 "$(at 1024 640 | tr ' ' x)x24" -nolisten tcp &
pids+=($!)
wait_for xdpyinfo
jwm >/dev/null 2>&1 &
pids+=($!)
sleep 1  # jwm has no readiness signal; give it a moment to take over the screen

mkdir -p "$scratch/watched/Downloads" "$scratch/watched/tools" "$scratch/data" "$scratch/made"
# Prepared aside and copied in, so each lands with a single write.
printf 'MZP\0\2\0' >"$scratch/made/setup.exe"
printf 'MZ\220\0\3\0' >"$scratch/made/patch.tmp"
printf 'plain text' >"$scratch/made/readme.txt"
env -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$scale" XDG_DATA_HOME="$scratch/data" "$build/app/nolvar" &
pids+=($!)
wait_for xdotool search --name "$caption"
window=$(xdotool search --name "$caption" | head -n1)
sleep 0.5

# Type the folder into the folder box and press "work" (client coordinates of the layout).
xdotool mousemove --window "$window" $(at 120 300) click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 5 "$scratch/watched"
xdotool key --window "$window" Home
xdotool mousemove --window "$window" $(at 176 302) click 1
sleep 1

cp "$scratch/made/setup.exe" "$scratch/watched/Downloads/"
sleep 0.5
cp "$scratch/made/readme.txt" "$scratch/watched/"
cp "$scratch/made/patch.tmp" "$scratch/watched/tools/"
wait_for bash -c "xwininfo -id $window | grep -q 'Map State: IsViewable'"
sleep 1
xdotool mousemove $(at 1000 620)  # keep the pointer out of the picture

# The window with its frame, cut out of the whole screen.
read -r x y w h < <(xwininfo -id "$window" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
  sed -n 's/.*= *//p' | tr -d ',' || true)
left=${left:-0} right=${right:-0} top=${top:-0} bottom=${bottom:-0}
geometry="$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
import -window root "$scratch/screen.png"
convert "$scratch/screen.png" -crop "$geometry" +repage -strip "$out"
echo "screenshot: wrote $out ($geometry)"
