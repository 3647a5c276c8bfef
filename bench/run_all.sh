#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every benchmark of the project in one run, on loopback against nginx, printed as ONE
# table of figures, their comparison and the goal:
#   - the worker alone vs curl and wget, one connection, 1 GiB (bench/worker_vs_curl.sh)
#   - Pullvex's segmented download (real launcher, port and worker, first handshake to
#     the joined file) at 1, 4, 16, 64 and 256 segments vs aria2c -x N -s N -k 1M at
#     1, 4 and 16, 256 MiB from a location with limit_rate 2m per connection
#   - the join of 1 GiB in 100 blocks vs cat (engine_join_bench)
#   - processWorkerReport throughput (engine_reports_bench)
#   - start-up with 255 queued rows and the loop's CPU share under 100 reporting
#     workers (shell_bench)
#   - peak RSS of pullvex (/usr/bin/time -v) with 255 queued rows and a 999-segment
#     download
#   - a segmented download as whole processes at 1, 16, 64, 256 and 999 segments,
#     unlimited and at 2 MiB/s per connection: the real program driven by pullvex-cmd
#     vs lftp pget, axel and aria2c -x 16, with CPU, and 256 pinned to two cores
#     (bench/segmented_vs_peers.sh)
# Medians of PULLVEX_BENCH_RUNS runs (default 5, at least 5).
#
# PULLVEX_BENCH_QUICK=1 shrinks the sizes (worker 256 MiB, segmented 16 MiB, join
# 256 MiB) for a quick look; the table says so. PULLVEX_BUILD_DIR (default build) is
# the optimised build tree to measure; it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${PULLVEX_BUILD_DIR:-build}" && pwd)
runs=${PULLVEX_BENCH_RUNS:-5}
[ "$runs" -ge 5 ] || runs=5
if [ "${PULLVEX_BENCH_QUICK:-0}" = 1 ]; then
  worker_mib=256 seg_mib=16 join_mib=256 label="QUICK run (reduced sizes)"
else
  worker_mib=1024 seg_mib=256 join_mib=1024 label="full run"
fi
worker_mib=${PULLVEX_BENCH_WORKER_MIB:-$worker_mib}
seg_mib=${PULLVEX_BENCH_SEGMENTED_MIB:-$seg_mib}
join_mib=${PULLVEX_BENCH_JOIN_MIB:-$join_mib}

cmake --build "$build" --target pullvex pullvex-cmd pullvex_worker_program pullvex_worker_bench_host \
  segmented_download_bench engine_join_bench engine_reports_bench shell_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pullvex-bench-XXXXXX")
# Every tool's own output stays for a look after the run.
logs=${PULLVEX_BENCH_LOG_DIR:-$build/bench/logs}
rm -rf "$logs"
nginx_pid=""
pullvex_pid=""
cleanup() {
  [ -n "$pullvex_pid" ] && kill "$pullvex_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$logs" "$work/www" "$work/out"

# PULLVEX_BENCH_ONLY="worker segmented join reports shell rss" picks sections.
want() { [ -z "${PULLVEX_BENCH_ONLY:-}" ] || [[ " $PULLVEX_BENCH_ONLY " == *" $1 "* ]]; }
say() { printf '[bench] %s\n' "$*" >&2; }
# Gigabytes written by one section leave the page cache in small pieces, and every later
# copy into it slows down (the join's splice to a half of its speed, cat less). Each I/O
# section starts from a settled cache when we may: written back, dropped and compacted.
settled="no (needs root)"
settle_page_cache() {
  sync
  [ -w /proc/sys/vm/drop_caches ] || return 0
  echo 3 >/proc/sys/vm/drop_caches && settled="yes, before the worker and join sections"
  [ -w /proc/sys/vm/compact_memory ] && echo 1 >/proc/sys/vm/compact_memory
  return 0
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
# ok when value op goal holds ("<=" or ">=").
verdict() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN { if (v == "n/a" || v == "nan") print "?"; else if ((op == "<=" && v + 0 <= g + 0) || (op == ">=" && v + 0 >= g + 0)) print "met"; else print "MISSED" }'; }

rows=()
row() { rows+=("$(printf '| %s | %s | %s | %s | %s |' "$1" "$2" "$3" "$4" "$5")"); }

# --- nginx: the files, and /limited/ at 2 MiB/s per connection ---------------------
head -c "$((seg_mib * 1024 * 1024))" /dev/urandom >"$work/www/seg.bin"
. "$root/bench/loopback_nginx.sh"
start_loopback_nginx "$work" 4096 /seg.bin "sendfile on; tcp_nopush on;" \
  "location /limited/ { alias $work/www/; limit_rate 2m; }"
base="http://127.0.0.1:$port"

# Pullvex's own directories for the engine runs and the program.
export PULLVEX_ENV=$work/env PULLVEX_ENVARC=$work/envarc PULLVEX_RUNTIME=$work/runtime
mkdir -p "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME" && chmod 700 "$PULLVEX_ENV" "$PULLVEX_ENVARC" "$PULLVEX_RUNTIME"
"$build/bench/segmented_download_bench" prepare 255

# --- 1. the worker vs curl and wget, one connection ---------------------------------
if want worker; then
say "worker vs curl and wget, $worker_mib MiB, $runs runs"
settle_page_cache
bench/worker_vs_curl.sh "$build/worker/wget" "$build/bench/pullvex_worker_bench_host" "$worker_mib" "$runs" >"$logs/worker.txt" 2>&1 || true
tool() { awk -v t="$1" -v c="$2" '$1 == t { print $c }' "$logs/worker.txt"; }
w_wall=$(tool worker 2) w_cpu=$(tool worker 3) c_wall=$(tool curl 2) c_cpu=$(tool curl 3)
g_wall=$(tool wget 2) g_cpu=$(tool wget 3) d_wall=$(tool dd 2)
r=$(ratio "$w_wall" "$c_wall"); row "worker, 1 connection, $worker_mib MiB: wall" "${w_wall:-?} s" "curl ${c_wall:-?} s, wget ${g_wall:-?} s, dd ${d_wall:-?} s" "$r of curl, $(ratio "$w_wall" "$g_wall") of wget, $(ratio "$w_wall" "$d_wall") of dd" "<= 0.50 of curl: $(verdict "$r" "<=" 0.5)"
r=$(ratio "$w_cpu" "$c_cpu"); row "worker, 1 connection, $worker_mib MiB: CPU" "${w_cpu:-?} s" "curl ${c_cpu:-?} s, wget ${g_cpu:-?} s" "$r of curl, $(ratio "$w_cpu" "$g_cpu") of wget" "<= 0.60 of curl: $(verdict "$r" "<=" 0.6)"
fi

# --- 2. segmented at 2 MiB/s per connection -----------------------------------------
if want segmented; then
# One run of a case into $1.time (seconds, or nothing on failure); $2 is a private
# directory (its own downloads and, for Pullvex, its own runtime directory, so runs
# can overlap).
pullvex_run() {  # dir segments
  local dir=$1 line
  mkdir -p "$dir/out" "$dir/runtime" && chmod 700 "$dir/runtime"
  line=$(PULLVEX_RUNTIME="$dir/runtime" "$build/bench/segmented_download_bench" download "$base/limited/seg.bin" "$2" \
    "$dir/out" 2>>"$logs/segmented.txt") || line=""
  cmp -s "$dir/out/seg.bin" "$work/www/seg.bin" || { echo "Pullvex $2 segments: joined file differs" >>"$logs/segmented.txt"; line=""; }
  echo "$line" | awk '/^seconds/ { print $2 }' >"$dir.time"
  rm -rf "$dir"
}
aria_run() {  # dir connections
  local dir=$1
  mkdir -p "$dir"
  /usr/bin/time -f "%e" -o "$dir.time" aria2c -q -x "$2" -s "$2" -k 1M --file-allocation=none --allow-overwrite=true \
    -d "$dir" -o seg.bin "$base/limited/seg.bin" >/dev/null 2>>"$logs/segmented.txt" || : >"$dir.time"
  cmp -s "$dir/seg.bin" "$work/www/seg.bin" || { echo "aria2c -x $2: file differs" >>"$logs/segmented.txt"; : >"$dir.time"; }
  rm -rf "$dir"
}
# The runs of a case with at most 4 connections overlap: each connection is held to
# 2 MiB/s by nginx, so 5 runs together still move under 50 MiB/s on loopback and do
# not slow each other; the faster cases run one after the other.
measure() {  # kind connections -> median seconds
  local kind=$1 n=$2 i times="" pids=()
  for i in $(seq "$runs"); do
    if [ "$n" -le 4 ]; then
      "${kind}_run" "$work/run-$kind-$n-$i" "$n" &
      pids+=($!)
    else
      "${kind}_run" "$work/run-$kind-$n-$i" "$n"
    fi
  done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"
  for i in $(seq "$runs"); do times+="$(cat "$work/run-$kind-$n-$i.time" 2>/dev/null) "; done
  echo "$times" | median
}
declare -A seg_median
for n in 1 4 16 64 256; do
  say "Pullvex, $n segments, $seg_mib MiB at 2 MiB/s per connection, $runs runs"
  seg_median[p$n]=$(measure pullvex "$n")
done
for n in 1 4 16; do
  say "aria2c -x $n, $seg_mib MiB at 2 MiB/s per connection, $runs runs"
  seg_median[a$n]=$(measure aria "$n")
done
mibs() { awk -v s="$seg_mib" -v t="$1" 'BEGIN { if (t + 0 == 0) print "n/a"; else printf "%.1f MiB/s", s / t }'; }
one=${seg_median[p1]}
for n in 1 4 16 64 256; do
  t=${seg_median[p$n]}
  speedup=$(ratio "$one" "$t")
  compare="$speedup x one connection"
  goal=""
  case $n in
    1|4|16) compare+=", aria2c -x $n ${seg_median[a$n]} s ($(ratio "${seg_median[a$n]}" "$t") x its throughput)" ;;
  esac
  if [ "$n" = 64 ]; then
    vs16=$(ratio "${seg_median[a16]}" "$t")
    compare+=", $vs16 x aria2c -x 16"
    goal=">= 2 x aria2c -x16: $(verdict "$vs16" ">=" 2); >= 50 x one connection: $(verdict "$speedup" ">=" 50)"
  fi
  row "Pullvex segmented, $n segments, $seg_mib MiB, 2 MiB/s per connection" "$t s ($(mibs "$t"))" "$compare" "" "$goal"
done
for n in 1 4 16; do
  row "aria2c -x $n -s $n -k 1M, $seg_mib MiB" "${seg_median[a$n]} s ($(mibs "${seg_median[a$n]}"))" "" "" ""
done
fi

# --- 3. the join vs cat -----------------------------------------------------------
if want join; then
say "join of $join_mib MiB vs cat, $runs runs"
settle_page_cache
"$build/bench/engine_join_bench" --size-mib "$join_mib" --runs "$runs" --dir "$work" >"$logs/join.txt" 2>&1 || true
for blocks in 10 100; do
  line=$(grep -E "in +$blocks blocks" "$logs/join.txt" || true)
  j=$(echo "$line" | sed -n 's/.*join \([0-9.]*\) s.*/\1/p') c=$(echo "$line" | sed -n 's/.*cat \([0-9.]*\) s.*/\1/p')
  r=$(ratio "$j" "$c")
  row "join of $join_mib MiB in $blocks blocks" "${j:-?} s" "cat ${c:-?} s" "$r of cat" "<= 0.70: $(verdict "$r" "<=" 0.7)"
done
fi

# --- 4. processWorkerReport throughput ----------------------------------------------
if want reports; then
say "processWorkerReport throughput"
"$build/bench/engine_reports_bench" --benchmark_filter='BM_ProcessWorkerReport/255$' --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$logs/reports.json" 2>"$logs/reports.err" || true
rate=$(python3 -c '
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("%.0f" % b["reports/s"]); break
' "$logs/reports.json" 2>/dev/null || echo "n/a")
r=$(ratio "$rate" 1000000)
row "processWorkerReport, 255 rows + a 999-segment download" "$rate reports/s" "" "$r x the goal" ">= 1,000,000/s: $(verdict "$r" ">=" 1)"
fi

# --- 5. start-up and the loop under 100 reporting workers ---------------------------
if want shell; then
say "start-up with 255 rows and the loop under 100 report senders"
QT_QPA_PLATFORM=offscreen "$build/bench/shell_bench" >"$logs/shell.txt" 2>&1 || true
startup=$(sed -n 's/^start-up, 255 queued rows.*median \([0-9.]*\) ms.*/\1/p' "$logs/shell.txt" | head -1)
real_up=$(sed -n 's/^real program, 255 queued rows.*exec to report port up median \([0-9.]*\) ms.*/\1/p' "$logs/shell.txt" | head -1)
real_quit=$(sed -n 's/^real program.*upper bound) median \([0-9.]*\) ms.*/\1/p' "$logs/shell.txt" | head -1)
s=$(awk -v m="$startup" 'BEGIN { printf "%.3f", m / 1000 }')
row "start-up, 255 queued rows, to the main window shown" "${startup:-?} ms" "real program: port up ${real_up:-?} ms, shown and quit ${real_quit:-?} ms" "" "< 0.3 s: $(verdict "$s" "<=" 0.3)"
while IFS= read -r line; do
  share=$(echo "$line" | sed -n 's/.*: \([0-9.]*\)% of one core.*/\1/p')
  what=$(echo "$line" | sed -n 's/^event loop, 100 report senders \(.*\), update frequency 5.*/\1/p')
  per=$(echo "$line" | sed -n 's/.*% of one core, \(.*\)$/\1/p')
  goal="< 10 %: $(verdict "$share" "<=" 10)"
  case $what in *unpaced*) goal="(capacity, no goal)" ;; esac
  row "GUI main thread, 100 report senders $what, update frequency 5" "$share % of one core" "$per" "" "$goal"
done < <(grep '^event loop, 100 report senders' "$logs/shell.txt" || true)
fi

# --- 6. peak RSS: 255 queued rows and a 999-segment download ------------------------
if want rss; then
say "peak RSS of pullvex with 255 rows and a 999-segment download"
rm -rf "$work/out" && mkdir -p "$work/out"
rm -f "$PULLVEX_RUNTIME"/* 2>/dev/null || true
QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$work/rss.txt" "$build/pullvex" >"$logs/pullvex.txt" 2>&1 &
pullvex_pid=$!
rss="n/a" note="did not finish"
if "$build/pullvex-cmd" DOWNLOAD "URL=$base/seg.bin" CONFIG=Seg999 "SAVEDIR=$work/out" >>"$logs/pullvex.txt" 2>&1; then
  for _ in $(seq 6000); do
    if [ -f "$work/out/seg.bin" ] && ! ls "$work/out" | grep -q '\.block\.'; then note="joined"; break; fi
    sleep 0.1
  done
fi
kill -TERM "$(pgrep -P "$pullvex_pid" -x pullvex || echo "$pullvex_pid")" 2>/dev/null || true
wait "$pullvex_pid" 2>/dev/null || true
pullvex_pid=""
kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\)/\1/p' "$work/rss.txt")
[ -n "$kb" ] && rss=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
cmp -s "$work/out/seg.bin" "$work/www/seg.bin" || note="$note, file differs"
row "peak RSS of pullvex, 255 queued rows + a 999-segment download of $seg_mib MiB ($note)" "$rss MB" "" "" "< 80 MB: $(verdict "$rss" "<=" 80)"
fi

# --- 7. whole processes: Pullvex (the real program) vs lftp pget, axel, aria2c ------
# PULLVEX_BENCH_PEER_COUNTS, PULLVEX_BENCH_PEER_LIMITED_COUNTS and
# PULLVEX_BENCH_PEER_UNEVEN_COUNTS pick the segment counts (unlimited, 2 MiB/s per
# connection, and every fourth connection at 400 KiB/s with the others at 4 MiB/s, on
# 64 MiB); PULLVEX_BENCH_PEER_RUNS the rounds.
if want peers; then
say "Pullvex, lftp pget, axel and aria2c as whole processes, $seg_mib MiB"
PULLVEX_BENCH_TASKSET=${PULLVEX_BENCH_TASKSET-0,1} bench/segmented_vs_peers.sh "$build" "$seg_mib" \
  "${PULLVEX_BENCH_PEER_COUNTS:-1 16 64 256 999}" "${PULLVEX_BENCH_PEER_LIMITED_COUNTS:-1 16 64 256 999}" \
  "${PULLVEX_BENCH_PEER_RUNS:-1}" "${PULLVEX_BENCH_PEER_UNEVEN_COUNTS:-16}" >"$logs/peers.txt" \
  2>>"$logs/peers.log" || true
while read -r setting n tool wall cpu; do
  [ "$tool" = pullvex ] || continue
  peers="" fastest=""
  for peer in lftp axel aria2c; do
    w=$(awk -v s="$setting" -v n="$n" -v t="$peer" '$1 == s && $2 == n && $3 == t { print $4 }' "$logs/peers.txt")
    c=$(awk -v s="$setting" -v n="$n" -v t="$peer" '$1 == s && $2 == n && $3 == t { print $5 }' "$logs/peers.txt")
    peers+="$peer $w s / $c s CPU, "
    if [ "$w" != nan ] && { [ -z "$fastest" ] || awk -v a="$w" -v b="$fastest" 'BEGIN { exit !(a < b) }'; }; then fastest=$w; fi
  done
  r=$(ratio "$wall" "${fastest:-0}")
  size=$seg_mib goal=1
  [ "$setting" = uneven ] && size=${PULLVEX_BENCH_UNEVEN_MIB:-64} goal=0.9
  row "whole process, $n segments, $size MiB, $setting" "$wall s, $cpu s CPU" "${peers%, }" "$r of the fastest peer" "<= $goal: $(verdict "$r" "<=" "$goal")"
done < <(grep -v '^floor' "$logs/peers.txt" || true)
row "floor of one process per segment" "$(sed -n 's/^floor //p' "$logs/peers.txt")" "" "" ""
fi

# --- the table --------------------------------------------------------------------
echo
echo "Pullvex bench, $label: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }') file system, median of $runs runs"
echo "Page cache settled: $settled"
echo
echo "| case | Pullvex | compared with | ratio | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
