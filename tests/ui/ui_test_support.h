// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: one QApplication (offscreen), running the posted
// events (disposals included), and a private ENV:/ENVARC: per test.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/message_table.h"
#include "support/test_support.h"

class QApplication;

namespace pullvex::test {

// Creates the application on first use; every window test calls it in SetUp.
QApplication& uiApplication();

// Runs pending events and the deferred deletions of closed windows.
void runPostedEvents();

// A test with the application, the English messages and its own settings dirs.
class UiTest : public ::testing::Test {
 protected:
  UiTest();  // the application exists before any widget member of a fixture
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] std::filesystem::path envPullvex() const { return m_override->envDir() / "Pullvex"; }
  [[nodiscard]] std::filesystem::path envarcPullvex() const { return m_override->envarcDir() / "Pullvex"; }

  MessageTable messages;
  std::unique_ptr<TempDir> m_temp;
  std::unique_ptr<PullvexEnvOverride> m_override;
};

}  // namespace pullvex::test
