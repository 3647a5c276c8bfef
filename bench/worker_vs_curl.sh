#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The worker against curl and wget, downloading one file (1 GiB by default) from nginx on
# loopback, side by side in one run; dd bs=1M copying the same file is the floor.
# The worker is started as Pullvex starts it: one argument, the rest on fd 3, a handshake
# and a report connection (served by worker_bench_host, which stands in for Pullvex).
# Usage: worker_vs_curl.sh WORKER HOST [SIZE_MIB] [RUNS]
set -euo pipefail
worker=${1:?worker path}
host=${2:?worker_bench_host path}
size_mib=${3:-1024}
runs=${4:-5}

dir=$(mktemp -d /tmp/pullvex-bench-XXXXXX)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/www" "$dir/out" "$dir/runtime"
chmod 700 "$dir/runtime"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$dir/www/big.bin"

. "$(dirname "$0")/loopback_nginx.sh"
start_loopback_nginx "$dir" 64 /big.bin "sendfile on; tcp_nopush on;"
url="http://127.0.0.1:$port/big.bin"

worker_args=(--progress=bar:force -t 1 -T 60 -Y off -O "$dir/out/worker.bin" "$url")

run_one() {  # name command... → "wall cpu" on stdout
  local name=$1; shift
  rm -f "$dir/out/"*
  /usr/bin/time -f "%e %U %S" -o "$dir/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$dir/time.txt"
}

declare -A walls cpus
for name in worker curl wget dd; do walls[$name]=""; cpus[$name]=""; done
for i in $(seq "$runs"); do
  for name in worker curl wget dd; do
    case $name in
      worker) r=$(PULLVEX_RUNTIME="$dir/runtime" run_one worker "$host" "$worker" "${worker_args[@]}") ;;
      curl) r=$(run_one curl curl -s -o "$dir/out/curl.bin" "$url") ;;
      wget) r=$(run_one wget wget -q -O "$dir/out/wget.bin" "$url") ;;
      dd) r=$(run_one dd dd if="$dir/www/big.bin" of="$dir/out/dd.bin" bs=1M) ;;
    esac
    walls[$name]+="${r%% *} "
    cpus[$name]+="${r##* } "
  done
done

# Check the worker's file once more, outside the timing.
rm -f "$dir/out/"*
PULLVEX_RUNTIME="$dir/runtime" "$host" "$worker" "${worker_args[@]}"
cmp -s "$dir/www/big.bin" "$dir/out/worker.bin" || { echo "worker's file differs from the source" >&2; exit 1; }

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
printf '%s MiB from nginx on loopback, median of %s runs\n' "$size_mib" "$runs"
printf '%-8s %10s %10s\n' tool "wall (s)" "cpu (s)"
declare -A mw mc
for name in worker curl wget dd; do
  mw[$name]=$(echo "${walls[$name]}" | median)
  mc[$name]=$(echo "${cpus[$name]}" | median)
  printf '%-8s %10.3f %10.3f\n' "$name" "${mw[$name]}" "${mc[$name]}"
done
awk -v w="${mw[worker]}" -v c="${mw[curl]}" -v g="${mw[wget]}" -v d="${mw[dd]}" \
    -v wc="${mc[worker]}" -v cc="${mc[curl]}" 'BEGIN {
  printf "wall worker/curl %.2f (goal <= 0.50)\n", w / c
  printf "wall worker/wget %.2f\n", w / g
  printf "wall worker/dd   %.2f (goal <= 1.50)\n", w / d
  printf "cpu  worker/curl %.2f (goal <= 0.60)\n", wc / cc
}'
