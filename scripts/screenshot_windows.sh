#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the screenshots of the real program on a private Xvfb display: a segmented
# download in progress, the rows' context menu and the German Add dialog, each with
# the real worker against a loopback nginx (tests/windows/screenshots.cpp).
# Usage: scripts/screenshot_windows.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
output="${2:-$repo/docs/screenshots}"
shots="$build/tests/windows_screenshots"
[ -x "$shots" ] || { echo "missing $shots (cmake --build $build --target windows_screenshots)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "missing Xvfb" >&2; exit 1; }
mkdir -p "$output"

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1000x620x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

DISPLAY="$display" PULLVEX_SHOT_DIR="$output" "$shots"
