// SPDX-License-Identifier: GPL-3.0-or-later
// Every input that once broke a reader (found by scripts/fuzz.sh, or written by hand
// for a case the fuzzer must never lose) is replayed through the same entry point.
// An entry point aborts on a crash or a broken round trip, which fails the test.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzz_entry_points.h"

namespace pullvex::fuzz {
namespace {

std::filesystem::path regressionDir(std::string_view target) {
  return std::filesystem::path(PULLVEX_TEST_DATA) / "fuzz_regressions" / std::string(target);
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> targetNames() {
  std::vector<std::string> names;
  for (const auto& target : fuzzTargets()) names.emplace_back(target.name);
  return names;
}

// Only the targets with a folder of stored inputs; a target without one still gets the
// empty and one-byte inputs below.
std::vector<std::string> targetsWithStoredInputs() {
  std::vector<std::string> names;
  for (const auto& target : fuzzTargets())
    if (std::filesystem::is_directory(regressionDir(target.name))) names.emplace_back(target.name);
  return names;
}

class ReplayRegressions : public ::testing::TestWithParam<std::string> {};
class ReplayTinyInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplayRegressions, EveryStoredInputReadsCleanly) {
  const FuzzTarget* target = findFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  for (const auto& file : std::filesystem::directory_iterator(regressionDir(target->name))) {
    if (!file.is_regular_file()) continue;
    SCOPED_TRACE(file.path().filename().string());
    target->run(readAll(file.path()));
  }
}

TEST_P(ReplayTinyInputs, EmptyAndOneByteInputsReadCleanly) {
  const FuzzTarget* target = findFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  target->run({});
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t one = static_cast<std::uint8_t>(byte);
    target->run({&one, 1});
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReplayRegressions, ::testing::ValuesIn(targetsWithStoredInputs()),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Readers, ReplayTinyInputs, ::testing::ValuesIn(targetNames()),
                         [](const auto& info) { return info.param; });

// A folder of inputs whose target this build lacks would silently replay nothing.
TEST(FuzzRegressionFolders, EachNamesAKnownTarget) {
  const auto root = std::filesystem::path(PULLVEX_TEST_DATA) / "fuzz_regressions";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
  for (const auto& dir : std::filesystem::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    const std::string name = dir.path().filename().string();
    EXPECT_NE(findFuzzTarget(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace pullvex::fuzz
