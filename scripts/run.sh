#!/usr/bin/env bash
# Sets everything up, builds, and starts Pullvex from the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${PULLVEX_BUILD_DIR:-build}/pullvex" "$@"
