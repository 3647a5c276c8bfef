// SPDX-License-Identifier: GPL-3.0-or-later
// The readers that take outside bytes, each wrapped as one entry point that the fuzz
// targets drive and the regression test replays. Besides "no crash", each entry point
// checks that what the reader made of the bytes survives its own writer unchanged
// (read, write, read again gives the same), and aborts when it does not.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pullvex::fuzz {

using EntryPoint = void (*)(std::span<const std::uint8_t> bytes);

struct FuzzTarget {
  std::string_view name;  // also the folder name of its corpus and regression inputs
  EntryPoint run;
};

// The targets this build has (the automation readers only once their sources exist).
[[nodiscard]] std::span<const FuzzTarget> fuzzTargets();
[[nodiscard]] const FuzzTarget* findFuzzTarget(std::string_view name);

// Inputs that carry two texts (pattern and text, template and line) split at the
// first zero byte; without one, the second text is empty.
struct SplitInput {
  std::string_view first;
  std::string_view second;
};
[[nodiscard]] SplitInput splitAtZero(std::span<const std::uint8_t> bytes);

}  // namespace pullvex::fuzz
