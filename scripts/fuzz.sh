#!/usr/bin/env bash
# Fuzzes every reader of outside bytes with libFuzzer under ASan and UBSan: builds the
# targets with clang into build-fuzz/, writes seed corpora with the program's own
# writers, runs each target for a fixed number of runs and prints a summary.
#   PULLVEX_FUZZ_RUNS      runs per target (default 50000; the targets run in parallel)
#   PULLVEX_FUZZ_BUILD_DIR build directory (default build-fuzz)
#   PULLVEX_FUZZ_TARGETS   space-separated subset of targets (default: all)
# A crash leaves its input in <build>/fuzz/findings/<target>/; copy it to
# tests/data/fuzz_regressions/<target>/ so the ordinary suite replays it.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${PULLVEX_FUZZ_BUILD_DIR:-build-fuzz}
runs=${PULLVEX_FUZZ_RUNS:-50000}
jobs=$(nproc)

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

# clang 14's object-size check turns a pointer to a class's first data member, folded
# into a constant, into a null member pointer (report_kinds.cpp's Info): it stays off.
mkdir -p "$build"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=object-size -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPULLVEX_SANITIZE=OFF -DPULLVEX_BUILD_GUI=OFF -DPULLVEX_BUILD_TESTS=OFF -DPULLVEX_BUILD_BENCH=OFF \
  -DCMAKE_PROJECT_Pullvex_INCLUDE="$root/tests/fuzz/fuzz_build.cmake" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; echo "fuzz.sh: configure failed"; exit 1; }

mapfile -t all_targets <"$build/fuzz/targets.txt"
read -r -a targets <<<"${PULLVEX_FUZZ_TARGETS:-${all_targets[*]}}"
cmake --build "$build" -j "$jobs" --target fuzz_seeds $(printf 'fuzz_%s ' "${targets[@]}") \
  || { echo "fuzz.sh: build failed"; exit 1; }

out=$build/fuzz
rm -rf "$out/seeds" && "$out/fuzz_seeds" "$out/seeds" || { echo "fuzz.sh: seed writer failed"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each target runs in its own process, all at once (the machine's cores share them).
run_target() {
  local target=$1 corpus=$out/corpus/$1 findings=$out/findings/$1 log=$out/$1.log
  mkdir -p "$corpus" "$findings"
  [ -d "$out/seeds/$target" ] && cp -n "$out/seeds/$target"/* "$corpus"/ 2>/dev/null
  local regressions=$root/tests/data/fuzz_regressions/$target
  [ -d "$regressions" ] && cp -n "$regressions"/* "$corpus"/ 2>/dev/null
  local start status
  start=$(date +%s%N)
  "$out/fuzz_$target" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" >"$log" 2>&1
  status=$?
  echo "$status $(( ($(date +%s%N) - start) / 1000000 ))" >"$out/$target.status"
}
for target in "${targets[@]}"; do
  rm -f "$out/$target.status"
  run_target "$target" &
done
wait

summary=()
failed=0
for target in "${targets[@]}"; do
  log=$out/$target.log findings=$out/findings/$target
  read -r status millis <"$out/$target.status" || { status=1; millis=0; }
  done_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  crashes=$(find "$findings" -type f | wc -l)
  verdict=ok
  if [ "$status" -ne 0 ] || [ "$crashes" -gt 0 ]; then verdict="FOUND ($crashes input(s), see $log)"; failed=1; fi
  summary+=("$(printf '%-18s %10s runs %6s edges %5d.%01d s  %s' "$target" "${done_runs:-?}" "${coverage:-?}" \
    $((millis / 1000)) $((millis % 1000 / 100)) "$verdict")")
done

echo
echo "Fuzz summary ($runs runs per target, ASan+UBSan, corpora in $out/corpus):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
