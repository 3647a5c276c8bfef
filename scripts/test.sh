#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (the servers they need are started
# by the tests themselves, on 127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd "${PULLVEX_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
