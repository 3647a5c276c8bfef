// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/step_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace pullvex {
namespace {

std::int64_t microseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Opened at the first use and left to the exit to flush and close: the last steps of a
// program that quits are written too.
std::FILE* traceFile() {
  static std::FILE* const file = [] {
    const char* path = std::getenv("PULLVEX_TRACE");
    if (path == nullptr || *path == '\0') return static_cast<std::FILE*>(nullptr);
    std::FILE* opened = std::fopen(path, "ae");
    if (opened != nullptr) std::setvbuf(opened, nullptr, _IOFBF, 1 << 16);
    return opened;
  }();
  return file;
}

}  // namespace

bool stepTraceOn() { return traceFile() != nullptr; }

void traceStep(std::string_view step, std::int64_t a, std::int64_t b) {
  std::FILE* file = traceFile();
  if (file == nullptr) return;
  std::fprintf(file, "%lld %lld %.*s", static_cast<long long>(microseconds(CLOCK_REALTIME)),
               static_cast<long long>(microseconds(CLOCK_THREAD_CPUTIME_ID)), static_cast<int>(step.size()),
               step.data());
  if (a >= 0) std::fprintf(file, " %lld", static_cast<long long>(a));
  if (b >= 0) std::fprintf(file, " %lld", static_cast<long long>(b));
  std::fputc('\n', file);
}

}  // namespace pullvex
