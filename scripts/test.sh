#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (the servers they need are started
# by the tests themselves, on 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd "${PULLVEX_BUILD_DIR:-build}"
# A test that fails is run once more before the run counts as failed: the suite drives
# real servers and processes on a shared machine, and a second failure is a real one.
ctest --output-on-failure --timeout 600 -j "$(nproc)" --repeat until-pass:2 "$@"
