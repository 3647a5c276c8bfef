// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_downloads.h"

#include <algorithm>

#include "core/download_entry.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/worker_stop.h"
#include "platform/user_dirs.h"
#include "profiles/profile_file.h"

namespace pullvex {
namespace {

bool goodStatus(std::int32_t status) { return status >= 200 && status < 300; }
// There is no upper bound, so 404 and 503 both count, while 0, 1xx and 3xx give no verdict by
// status alone.
bool refusingStatus(std::int32_t status) { return status >= 400 && status != 401 && status != 407; }

// Watches one row from the list's side, so that a row removed at once on success
// ("Remove successful") is judged on its way out.
class FirstAnswerWatch final : public DownloadListObserver {
 public:
  FirstAnswerWatch(Engine& engine, RowId row, std::chrono::steady_clock::time_point deadline)
      : m_engine(engine), m_row(row), m_deadline(deadline) {
    // The list now refers to this object until the destructor takes it back, so the watch can't be
    // copied and the engine must outlive it.
    m_engine.list.addObserver(this);
  }
  ~FirstAnswerWatch() override { m_engine.list.removeObserver(this); }
  FirstAnswerWatch(const FirstAnswerWatch&) = delete;
  FirstAnswerWatch& operator=(const FirstAnswerWatch&) = delete;

  // The entry is still readable here, so a row that finished well gives 0 even though it is
  // leaving; only a row without any answer yet counts as removed. A verdict already held is kept.
  void rowAboutToBeRemoved(RowId row) override {
    if (row != m_row || m_verdict) return;
    if (const DownloadEntry* entry = m_engine.list.entry(row)) m_verdict = firstAnswerOf(*entry);
    if (!m_verdict) m_verdict = ScriptResult{kScriptError, "the download was removed in Pullvex"};
  }

  std::optional<ScriptResult> check() {
    if (m_verdict) return m_verdict;
    DownloadEntry* entry = m_engine.list.entry(m_row);
    if (entry == nullptr) return ScriptResult{kScriptError, "the download was removed in Pullvex"};
    std::optional<ScriptResult> verdict = firstAnswerOf(*entry);
    // The entry is judged before the clock, so an answer that is in when the deadline passes still
    // counts.
    if (!verdict && std::chrono::steady_clock::now() >= m_deadline)
      verdict = ScriptResult{kScriptError, "the server gave Pullvex no answer in time"};
    if (verdict && verdict->code != kScriptOk) drop(*entry);
    // Stored after drop(), so that this verdict, such as the timeout's reason, replaces whatever
    // rowAboutToBeRemoved() notes while the row goes.
    m_verdict = verdict;
    return verdict;
  }

 private:
  // The browser fetches it instead: Pullvex's attempt stops and leaves no row.
  void drop(DownloadEntry& entry) {
    // Stopping needs the entry, so it comes before the removal; the reference must not be used
    // afterwards.
    if (entryRunning(entry)) stopRunningEntry(m_engine, entry, true, false);
    (void)m_engine.list.removeRow(m_row);
  }

  Engine& m_engine;
  RowId m_row;
  std::chrono::steady_clock::time_point m_deadline;
  std::optional<ScriptResult> m_verdict;
};

}  // namespace

// Signs of success are tested first: a row with status 206 that has failed since still gives 0
// with "206". A 401 without bytes gives none until the row fails or ends.
std::optional<ScriptResult> firstAnswerOf(const DownloadEntry& entry) {
  if (goodStatus(entry.httpStatus)) return ScriptResult{kScriptOk, std::to_string(entry.httpStatus)};
  if (entry.finished != 0 && entry.state == stateDone) return ScriptResult{kScriptOk, {}};
  if (entry.doneBytes > 0) return ScriptResult{kScriptOk, {}};
  if (refusingStatus(entry.httpStatus))
    return ScriptResult{kScriptError, "the server refused Pullvex: " + std::to_string(entry.httpStatus)};
  // A row that waits for its turn (queued, not started) is no failure yet.
  if (entry.state == stateFailed || (entry.finished != 0 && entry.state != stateDone)) {
    std::string why = "Pullvex could not fetch it";
    if (!entry.infoText.empty() && entry.infoText != "--") why += ": " + entry.infoText;
    return ScriptResult{kScriptError, why};
  }
  return std::nullopt;
}

ProgramDownloads::ProgramDownloads(Engine& engine, std::chrono::milliseconds patience)
    : m_engine(engine), m_patience(patience) {}

std::string ProgramDownloads::saveDirFor(const std::string& config) {
  // The profile that addDownload takes for this name: the first one when none has it.
  const int index = std::max(m_engine.profileNames.indexOf(config.empty() ? std::string_view("Default") : config), 0);
  // With no profiles at all the index is still 0, and this check leads to the user's download
  // directory.
  if (static_cast<std::size_t>(index) < m_engine.profileNames.size()) {
    if (std::optional<std::string> dir = readProfileSaveDir(m_engine.profileNames.at(static_cast<std::size_t>(index))))
      return *dir;
  }
  return userDownloadDir().string();
}

bool ProgramDownloads::selectUnfinished(const std::string& url) {
  for (const RowId row : m_engine.list.children(noRow)) {
    const DownloadEntry* entry = m_engine.list.entry(row);
    // The URL must match exactly, character for character; rows with useInputFile set are passed
    // over.
    if (entry == nullptr || entry->useInputFile != 0 || entry->nodeName != url) continue;
    const bool unfinished = entry->running != 0 || entry->state == stateWaiting;
    if (!unfinished) continue;
    m_engine.list.setActiveRow(row);
    return true;
  }
  return false;
}

// Takes the last top-level row, so it must be called right after the add, before another row can
// follow.
PendingAnswer ProgramDownloads::firstAnswerOfNewest() {
  const std::vector<RowId>& rows = m_engine.list.children(noRow);
  if (rows.empty()) return [] { return std::optional<ScriptResult>(ScriptResult{kScriptError, "no download"}); };
  // The patience runs from here, not from the first question. Copies of the returned function
  // share this one watch, and the last copy to go unregisters it.
  auto watch = std::make_shared<FirstAnswerWatch>(m_engine, rows.back(), std::chrono::steady_clock::now() + m_patience);
  return [watch] { return watch->check(); };
}

}  // namespace pullvex
