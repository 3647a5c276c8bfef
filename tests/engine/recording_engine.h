// SPDX-License-Identifier: GPL-3.0-or-later
// An Engine over a real download list and message table with the recording views,
// as the engine and automation fixtures share it. A fixture derives from it (next to
// ::testing::Test) and its tests use the parts by name: list, window, errors, engine.
#pragma once

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/recording_views.h"

namespace pullvex::test {

// Nothing here reads the environment, so a fixture's private ENV: and runtime
// directories may be set up after these parts.
struct RecordingEngine {
  DownloadList list;
  MessageTable messages;
  ProgramSettings settings;
  ProfileNameTable profileNames;
  RecordingMainWindow window;
  RecordingSegmentWarning segmentWarning;
  RecordingUrlDialog urlDialog;
  RecordingErrors errors;
  FakeClock clock;
  Engine engine{list, messages, settings, profileNames, window, segmentWarning, urlDialog, errors, clock};
};

}  // namespace pullvex::test
