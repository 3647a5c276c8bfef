#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A segmented download taken apart step by step, from the real program's start: the
# program started for each run (offscreen) with PULLVEX_TRACE, driven by
# `pullvex-cmd DOWNLOAD` with a profile of N segments, from nginx on loopback, every
# result compared with the served file (cmp). bench/segment_steps.py turns the traces
# into one table of medians: when each step came (ms from the program's exec), what the
# steps between took in wall time and in the GUI thread's CPU, and the longest waits of
# the GUI thread's event loop (a 1 ms timer that the trace turns on).
#
# segment_steps.sh BUILD_DIRS MIB "COUNTS" RUNS [URL_PATH]
#   BUILD_DIRS: one build, or several joined by ":" (say, the tree before and after a
#   change), which then take turns within each round and get a table each
#   URL_PATH: /seg.bin (unlimited, the default) or /limited/seg.bin (2 MiB/s a connection)
# The steps are those of platform/step_trace.h; "window to DOWNLOAD command" includes
# the 2 ms pauses between the script's tries while the program is not listening yet.
set -euo pipefail
builds=$1 mib=$2 counts=$3 runs=$4 path=${5:-/seg.bin}
root=$(cd "$(dirname "$0")/.." && pwd)
bound=${PULLVEX_BENCH_CASE_SECONDS:-400}
work=$(mktemp -d "${TMPDIR:-/tmp}/pullvex-steps-XXXXXX")
nginx_pid="" pullvex_pid=""
cleanup() {
  [ -n "$pullvex_pid" ] && kill "$pullvex_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/traces"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/www/seg.bin"
. "$root/bench/loopback_nginx.sh"
. "$root/bench/pullvex_download.sh"
start_loopback_nginx "$work" 8192 /seg.bin "sendfile on; tcp_nopush on;" \
  "location /limited/ { alias $work/www/; limit_rate 2m; }"
url="http://127.0.0.1:$port$path"
export PULLVEX_ENV=$work/env PULLVEX_ENVARC=$work/envarc PULLVEX_RUNTIME=$work/runtime
mkdir -p "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME" && chmod 700 "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME"
IFS=: read -r -a build_list <<<"$builds"
"${build_list[0]}/bench/segmented_download_bench" prepare 0 >/dev/null

stamp() { date +%s%6N; }
# One run; its trace gets the script's own lines "exec" (before the program starts)
# and "file-seen" (the joined file there and no block left).
run_one() {  # BUILD N TRACE
  local build=$1 n=$2 trace=$3 out=$work/out
  rm -rf "$out" "$PULLVEX_RUNTIME"/* "$PULLVEX_ENVARC/Pullvex/Url.list" && mkdir -p "$out"
  echo "$(stamp) 0 exec" >"$trace"
  PULLVEX_TRACE=$trace QT_QPA_PLATFORM=offscreen "$build/pullvex" >"$work/pullvex.log" 2>&1 &
  pullvex_pid=$!
  local ok=0
  pullvex_download "$build" "$url" "Seg$n" "$out" seg.bin "$bound" && ok=1
  local seen; seen=$(stamp)
  # The program quits on SIGTERM, saves the list and writes the rest of its trace.
  kill -TERM "$pullvex_pid" 2>/dev/null || true
  wait "$pullvex_pid" 2>/dev/null || true
  pullvex_pid=""
  echo "$seen 0 file-seen" >>"$trace"
  if [ $ok = 1 ] && cmp -s "$out/seg.bin" "$work/www/seg.bin"; then return 0; fi
  echo "[steps] N=$n: the file is not the served one" >&2
  mv "$trace" "$trace.failed"
}

for round in $(seq "$runs"); do
  for n in $counts; do
    for b in "${!build_list[@]}"; do
      mkdir -p "$work/traces/$b"
      run_one "${build_list[$b]}" "$n" "$work/traces/$b/$n-$round.trace"
    done
    echo "[steps] N=$n round $round done" >&2
  done
done
for b in "${!build_list[@]}"; do
  echo "${build_list[$b]}:"
  python3 "$root/bench/segment_steps.py" "$work/traces/$b" $counts
done
