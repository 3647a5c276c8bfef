// SPDX-License-Identifier: GPL-3.0-or-later
// An Engine with a real launcher and report port whose worker is the fake worker
// (tests/engine/fake_worker.cpp), in a private runtime directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_engine.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "support/engine_loop.h"
#include "support/test_support.h"

namespace pullvex::test {

inline constexpr std::chrono::milliseconds kTestHandshakeTimeout{1500};

// One worker's line of a record file, as key -> value.
using WorkerRecord = std::map<std::string, std::string>;

inline std::vector<WorkerRecord> readRecords(const std::filesystem::path& file) {
  std::vector<WorkerRecord> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    WorkerRecord record;
    const std::size_t argsAt = line.find(" args=");
    std::istringstream words(line.substr(0, argsAt));
    for (std::string word; words >> word;) {
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos) record[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (argsAt != std::string::npos) record["args"] = line.substr(argsAt + 6);
    records.push_back(record);
  }
  return records;
}

inline bool processExists(std::int32_t pid) {
  // A zombie still has /proc/PID; a reaped process has none.
  return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid));
}

class LaunchFixture : public ::testing::Test, public RecordingEngine {
 protected:
  LaunchFixture() : envOverride(tmp.path()) {
    profileNames.assign({"Default", "Segmented"});
    saveTestProfile("Default", false, "");
    saveTestProfile("Segmented", true, "3");
  }

  void SetUp() override {
    LauncherOptions options;
    options.workerPath = PULLVEX_FAKE_WORKER;
    options.progDir = tmp.path();
    options.handshakeTimeout = handshakeTimeout;
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    auto opened = ReportPort::open(engine);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
    launcher->setReportPort(port.get());
  }

  void TearDown() override {
    if (launcher) launcher->registry().stopAll(std::chrono::seconds(1));
  }

  void saveTestProfile(const std::string& name, bool segmented, const std::string& count) {
    DownloadProfile profile;
    profile.setInteger(ProfileProperty::Segmented, segmented ? 1 : 0);
    profile.setText(ProfileProperty::SegmentCount, count);
    profile.setText(ProfileProperty::ProxyAddress, "proxy.example:3128");
    ASSERT_EQ(saveProfile(profile, name, false, messages, errors), ProfileFileStatus::ok);
  }

  std::string writeScript(const std::string& name, const std::string& text) {
    const std::string path = tmp.file(name + ".script");
    EXPECT_TRUE(writeFile(path, text));
    return path;
  }

  DownloadRequest scriptRequest(const std::string& script, const std::string& profile = "Default") {
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = profile;
    request.url = "fake:" + script;
    return request;
  }

  // The only top-level row added last.
  RowId lastRow() const {
    const auto& top = list.children(noRow);
    return top.empty() ? noRow : top.back();
  }

  // Runs the event loop's share of the engine until done() or the time-out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return pumpEngine(*port, *launcher, done, timeout);
  }

  bool pumpUntilFinished(RowId row) {
    return pump([&] {
      const DownloadEntry* entry = list.entry(row);
      return entry && entry->finished == 1;
    });
  }

  bool logHas(const DownloadEntry& entry, const std::string& text) const {
    return entry.logText.find(text) != std::string::npos;
  }

  // Short, for the tests of a failing handshake; tests that start many workers on a
  // busy machine take a longer one.
  std::chrono::milliseconds handshakeTimeout = kTestHandshakeTimeout;
  TempDir tmp;
  PullvexEnvOverride envOverride;
  std::unique_ptr<WorkerLauncher> launcher;
  std::unique_ptr<ReportPort> port;
};

}  // namespace pullvex::test
