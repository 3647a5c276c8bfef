// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that act as a second user (a peer, or the owner of a file, that is not us) need
// root. As root they run as they are; otherwise the test runs itself once more as root of
// a user namespace of its own, where the user's subordinate ids (unshare --map-auto, from
// /etc/subuid) make nobody a real second user, with mounts of its own, and nothing
// outside the namespace is touched.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace pullvex::test {

// Runs this test binary once more with only `testName` selected, as root of a new user
// namespace; the combined output of that run goes to `output`. Returns its exit status,
// or -1 when the namespace could not be made.
int runAsRootOfOwnUserNamespace(const std::string& testName, std::string& output);

// In a test body: `if (ranAsRootElsewhere()) return;`. False when this process is root
// and the test goes on here; true when the test ran (and passed or failed) in a namespace.
inline bool ranAsRootElsewhere() {
  if (::geteuid() == 0) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::string output;
  const int status = runAsRootOfOwnUserNamespace(name, output);
  EXPECT_EQ(status, 0) << "the test as root of a user namespace of its own (needs the uidmap package and "
                          "subordinate ids for this user in /etc/subuid and /etc/subgid):\n"
                       << output;
  EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << "the test did not run there:\n" << output;
  return true;
}

}  // namespace pullvex::test
