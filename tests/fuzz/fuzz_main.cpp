// SPDX-License-Identifier: GPL-3.0-or-later
// One libFuzzer target; PULLVEX_FUZZ_TARGET names the entry point it drives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pullvex::fuzz::FuzzTarget* target = [] {
    const auto* found = pullvex::fuzz::findFuzzTarget(PULLVEX_FUZZ_TARGET);
    if (found == nullptr) {
      std::fprintf(stderr, "no fuzz target %s in this build\n", PULLVEX_FUZZ_TARGET);
      std::abort();
    }
    return found;
  }();
  target->run({data, size});
  return 0;
}
