// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in-process (offscreen windows, the real port and worker) against
// nginx serving the test's own folder: a fixture for the tests of whole downloads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "engine/worker_launcher.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "servers/test_servers.h"
#include "app/first_run.h"
#include "app/program.h"
#include "app/qt_front_end.h"
#include "app/settings_file.h"
#include "support/test_support.h"

namespace pullvex::test {

class InProcessProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_nginx.start());
    std::filesystem::create_directories(m_saveDir);
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
  }
  void TearDown() override {
    if (m_program) (void)m_program->shutDown();
    m_program.reset();
    m_frontEnd.reset();
  }

  // The Default profile with the given segments (0: not segmented) and --limit-rate
  // in MiB a second (0: none).
  void setDefaultProfile(int segments, int limitMiB = 0) {
    class IgnoredErrors : public ErrorReporter {
     public:
      void showErrorWindow(std::string_view) override {}
    };
    MessageTable messages;
    IgnoredErrors errors;
    DownloadProfile profile = editorInitialProfile();
    (void)loadProfile("Default", profile, messages, errors);
    profile.setInteger(ProfileProperty::Segmented, segments > 0 ? 1 : 0);
    if (segments > 0) profile.setText(ProfileProperty::SegmentCount, std::to_string(segments));
    profile.setInteger(ProfileProperty::LimitSpeed, limitMiB > 0 ? 1 : 0);
    if (limitMiB > 0) {
      profile.setText(ProfileProperty::SpeedLimit, std::to_string(limitMiB));
      profile.setInteger(ProfileProperty::SpeedUnit, 2);  // "m"
    }
    ASSERT_EQ(saveProfile(profile, "Default", true, messages, errors), ProfileFileStatus::ok);
  }
  void startProgram() {
    static int argc = 1;
    static char arg0[] = "in_process_program";
    static char* argv[] = {arg0, nullptr};
    m_frontEnd = std::make_unique<QtFrontEnd>(argc, argv);
    ProgramOptions options;
    options.progDir = progDir();
    options.workerGrace = std::chrono::milliseconds(1000);
    m_program = std::make_unique<Program>(*m_frontEnd, options);
    ASSERT_TRUE(m_program->startUp().running);
  }
  // Starts a download of the server's path with the Default profile into the save
  // folder; adjust changes the request first. The new row.
  RowId download(const std::string& path, const std::function<void(DownloadRequest&)>& adjust = {}) {
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = "Default";
    request.url = m_nginx.url(path);
    request.saveDir = m_saveDir.string();
    if (adjust) adjust(request);
    const int before = m_program->list().childCount(noRow);
    EXPECT_EQ(m_program->launcher()->addDownload(request), AddResult::added);
    return m_program->list().childAt(noRow, before);
  }
  // Every row has left the working state (and holds it for a moment: a checksum is
  // checked after the end).
  bool waitUntilEnded(const std::vector<RowId>& rows, int milliseconds) {
    return QTest::qWaitFor(
      [&] {
        for (const RowId row : rows) {
          const DownloadEntry* e = m_program->list().entry(row);
          if (!e || e->state == stateWorking || e->state == stateWaiting) return false;
        }
        return true;
      },
      milliseconds);
  }
  const DownloadEntry& entry(RowId row) { return *m_program->list().entry(row); }
  void expectSaved(const std::string& file, std::int64_t size) {
    EXPECT_EQ(sha256OfFile(m_saveDir / file), sha256OfPattern(0, size)) << file;
  }

  TempDir m_root{"pullvex-in-process"};
  PullvexEnvOverride m_env{m_root.path()};
  ScopedEnv m_home{"HOME", m_root.path().string()};
  ScopedEnv m_qpa{"QT_QPA_PLATFORM", "offscreen"};
  TempDir m_docs{"pullvex-in-process-docs"};
  NginxServer m_nginx{m_docs.path()};
  std::filesystem::path m_saveDir = m_root.path() / "saved";
  std::unique_ptr<QtFrontEnd> m_frontEnd;
  std::unique_ptr<Program> m_program;
};

}  // namespace pullvex::test
