#!/usr/bin/env bash
# The whole test suite once under AddressSanitizer and UndefinedBehaviorSanitizer, in
# its own build directory (build-sanitize/): every library, the worker and pullvex are
# built with -fsanitize=address,undefined, and any report fails its test.
#   PULLVEX_SANITIZE_BUILD_DIR  build directory (default build-sanitize)
# Extra arguments go to ctest (for example -R worker or -LE faults).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${PULLVEX_SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPULLVEX_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=undefined" -DPULLVEX_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
# Leaks inside the system's own libraries (fontconfig, Qt's plugins) are not ours.
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize_suppressions.txt:print_suppressions=0"
# A worker test preloads libfaketime, which then comes before the runtime; it replaces
# only clock functions, so the runtime's order check is off (verify_asan_link_order).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure --timeout 1800 -j "$(nproc)" "$@"
