// SPDX-License-Identifier: GPL-3.0-or-later
// An Engine over a real list and message table with the engine's recording views,
// in private runtime, ENV: and ENVARC: directories.
#pragma once

#include <gtest/gtest.h>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_engine.h"
#include "support/test_support.h"

namespace pullvex::test {

class AutomationFixture : public ::testing::Test, public RecordingEngine {
 protected:
  TempDir root{"pullvex-automation"};
  PullvexEnvOverride dirs{root.path()};

  std::vector<std::string> offeredUrls() const {
    std::vector<std::string> urls;
    for (const DialogFill& fill : urlDialog.opened) urls.push_back(fill.url);
    return urls;
  }
};

}  // namespace pullvex::test
