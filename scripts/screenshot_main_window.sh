#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the main window with sample downloads in their four states
# (one segmented and opened) on a private Xvfb display.
# Usage: scripts/screenshot_main_window.sh [BUILD_DIR] [OUTPUT_PNG]
#   BUILD_DIR  defaults to ./build (must hold pullvex-window-demo)
#   OUTPUT_PNG defaults to docs/screenshots/main_window.png
# The window has its default size, 900x620, unless PULLVEX_SHOT_WIDTH / PULLVEX_SHOT_HEIGHT say otherwise.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
output="${2:-$repo/docs/screenshots/main_window.png}"
demo="$build/pullvex-window-demo"
width=${PULLVEX_SHOT_WIDTH:-900}
height=${PULLVEX_SHOT_HEIGHT:-620}

[ -x "$demo" ] || { echo "missing $demo (cmake --build $build --target pullvex-window-demo)" >&2; exit 1; }
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$(dirname "$output")"

# A free display number: the first without a lock file.
display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$demo" --size "${width}x${height}" --quit-after 8000 >/dev/null 2>&1 &
demo_pid=$!

# Wait for the window to be mapped (xwininfo, when there is one), then give it a
# moment to paint.
if command -v xwininfo >/dev/null; then
  for _ in $(seq 1 50); do
    if DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Pullvex"'; then break; fi
    sleep 0.1
  done
  sleep 1.5
else
  sleep 3
fi
kill -0 "$demo_pid" 2>/dev/null || { echo "the demo window ended early" >&2; exit 1; }
DISPLAY="$display" import -window root "$output"
echo "$output"
