#!/usr/bin/env bash
# The Windows window program's smoke run: starts Project1.exe under wine64 on a virtual X
# screen with a window manager, checks that its window comes up with its exact caption, that the
# taskbar lists the program by its title, and that the window goes away when "work" minimizes
# it, writes a file with the executable header into the folder it watches, and waits until the
# program has listed it and written it to its log and the hit has brought the window back. The
# program is driven through NOLVAR_TEST_WATCH, which presses "work" on the folder and writes each
# new hit to the log as "write to log" does; nothing is read off the screen. Then the window
# tests that need a screen (the ctest label "display") run on the same one.
#   NOLVAR_WINDOWS_BUILD  the cross build (default build-windows)
#   WINEPREFIX            a prefix made ready by wineboot whose server is not running, so that
#                         it starts on this run's display (default: a new one, removed again)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${NOLVAR_WINDOWS_BUILD:-build-windows}
exe=$PWD/$build/app/Project1.exe
wine_dir=/usr/lib/wine
version=$(sed -n 's/^#define NOLVAR_VERSION_FULL "\(.*\)"$/\1/p' "$build/generated/nolvar_version.h")
caption="Nolvar $version"
# The application's title, the text of its taskbar entry: the release without its letter.
title="Nolvar $(sed -n 's/^#define NOLVAR_VERSION "\(.*\)"$/\1/p' "$build/generated/nolvar_version.h")"
started=$SECONDS

fail() {
  echo "window smoke run: $*" >&2
  exit 1
}
[ -f "$exe" ] || fail "$exe is missing; cross-build first"
for tool in Xvfb xwininfo jwm; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh --windows installs it)"
done

work=$(mktemp -d /tmp/nolvar-smoke-XXXXXX)
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$work/prefix
  own_prefix=1
fi
export WINEPREFIX WINEDEBUG=-all
xvfb_pid= wm_pid= program_pid=
cleanup() {
  set +e
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$own_prefix" ]; then
    "$wine_dir/wineserver" -k 2>/dev/null
    "$wine_dir/wineserver" -w 2>/dev/null
  fi
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
# Minimizing is the window manager's business on X.
jwm >/dev/null 2>&1 &
wm_pid=$!
# Wine binds its desktop to the display its server was started with: a prefix is made (or its
# server started) only once the display exists.
if [ -n "$own_prefix" ]; then
  "$wine_dir/wine64" wineboot -i >/dev/null 2>&1
fi

watched=$work/watched
mkdir "$watched"
# Wine shows the build machine's root as drive Z:.
watched_windows="Z:${watched//\//\\}"
NOLVAR_TEST_WATCH=$watched_windows "$wine_dir/wine64" "$exe" >"$work/program.log" 2>&1 &
program_pid=$!

echo "waiting for the window \"$caption\""
for _ in $(seq 300); do
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\": " && break
  kill -0 "$program_pid" 2>/dev/null || fail "Project1.exe ended early: $(cat "$work/program.log")"
  sleep 0.1
done
xwininfo -root -tree | grep -qF "\"$caption\": " ||
  fail "no window captioned \"$caption\"; windows: $(xwininfo -root -tree | grep -o '"[^"]*": ' | sort -u | tr '\n' ' ')"

# The taskbar lists the windows the window manager manages, less those that ask to be left out.
taskbar_names() {
  local window
  for window in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
      xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p'
  done
}
for _ in $(seq 50); do
  [ "$(taskbar_names)" = "$title" ] && break
  sleep 0.1
done
[ "$(taskbar_names)" = "$title" ] ||
  fail "the taskbar should list \"$title\" alone; it lists: $(taskbar_names | tr '\n' '|')"

# The window's state on the screen: IsViewable when shown, IsUnMapped when minimized.
map_state() { xwininfo -name "$caption" 2>/dev/null | sed -n 's/^ *Map State: //p'; }
wait_for_state() { # state, seconds
  for _ in $(seq $(($2 * 10))); do
    [ "$(map_state)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
wait_for_state IsUnMapped 20 || fail "\"work\" did not minimize the window (map state $(map_state))"

# The data folder is the user's local application data folder, inside the prefix.
log=
hit_windows="$watched_windows\\setup.exe"
# The log writes a backslash in a name as two.
logged_line="Change: ${hit_windows//\\/\\\\}"
echo "writing $hit_windows until the log lists it"
for _ in $(seq 120); do
  printf 'MZ\x90\x00\x03' >"$watched/setup.exe"
  sleep 0.5
  log=$(find "$WINEPREFIX/drive_c/users" -path '*/Nolvar/log.txt' 2>/dev/null | head -n 1)
  [ -n "$log" ] && grep -qF "$logged_line" "$log" && break
  kill -0 "$program_pid" 2>/dev/null || fail "Project1.exe ended early: $(cat "$work/program.log")"
done
[ -n "$log" ] && grep -qF "$logged_line" "$log" ||
  fail "the hit was not logged; the log ends: $([ -n "$log" ] && tail -n 3 "$log")"
echo "logged: $(grep -F "$logged_line" "$log" | head -n 1)"
wait_for_state IsViewable 10 || fail "the hit did not restore the window (map state $(map_state))"
echo "window smoke run passed in $((SECONDS - started)) s"

# Wine makes windows only on a display: the tests that open windows use this run's screen and
# server, which is already up.
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null || true
program_pid=
ctest --test-dir "$build" --timeout 120 --output-on-failure --no-tests=error -L display ||
  fail "the window tests on the screen failed"
