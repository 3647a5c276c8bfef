// SPDX-License-Identifier: GPL-3.0-or-later
// The real pullvex (offscreen) with a segmented "Default" profile, driven by pullvex-cmd
// DOWNLOAD as a user's script drives it, in a temp dir of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error_reporter.h"
#include "core/message_table.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "app/first_run.h"
#include "app/settings_file.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex::test {

class IgnoredErrors : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view) override {}
};

// pullvex in the background with its output in files; asked to quit at the end and
// killed if it is still running 10 s later.
class RunningPullvex : public RunningProgram {
 public:
  explicit RunningPullvex(const std::filesystem::path& outDir) : RunningProgram(progDir() / "pullvex", outDir) {}
  ~RunningPullvex() {
    if (running()) (void)quit(std::chrono::seconds(10));
  }
};

class SegmentedProgramTest : public ::testing::Test {
 protected:
  // The first run's settings, with the "Default" profile segmented into `segments`.
  void makeDefaultSegmented(const std::string& segments) {
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
    MessageTable messages;
    IgnoredErrors errors;
    DownloadProfile profile = editorInitialProfile();
    (void)loadProfile("Default", profile, messages, errors);
    profile.setInteger(ProfileProperty::Segmented, 1);
    profile.setText(ProfileProperty::SegmentCount, segments);
    ASSERT_EQ(saveProfile(profile, "Default", true, messages, errors), ProfileFileStatus::ok);
  }

  // Every program is built, the save directory is there, and pullvex listens.
  void startProgram(RunningPullvex& pullvex) {
    for (const char* program : {"pullvex", "pullvex-cmd", "worker/wget"}) {
      ASSERT_TRUE(std::filesystem::exists(progDir() / program)) << program << " is not built";
    }
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dirs.runtimeDir() / "Pullvex") || !pullvex.running(); },
                          std::chrono::seconds(15)));
    ASSERT_TRUE(pullvex.running()) << pullvex.err();
  }

  ProgramRun download(const std::string& url) {
    return runProgram(
      {(progDir() / "pullvex-cmd").string(), "DOWNLOAD", "URL=" + url, "CONFIG=Default", "SAVEDIR=" + saveDir.string()},
      std::chrono::seconds(30));
  }

  TempDir root{"pullvex-e2e-segments"};
  PullvexEnvOverride dirs{root.path()};
  ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
  std::filesystem::path saveDir = root.path() / "saved";
};

}  // namespace pullvex::test
