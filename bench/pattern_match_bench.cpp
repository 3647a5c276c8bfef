// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard pattern matcher against 1 MiB texts. Goal: well under 50 ms per text
// for a pattern with many "#?", including the first match on a fresh pattern (the
// states of the automaton are built on the way).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/program_settings.h"
#include "automation/pattern_match.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Lower-case letters and URL punctuation, so every "#?" has many places to stop.
std::string urlishText(std::size_t size, std::string_view tail) {
  std::mt19937 random(2026);
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz/.:-_";
  std::string text = "http://";
  text.reserve(size);
  while (text.size() + tail.size() < size) text.push_back(kAlphabet[random() % kAlphabet.size()]);
  text += tail;
  return text;
}

const std::string kManyAny = "(http|ftp)#?a#?b#?c#?d#?e#?f#?g#?h#?i#?j#?k#?l#?m#?n#?o#?p#?(.lha|.zip|.iso)";

void matchOnce(benchmark::State& state, const std::string& pattern, const std::string& text, bool expected,
               bool freshPattern) {
  std::optional<pullvex::PatternMatcher> warm = pullvex::PatternMatcher::compile(pattern);
  for (auto _ : state) {
    if (freshPattern) warm = pullvex::PatternMatcher::compile(pattern);
    const bool matched = warm->matches(text);
    if (matched != expected) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ManyAnyFreshPatternMatch(benchmark::State& state) {
  static const std::string text = urlishText(kMiB, "abcdefghijklmnop.zip");
  matchOnce(state, kManyAny, text, true, true);
}
void BM_ManyAnyFreshPatternNoMatch(benchmark::State& state) {
  static const std::string text = urlishText(kMiB, "abcdefghijklmnop.zi");
  matchOnce(state, kManyAny, text, false, true);
}
void BM_ManyAnyWarmPattern(benchmark::State& state) {
  static const std::string text = urlishText(kMiB, "abcdefghijklmnop.zip");
  matchOnce(state, kManyAny, text, true, false);
}
void BM_DefaultPattern(benchmark::State& state) {
  static const std::string text = urlishText(kMiB, ".tgz");
  matchOnce(state, std::string(pullvex::kDefaultClipboardPattern), text, true, true);
}
void BM_ComplementAndRepeats(benchmark::State& state) {
  static const std::string text = urlishText(kMiB, ".zip");
  matchOnce(state, "#?~(#?(.exe|.bat))#(?|[a-z])'.zip", text, true, true);
}

BENCHMARK(BM_ManyAnyFreshPatternMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAnyFreshPatternNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyAnyWarmPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplementAndRepeats)->Unit(benchmark::kMillisecond);

}  // namespace
