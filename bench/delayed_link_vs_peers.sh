#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The segmented download of bench/segmented_vs_peers.sh (Pullvex beside lftp pget, axel and
# aria2c, every file compared) over a link like the internet's: in a network namespace of
# its own, every TCP packet on its loopback is held for half the round trip by
# build/bench/pullvex_delay_link (an NFQUEUE queue; the kernels here lack netem), and
# nginx serves each connection at 2 MiB/s (`limit_rate 2m`).
#
# delayed_link_vs_peers.sh BUILD_DIR MIB "ROUND_TRIPS_MS" "COUNTS" RUNS
#   e.g. bench/delayed_link_vs_peers.sh build 256 "50 150" "1 16 64" 3
# As root it makes the namespace itself; as another user it becomes root of a user
# namespace of its own first (unshare --user --map-root-user). Needs iptables and the
# delaying link (scripts/setup.sh installs both). Prints the lines of
# segmented_vs_peers.sh with the setting "rtt-<ms>ms-limited".
set -euo pipefail
build=$1 mib=$2 round_trips=$3 counts=$4 runs=$5
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
[ -x "$build/bench/pullvex_delay_link" ] || { echo "no $build/bench/pullvex_delay_link (libnetfilter-queue-dev missing?)" >&2; exit 1; }

if [ -z "${PULLVEX_BENCH_IN_NAMESPACE:-}" ]; then
  enter=(unshare --net)
  [ "$(id -u)" -eq 0 ] || enter=(unshare --user --map-root-user --net)
  for rtt in $round_trips; do
    PULLVEX_BENCH_IN_NAMESPACE=$rtt "${enter[@]}" "$0" "$build" "$mib" "$rtt" "$counts" "$runs"
  done
  exit 0
fi

# Inside the namespace, for one round trip.
rtt=$PULLVEX_BENCH_IN_NAMESPACE
lock=$(mktemp "${TMPDIR:-/tmp}/pullvex-xtables-XXXXXX")
export XTABLES_LOCKFILE=$lock
ip link set lo up
iptables-legacy -A OUTPUT -o lo -p tcp -j NFQUEUE --queue-num 0
"$build/bench/pullvex_delay_link" 0 "$((rtt / 2))" 2>/dev/null &
link_pid=$!
trap 'kill "$link_pid" 2>/dev/null; rm -f "$lock"' EXIT
sleep 0.2
PULLVEX_BENCH_SETTING_PREFIX="rtt-${rtt}ms-" "$root/bench/segmented_vs_peers.sh" "$build" "$mib" "" "$counts" "$runs" | grep -v '^floor'
