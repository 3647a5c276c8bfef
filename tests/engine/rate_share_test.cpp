// SPDX-License-Identifier: GPL-3.0-or-later
// The shares of the speed limits over the running workers.
#include "engine/rate_share.h"

#include <gtest/gtest.h>

#include <vector>

namespace pullvex {
namespace {

// Rates are bytes per second, and MiB is built on KiB so the shares below divide evenly.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

// expected has one rate per entry of demands, in the same order; 0 means no limit, as a demand, as
// globalLimit and as a result.
struct ShareCase {
  const char* what;
  std::vector<RateDemand> demands;
  std::int64_t globalLimit;
  std::vector<std::int64_t> expected;
};

class ShareRates : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareRates, GivesEachWorkerItsShare) {
  const ShareCase& c = GetParam();
  EXPECT_EQ(shareRates(c.demands, c.globalLimit), c.expected) << c.what;
}

// A download's limit is divided by its segment count, the second number of a demand. In the mixed
// case 300 KiB over three workers is 100 KiB each, below the 512 KiB that MiB over 2 would allow.
// The 1 KiB floor wins over the global limit: 2 KiB over three workers still gives 1 KiB each.
INSTANTIATE_TEST_SUITE_P(
  Cases, ShareRates,
  ::testing::Values(
    ShareCase{"no limit anywhere", {{0, 1}, {0, 1}}, 0, {0, 0}},
    ShareCase{"a download's limit over its 8 segments", std::vector<RateDemand>(8, {MiB, 8}), 0,
              std::vector<std::int64_t>(8, 128 * KiB)},
    ShareCase{"never below 1 KiB/s a segment", std::vector<RateDemand>(4, {2 * KiB, 4}), 0,
              std::vector<std::int64_t>(4, KiB)},
    ShareCase{"the global limit over two plain downloads", {{0, 1}, {0, 1}}, MiB, {512 * KiB, 512 * KiB}},
    ShareCase{
      "a download held lower leaves the rest to the other", {{100 * KiB, 1}, {0, 1}}, MiB, {100 * KiB, 924 * KiB}},
    ShareCase{"the lower of the download's and the global share",
              {{MiB, 2}, {MiB, 2}, {0, 1}},
              300 * KiB,
              {100 * KiB, 100 * KiB, 100 * KiB}},
    ShareCase{"a global limit smaller than 1 KiB/s a worker", {{0, 1}, {0, 1}, {0, 1}}, 2 * KiB, {KiB, KiB, KiB}}),
  [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace pullvex
