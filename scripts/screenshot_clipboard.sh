#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows the clipboard monitor at work: on a private Xvfb display the real pullvex runs
# with "Clipboard support" on and the default pattern, a URL is copied with xclip, and
# the Add/Edit URL dialog it opens is captured.
# Usage: scripts/screenshot_clipboard.sh [BUILD_DIR] [OUTPUT_PNG]
#   BUILD_DIR  defaults to ./build (must hold pullvex)
#   OUTPUT_PNG defaults to docs/screenshots/clipboard_dialog.png
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build}"
output="${2:-$repo/docs/screenshots/clipboard_dialog.png}"
url="${PULLVEX_SHOT_URL:-https://downloads.example.org/pub/archives/Pullvex-1.1.lha}"
pullvex="$build/pullvex"
width=1000
height=700

[ -x "$pullvex" ] || { echo "missing $pullvex (cmake --build $build --target pullvex)" >&2; exit 1; }
for tool in Xvfb xclip import xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$(dirname "$output")"

# Private settings, queue and ports, so the user's own Pullvex is not touched.
work="$(mktemp -d "${TMPDIR:-/tmp}/pullvex-shot.XXXXXX")"
chmod 700 "$work"
export PULLVEX_ENV="$work/env" PULLVEX_ENVARC="$work/envarc" PULLVEX_RUNTIME="$work/runtime"
mkdir -m 700 -p "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME"

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
export DISPLAY="$display" QT_QPA_PLATFORM=xcb

Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pullvex_pid=""
cleanup() {
  [ -n "$pullvex_pid" ] && kill "$pullvex_pid" 2>/dev/null || true
  stop_xclip
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
# xclip (in the foreground with -quiet) serves the selection until it is ended here.
xclip_pids=()
stop_xclip() {
  for pid in "${xclip_pids[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

window_up() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
wait_for_window() {
  for _ in $(seq 1 100); do
    window_up "$1" && return 0
    kill -0 "$pullvex_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_pullvex() {
  "$pullvex" >"$work/stdout" 2>"$work/stderr" &
  pullvex_pid=$!
  wait_for_window "Pullvex" || { echo "pullvex did not open its window:" >&2; cat "$work/stderr" >&2; exit 1; }
}
stop_pullvex() {
  kill -TERM "$pullvex_pid" 2>/dev/null || true
  wait "$pullvex_pid" 2>/dev/null || true
  pullvex_pid=""
}

# The first start stores the default settings and the Default profile; then
# "Clipboard support" is switched on with the default pattern in both copies.
start_pullvex
stop_pullvex
python3 - "$PULLVEX_ENV/Pullvex/Main.cfg" "$PULLVEX_ENVARC/Pullvex/Main.cfg" <<'PY'
import struct, sys
CLIPBOARD_SUPPORT, CLIPBOARD_PATTERN = 1, 2
PATTERN = b"(http|ftp)#?(.lha|.lzx|.zip|.tgz|.gz|.bz2|.rar|.iso|.ace)"
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    assert data[:4] == b"FORM" and data[8:12] == b"PREF", path
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        chunks.append((cid, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    items = [(c, d) for c, d in chunks
             if not (c == b"ITEM" and struct.unpack(">I", d[:4])[0] in (CLIPBOARD_SUPPORT, CLIPBOARD_PATTERN))]
    items.insert(0, (b"ITEM", struct.pack(">II", CLIPBOARD_SUPPORT, 1)))
    items.insert(1, (b"ITEM", struct.pack(">I", CLIPBOARD_PATTERN) + PATTERN + b"\0"))
    body = b"PREF" + b"".join(c + struct.pack(">I", len(d)) + d + (b"\0" if len(d) & 1 else b"") for c, d in items)
    open(path, "wb").write(b"FORM" + struct.pack(">I", len(body)) + body)
PY

start_pullvex
sleep 1
printf '%s' "$url" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
xclip_pids+=($!)
if ! wait_for_window "Add/Edit Url"; then
  echo "no Add/Edit URL dialog opened for the copied URL" >&2
  cat "$work/stderr" >&2
  exit 1
fi
sleep 1.5
import -window root "$output"
echo "wrote $output"
