// SPDX-License-Identifier: GPL-3.0-or-later
// Timestamps of the program's steps, for the benches that take a download apart step by
// step. With PULLVEX_TRACE naming a file, every traceStep appends one line to it:
//   <wall clock, microseconds since the epoch> <CPU of the calling thread, microseconds> <step> [<a> [<b>]]
// Without it, traceStep costs one test of a flag. The wall clock is the system's, so a
// script can put the lines beside its own `date +%s.%N`.
#pragma once

#include <cstdint>
#include <string_view>

namespace pullvex {

[[nodiscard]] bool stepTraceOn();
void traceStep(std::string_view step, std::int64_t a = -1, std::int64_t b = -1);

}  // namespace pullvex
