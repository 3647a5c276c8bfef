#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A segmented download as whole processes, Pullvex side by side with lftp pget, axel and
# aria2c, on loopback against nginx:
#   Pullvex: the real program started for the case, driven by `pullvex-cmd DOWNLOAD`
#            with a profile of N segments, timed from the program's start to the joined
#            file (the in-process figure of segmented_download_bench is beside it);
#   lftp -c "pget -n N", axel -n N, aria2c -x 16 -s N (aria2c takes at most 16 per server).
# Every result is compared with the served file (cmp); a case that differs or runs over
# its bound counts as failed. The tools take turns within each round, RUNS rounds.
# CPU is user + system of every process of the case (the program with its workers).
# "first" is when the first 64 KiB of written data were in the tool's folder, from its
# start (for Pullvex the program's start, as for the wall time).
#
# segmented_vs_peers.sh BUILD_DIR MIB "COUNTS" "LIMITED_COUNTS" RUNS ["UNEVEN_COUNTS"]
#   COUNTS: segment counts for the unlimited file; LIMITED_COUNTS: for /limited/ (2 MiB/s
#   per connection); UNEVEN_COUNTS: for /uneven/, where every fourth connection nginx
#   takes gets 400 KiB/s and the others 4 MiB/s, with a file of PULLVEX_BENCH_UNEVEN_MIB
#   (default 64). PULLVEX_BENCH_TASKSET="0,1" adds the 256 case pinned to those cores.
# PULLVEX_BENCH_SETTING_PREFIX names the settings (bench/delayed_link_vs_peers.sh gives
# the round trip). Prints one line per tool and case: "setting N tool wall cpu first"
# (medians), and the
# floor: the wall and CPU of one worker's start to its handshake.
set -euo pipefail
build=$1 mib=$2 counts=$3 limited_counts=$4 runs=$5 uneven_counts=${6:-}
uneven_mib=${PULLVEX_BENCH_UNEVEN_MIB:-64}
root=$(cd "$(dirname "$0")/.." && pwd)
bound=${PULLVEX_BENCH_CASE_SECONDS:-400}
work=$(mktemp -d "${TMPDIR:-/tmp}/pullvex-peers-XXXXXX")
nginx_pid="" pullvex_pid=""
cleanup() {
  [ -n "$pullvex_pid" ] && kill "$pullvex_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/www/seg.bin"
[ -z "$uneven_counts" ] || head -c "$((uneven_mib * 1024 * 1024))" /dev/urandom >"$work/www/uneven.bin"
. "$root/bench/loopback_nginx.sh"
. "$root/bench/pullvex_download.sh"
# $connection is nginx's serial number of the connection: a multiple of 4 is slow.
start_loopback_nginx "$work" 8192 /seg.bin "sendfile on; tcp_nopush on;
  map \$connection \$uneven_rate { \"~(^|[02468])[048]\$\" 400k; \"~[13579][26]\$\" 400k; default 4m; }" \
  "location /limited/ { alias $work/www/; limit_rate 2m; }
   location /uneven/ { alias $work/www/; limit_rate \$uneven_rate; }"
base="http://127.0.0.1:$port"
export PULLVEX_ENV=$work/env PULLVEX_ENVARC=$work/envarc PULLVEX_RUNTIME=$work/runtime
mkdir -p "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME" && chmod 700 "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME"
"$build/bench/segmented_download_bench" prepare 0 >/dev/null

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# watch_first DIR START: the first 64 KiB on disk, watched in the background ($watch_pid).
watch_first() {
  "$root/bench/first_bytes_on_disk.py" "$1" "$2" 65536 >"$work/first.txt" &
  watch_pid=$!
}
# The watcher's figure, or nan when the tool ended without 64 KiB on disk.
first_seen() {
  sleep 0.01
  kill "$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  [ -s "$work/first.txt" ] && cat "$work/first.txt" || echo nan
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# CPU seconds (user + system) from a /usr/bin/time -f "%U %S" file; its last line, as
# time writes "Command exited with non-zero status" above it for a tool that failed.
cpu_of() { tail -n 1 "$1" 2>/dev/null | awk '{ printf "%.2f", $1 + $2 }' || echo nan; }

# One case: prints "wall cpu", or "nan nan" when the file is not the served one.
run_pullvex() {  # N URL PIN
  local n=$1 url=$2 pin=$3 out=$work/out-pullvex file=${2##*/}
  # No queue of an earlier case: its row would keep the file's name for itself.
  rm -rf "$out" "$PULLVEX_RUNTIME"/* "$PULLVEX_ENVARC/Pullvex/Url.list" && mkdir -p "$out"
  local start; start=$(now)
  watch_first "$out" "$start"
  QT_QPA_PLATFORM=offscreen $pin /usr/bin/time -f "%U %S" -o "$work/pullvex.time" "$build/pullvex" >"$work/pullvex.log" 2>&1 &
  pullvex_pid=$!
  local ok=0 end
  pullvex_download "$build" "$url" "Seg$n" "$out" "$file" "$bound" && ok=1
  end=$(now)
  # The program quits on SIGTERM; time, its parent, then writes what all of it took.
  kill -TERM "$(pgrep -P "$pullvex_pid" -x pullvex || echo "$pullvex_pid")" 2>/dev/null || true
  wait "$pullvex_pid" 2>/dev/null || true
  pullvex_pid=""
  local first; first=$(first_seen)
  if [ $ok = 1 ] && cmp -s "$out/$file" "$work/www/$file"; then
    echo "$(seconds_between "$start" "$end") $(cpu_of "$work/pullvex.time") $first"
  else
    echo "nan nan nan"
  fi
}

run_peer() {  # TOOL N URL PIN
  local tool=$1 n=$2 url=$3 pin=$4 out=$work/out-$1 file=${3##*/}
  rm -rf "$out" && mkdir -p "$out"
  local cmd
  case $tool in
    lftp) cmd=(lftp -c "set net:max-retries 1; pget -n $n -O $out $url") ;;
    axel) cmd=(axel -q -n "$n" -o "$out/$file" "$url") ;;
    aria2c) cmd=(aria2c -q -x 16 -s "$n" -k 1M --file-allocation=none -d "$out" -o "$file" "$url") ;;
  esac
  local start end
  start=$(now)
  watch_first "$out" "$start"
  timeout "$bound" $pin /usr/bin/time -f "%U %S" -o "$work/$tool.time" "${cmd[@]}" >"$work/$tool.log" 2>&1 || true
  end=$(now)
  local first; first=$(first_seen)
  if cmp -s "$out/$file" "$work/www/$file"; then
    echo "$(seconds_between "$start" "$end") $(cpu_of "$work/$tool.time") $first"
  else
    echo "nan nan nan"
  fi
}

declare -A walls cpus firsts
measure() {  # SETTING N URL PIN
  local setting=$1 n=$2 url=$3 pin=$4
  for _ in $(seq "$runs"); do
    for tool in pullvex lftp axel aria2c; do
      local r
      if [ "$tool" = pullvex ]; then r=$(run_pullvex "$n" "$url" "$pin"); else r=$(run_peer "$tool" "$n" "$url" "$pin"); fi
      local fields; read -r -a fields <<<"$r"
      walls[$setting/$n/$tool]+=" ${fields[0]}"
      cpus[$setting/$n/$tool]+=" ${fields[1]}"
      firsts[$setting/$n/$tool]+=" ${fields[2]}"
      echo "[peers] $setting N=$n $tool: $r" >&2
    done
  done
  for tool in pullvex lftp axel aria2c; do
    local key=$setting/$n/$tool
    echo "$setting $n $tool $(echo "${walls[$key]}" | median) $(echo "${cpus[$key]}" | median)" \
      "$(echo "${firsts[$key]}" | median)"
  done
}

for n in $counts; do measure unlimited "$n" "$base/seg.bin" ""; done
for n in $limited_counts; do measure "${PULLVEX_BENCH_SETTING_PREFIX:-}limited" "$n" "$base/limited/seg.bin" ""; done
for n in $uneven_counts; do measure uneven "$n" "$base/uneven/uneven.bin" ""; done
if [ -n "${PULLVEX_BENCH_TASKSET:-}" ]; then
  measure "unlimited-taskset-$PULLVEX_BENCH_TASKSET" 256 "$base/seg.bin" "taskset -c $PULLVEX_BENCH_TASKSET"
fi

# The floor of one process per segment: one worker from its spawn to its handshake.
head -c 1 /dev/urandom >"$work/www/one.bin"
floor=$("$build/bench/segmented_download_bench" floor "$base/one.bin" 2>/dev/null || echo "n/a")
echo "floor $floor"
