// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/spawn_pool.h"

#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives SpawnPool with real child processes: submit hands over requests, the pool's threads start
// them, and takeDone returns the results once pollFd is readable. Results may come in any order,
// so the ticket ties each one to its request. The tests check that starts side by side keep their
// descriptors apart, that a failed start is delivered like any other result, and that destroying
// the pool ends children nobody took.
const std::string kHelper = PLATFORM_FD3_ECHO;

SpawnRequest helperRequest(std::uint64_t ticket, const std::vector<std::string>& arguments,
                           std::vector<std::string> fd3) {
  SpawnRequest request;
  request.ticket = ticket;
  request.path = kHelper;
  request.argv = {"fd3_echo"};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.extraArgsOnFd3 = std::move(fd3);
  return request;
}

// Takes results as the pool's descriptor says they are there, until count came.
std::vector<SpawnDone> takeAll(SpawnPool& pool, std::size_t count) {
  std::vector<SpawnDone> all;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Gives up after 30 seconds and returns what it has, so callers must check the size before they
  // index into the result.
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    // The result of poll doesn't matter, since takeDone is asked either way; the 100 ms limit only
    // makes sure the deadline is looked at regularly.
    pollfd ready{pool.pollFd(), POLLIN, 0};
    (void)::poll(&ready, 1, 100);
    for (SpawnDone& done : pool.takeDone()) all.push_back(std::move(done));
  }
  return all;
}

// Spawns on several threads at once: each child gets its own arguments on fd 3 and
// none of the pipes of the starts beside it.
TEST(SpawnPoolTest, EveryChildOfConcurrentStartsGetsItsOwnArgumentsAndNoOtherDescriptor) {
  test::TempDir dir("pullvex-spawn-pool");
  SpawnPool pool(4);
  constexpr std::uint64_t kChildren = 24;
  for (std::uint64_t i = 0; i < kChildren; ++i) {
    // Even tickets write back their fd 3 arguments and odd ones list their descriptors, so twelve
    // children check each side.
    const std::string mode = i % 2 == 0 ? "echo" : "fds";
    pool.submit(helperRequest(i, {mode, dir.file("out" + std::to_string(i))}, {"argument", std::to_string(i)}));
  }
  // A start counts as in flight until its result is taken, so the number is still 24 here however
  // many children already run.
  EXPECT_EQ(pool.inFlight(), kChildren);
  std::vector<SpawnDone> done = takeAll(pool, kChildren);
  ASSERT_EQ(done.size(), kChildren);
  EXPECT_EQ(pool.inFlight(), 0u);
  std::map<std::uint64_t, int> tickets;
  for (SpawnDone& result : done) {
    ++tickets[result.ticket];
    ASSERT_TRUE(result.child.ok()) << result.child.error().message;
    // A result only says that the program was started; the output file is complete once the child
    // has ended.
    ASSERT_TRUE(result.child.value().waitForExit(10s));
    const std::string out = test::readFile(dir.file("out" + std::to_string(result.ticket)));
    if (result.ticket % 2 == 0) {
      // The length 9 keeps the NUL after "argument", where a plain literal would stop. Ticket 2
      // must give "argument\0" and then "2\0".
      EXPECT_EQ(out, std::string("argument\0", 9) + std::to_string(result.ticket) + '\0');
    } else {
      EXPECT_NE(out.find("fd 3 pipe:"), std::string::npos) << out;
      EXPECT_EQ(out.find("fd 4"), std::string::npos) << "another start's pipe leaked in:\n" << out;
    }
  }
  EXPECT_EQ(tickets.size(), kChildren) << "each ticket once";
}

TEST(SpawnPoolTest, AFailedStartComesBackAsItsError) {
  SpawnPool pool(2);
  SpawnRequest request;
  request.ticket = 7;
  request.path = "/nonexistent/program";
  request.argv = {"program"};
  // submit has no error to return here; the failure arrives later as a SpawnDone with the same
  // ticket.
  pool.submit(std::move(request));
  std::vector<SpawnDone> done = takeAll(pool, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].ticket, 7u);
  EXPECT_FALSE(done[0].child.ok());
}

// The owner goes away with starts in flight: nothing it never heard of keeps running.
TEST(SpawnPoolTest, ChildrenWhoseResultsWereNeverTakenEndWithThePool) {
  test::TempDir dir("pullvex-spawn-pool");
  {
    SpawnPool pool(4);
    for (std::uint64_t i = 0; i < 12; ++i)
      pool.submit(helperRequest(i, {"wait-sigint", dir.file("out" + std::to_string(i))}, {}));
    // Waits until four children exist, so the pool is destroyed while helpers run that end only by
    // signal. The check after the block looks at once, so the destructor must not return before
    // they are reaped.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (test::childrenOfThisProcess().size() < 4 && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
  }
  EXPECT_TRUE(test::childrenOfThisProcess().empty()) << "killed and reaped";
}

}  // namespace
}  // namespace pullvex
