#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A segment worker's whole life (spawn, handshake, request, body, reports, exit) beside
# curl and wget fetching the same 256 KiB range from nginx on loopback, side by side in
# one run. More than one worker can be named, to set two builds against each other.
# Usage: worker_start_vs_peers.sh BENCH NAME=WORKER... (RUNS and RANGE_KIB from the environment)
set -euo pipefail
bench=${1:?worker_start_bench path}
shift
runs=${RUNS:-40}
range_kib=${RANGE_KIB:-256}

dir=$(mktemp -d /tmp/pullvex-bench-XXXXXX)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/out" "$dir/runtime"
chmod 700 "$dir/runtime"
# The last range of a larger file, as the last segment's is (wget asks only for the rest).
total=$((4 * range_kib * 1024))
head -c "$total" /dev/urandom > "$dir/www/file.bin"
first=$((3 * range_kib * 1024))
last=$((total - 1))

. "$(dirname "$0")/loopback_nginx.sh"
start_loopback_nginx "$dir" 64 /file.bin "sendfile on; tcp_nopush on;"
url="http://127.0.0.1:$port/file.bin"

PULLVEX_RUNTIME="$dir/runtime" "$bench" "$runs" "$url" "$first" "$last" "$total" "$dir/out" "$dir/www/file.bin" "$@"
