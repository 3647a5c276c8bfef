// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of an X11 startup id the running program acts on: the click's time and
// the message that ends the launcher's wait.
#include "app/window_activation.h"

#include <gtest/gtest.h>

namespace pullvex {
namespace {

TEST(StartupId, TheTimeOfTheClickIsTheNumberAfterTheLastTIME) {
  const struct {
    const char* id;
    std::optional<std::uint32_t> time;
  } cases[] = {
    {"launcher-7_TIME4711", 4711u}, {"a_TIME1_TIME22", 22u},      {"kde-1234-host-0", std::nullopt},
    {"x_TIME", std::nullopt},       {"x_TIME12ab", std::nullopt}, {"x_TIME99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(startupIdTime(c.id), c.time) << c.id;
}

TEST(StartupId, TheRemoveMessageEscapesBlanksQuotesAndBackslashes) {
  EXPECT_EQ(startupRemoveMessage("launcher-7_TIME4711"), "remove: ID=launcher-7_TIME4711");
  EXPECT_EQ(startupRemoveMessage("a b\"c\\d"), "remove: ID=a\\ b\\\"c\\\\d");
}

}  // namespace
}  // namespace pullvex
