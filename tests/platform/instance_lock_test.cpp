// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instance_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

TEST(InstanceLock, ASecondInstanceFindsTheFirst) {
  test::TempDir root("pullvex-lock");
  // Declared after root, so it is destroyed before the directory it points into.
  test::PullvexEnvOverride dirs(root.path());
  auto first = acquireInstanceLock();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(std::filesystem::exists(dirs.runtimeDir() / kInstanceLockName));

  auto second = acquireInstanceLock();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, kAlreadyRunning);

  // Another process sees it the same way.
  const pid_t pid = ::fork();
  // Exit code 0 means "already running", 1 that the child got the lock, 2 another error. _exit
  // skips destructors, so the child does not clean up the parent's directory or lock object.
  if (pid == 0) ::_exit(acquireInstanceLock().ok() ? 1 : acquireInstanceLock().error().code == kAlreadyRunning ? 0 : 2);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Released explicitly, because first stays in scope until the test ends.
  first.value().release();
  auto third = acquireInstanceLock();
  EXPECT_TRUE(third.ok()) << "free again once the first is gone";
}

// A caller that saw kAlreadyRunning here would look for an instance that does not exist, so a
// failed set-up needs a code of its own.
TEST(InstanceLock, AnUnusableRuntimeDirectoryIsAnErrorNotAnotherInstance) {
  test::TempDir root("pullvex-lock");
  test::ScopedEnv runtime("PULLVEX_RUNTIME", root.file("plain-file"));
  ASSERT_TRUE(test::writeFile(root.file("plain-file"), "x"));
  auto lock = acquireInstanceLock();
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.error().code, kAlreadyRunning);
}

}  // namespace
}  // namespace pullvex
