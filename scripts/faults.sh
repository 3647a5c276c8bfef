#!/usr/bin/env bash
# The fault tests in full: real nginx behind a relay that drops connections at seeded
# random offsets during 100 segmented downloads of 64 MiB in 16 segments, workers
# killed with SIGKILL, and pullvex itself killed with SIGKILL while it downloads.
# The ordinary suite (scripts/test.sh) runs the same tests with 20 downloads.
#   PULLVEX_FAULT_DOWNLOADS  seeded downloads (default 100)
#   PULLVEX_FAULT_SEED       first seed (default 1)
#   PULLVEX_BUILD_DIR        build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PULLVEX_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  scripts/setup.sh
fi
cmake --build "$build" -j "$(nproc)" --target fault_test pullvex_worker_program pullvex
export PULLVEX_FAULT_DOWNLOADS=${PULLVEX_FAULT_DOWNLOADS:-100}
cd "$build"
ctest --output-on-failure --timeout 1200 -L faults -j 2 "$@"
