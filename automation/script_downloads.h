// SPDX-License-Identifier: GPL-3.0-or-later
// The running program as the scripting commands see it (ScriptDownloads): where an
// empty SAVEDIR saves, the row a URL already has, and the first answer of a new
// download for DOWNLOAD WAIT.
//
// The first answer is good once the server sent a 2xx (the body follows; a segmented
// download's probe counts), once bytes arrived (FTP), or once the download finished
// well. It is a refusal at a 4xx or 5xx status (not 401 or 407, which a retry with
// credentials answers), when the worker ends without a good answer, and when none came
// within the patience. A refused download stops and its row goes: the browser that
// waited fetches it itself.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "automation/script_commands.h"
#include "core/download_list.h"

namespace pullvex {

struct DownloadEntry;
struct Engine;

inline constexpr std::chrono::seconds kFirstAnswerPatience{120};

// The verdict on the first answer from the entry as it stands; none while it waits.
[[nodiscard]] std::optional<ScriptResult> firstAnswerOf(const DownloadEntry& entry);

class ProgramDownloads final : public ScriptDownloads {
 public:
  explicit ProgramDownloads(Engine& engine, std::chrono::milliseconds patience = kFirstAnswerPatience);
  [[nodiscard]] std::string saveDirFor(const std::string& config) override;
  bool selectUnfinished(const std::string& url) override;
  [[nodiscard]] PendingAnswer firstAnswerOfNewest() override;

 private:
  Engine& m_engine;
  std::chrono::milliseconds m_patience;
};

}  // namespace pullvex
