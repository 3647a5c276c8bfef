// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in-process, as a user meets it: the real windows (offscreen), the
// real report port, the real worker and a loopback nginx, driven through the windows.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/download_list.h"
#include "profiles/download_profile.h"
#include "servers/test_servers.h"
#include "app/program.h"
#include "app/qt_front_end.h"
#include "support/test_support.h"

namespace pullvex {

class MainWindow;
class UrlDialog;

namespace test {

class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture();
  void TearDown() override;

  // Starts the program (after any queue or profile the test prepared).
  void startProgram();
  // Quits as the loop would and runs the shutdown; the program can be started again.
  void stopProgram();

  // A profile file, listed in Main.cfg after the "Default" profile.
  void addProfile(const std::string& name, const DownloadProfile& profile);
  // A profile that splits into `segments` ranges.
  [[nodiscard]] static DownloadProfile segmentedProfile(int segments);

  // nginx over docs(), started on first use; /slow/ at slowRate bytes per second.
  NginxServer& nginx();
  [[nodiscard]] const std::filesystem::path& docs() const { return m_docs.path(); }
  [[nodiscard]] std::filesystem::path saveDir() const { return m_root.path() / "downloads"; }
  [[nodiscard]] const std::filesystem::path& root() const { return m_root.path(); }

  // The Add dialog filled as a user fills it, closed by "Download" (start) or "Add to
  // list"; the new row, noRow when none was added.
  RowId addThroughDialog(const std::string& url, const std::string& profile = "Default", bool start = true);
  // The dialog that opened last, or null.
  [[nodiscard]] UrlDialog* lastDialog() const;

  [[nodiscard]] MainWindow& window() const;
  [[nodiscard]] DownloadList& list() const { return m_program->list(); }
  [[nodiscard]] const DownloadEntry& entry(RowId row) const;
  // Selects the rows in the list view, as a click and Ctrl-clicks do.
  void select(const std::vector<RowId>& rows);

  // Waits for done while the loop runs; false when it did not come within timeout.
  [[nodiscard]] static bool waitFor(const std::function<bool()>& done,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Until every worker of the program has ended and is reaped.
  [[nodiscard]] bool workersEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until the row and its segments run, each with its own worker.
  [[nodiscard]] bool runningWithSegments(RowId row, int segments);

  TempDir m_root{"pullvex-windows"};
  TempDir m_docs{"pullvex-windows-docs"};
  PullvexEnvOverride m_env{m_root.path()};
  ScopedEnv m_home{"HOME", m_root.path().string()};
  // Offscreen, but on the display the screenshot script gives.
  ScopedEnv m_qpa{"QT_QPA_PLATFORM", std::getenv("PULLVEX_SHOT_DIR") ? "xcb" : "offscreen"};
  std::int64_t slowRate = 256 * 1024;
  std::unique_ptr<NginxServer> m_nginx;
  std::unique_ptr<QtFrontEnd> m_frontEnd;
  std::unique_ptr<Program> m_program;
  std::vector<std::string> m_profileNames{"Default"};
  // The program's own automation pieces (clipboard watch, scripting port), as main adds them.
  bool withAutomation = false;
  // The queue's first wait before a retry.
  std::chrono::milliseconds firstRetryDelay = kFirstRetryDelay;
};

}  // namespace test
}  // namespace pullvex
