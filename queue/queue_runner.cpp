// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_runner.h"

#include <algorithm>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/rate_sampler.h"
#include "engine/report_processing.h"
#include "engine/worker_launcher.h"

namespace pullvex {
namespace {

// Picks which download rows start and when, and tries network failures again. Starting the queue,
// ended workers and newly queued rows all lead to step(), which records failures, turns due
// retries into waiting rows, serves the rows queued by startWhenFree and then, while the queue
// runs, fills the free places in list order. Running rows are counted afresh from the list in each
// pass, so no counter can drift. The retry state spans m_failed, m_retries and m_exitCodes,
// because a row's failure and its worker's exit code may arrive in either order.
constexpr std::size_t kKeptExitCodes = 256;
constexpr int kServerErrorFrom = 500;

bool isQueueRow(const DownloadEntry& entry) { return entry.isUpdateCheck == 0; }

// A row that ended in this session has finished set or says it was stopped; one loaded
// from the list file tells by the end it was saved with, in any language.
bool endedBefore(const DownloadEntry& entry, const MessageTable& messages) {
  return rowEndOf(entry, messages) != RowEnd::none;
}

}  // namespace

void LauncherQueueStarter::startRow(RowId row) {
  DownloadList& list = m_launcher.engine().list;
  const RowId selected = list.activeRow();
  list.setActiveRow(row);
  (void)m_launcher.startSelectedDownload();
  list.setActiveRow(list.contains(selected) ? selected : noRow);
}

QueueRunner::QueueRunner(Engine& engine, QueueStarter& starter, std::chrono::milliseconds firstRetryDelay)
    : m_engine(engine), m_starter(starter), m_firstRetryDelay(firstRetryDelay) {}

void QueueRunner::start() {
  m_running = true;
  step();
  refreshView();
}

void QueueRunner::stop() {
  m_running = false;
  refreshView();
}

bool QueueRunner::isWaiting(RowId row) const {
  const DownloadEntry* entry = m_engine.list.entry(row);
  if (!entry || !isQueueRow(*entry)) return false;
  if (entry->state != stateWaiting || entry->running != 0 || entry->finished != 0) return false;
  if (entry->commandLine.empty()) return false;  // nothing that Start could run
  // A row the user stopped is in the waiting state too, so the state alone cannot tell it from one
  // that never ran.
  return !endedBefore(*entry, m_engine.messages);
}

bool QueueRunner::isRunningRow(RowId row) const {
  const DownloadEntry* entry = m_engine.list.entry(row);
  return entry && isQueueRow(*entry) && entry->running == 1;
}

void QueueRunner::step() {
  // A nested call is dropped, but what its caller stored first, an exit code or a row to start, is
  // kept for this pass or a later one.
  if (m_stepping) return;  // a start that reaches back here
  m_stepping = true;
  const std::int64_t now = m_engine.clock.nowMilliseconds();
  noteFailures(now);
  // Comes after noteFailures and before the starts, so that a retry decided with no delay can
  // become waiting and start in the same pass.
  makeDueRetriesWait(now);
  startRowsWhenFree();
  if (m_running) startWaitingRows();
  m_stepping = false;
  refreshView();
}

void QueueRunner::workerEnded(std::int32_t pid, int exitCode) {
  if (m_exitCodes.size() >= kKeptExitCodes) m_exitCodes.erase(m_exitCodes.begin());
  // Stored before step(), so that noteFailures can already find the code in this pass.
  m_exitCodes[pid] = exitCode;
  step();
}

// Looks at each failure once: while the queue runs and retries are on, the row's
// worker's exit code (when it comes) decides whether it is tried again.
void QueueRunner::noteFailures(std::int64_t now) {
  const bool retrying = m_running && m_engine.settings.queueRetries != 0;
  for (const RowId row : m_engine.list.children(noRow)) {
    const DownloadEntry* entry = m_engine.list.entry(row);
    if (!entry) continue;
    const bool failed = entry->state == stateFailed && entry->finished != 0;
    if (!failed) {
      m_failed.erase(row);
      continue;
    }
    // The row is entered even when no retry is wanted, so a failure first seen while the queue is
    // stopped is not taken up when it starts later.
    if (!m_failed.insert(row).second || !retrying) continue;
    // An existing record keeps its done count, so the allowed retries add up over the row's
    // repeated failures.
    Retry& retry = m_retries[row];
    retry.failedPid = entry->workerTask;
    retry.decided = entry->workerTask == 0;  // no worker ran: nothing on the network failed
    if (retry.decided) m_engine.list.notifyRowChanged(row);
  }
  for (auto it = m_retries.begin(); it != m_retries.end();) {
    if (!m_engine.list.contains(it->first)) {
      it = m_retries.erase(it);
      continue;
    }
    Retry& retry = it->second;
    if (!retry.decided) {
      const auto code = m_exitCodes.find(retry.failedPid);
      if (code != m_exitCodes.end()) decideRetry(it->first, retry, code->second, now);
    }
    ++it;
  }
}

bool QueueRunner::retryAhead(RowId row) const {
  const DownloadEntry* entry = m_engine.list.entry(row);
  if (!entry || entry->state != stateFailed || entry->finished == 0) return false;
  const auto retry = m_retries.find(row);
  const bool noted = m_failed.count(row) != 0;
  if (!noted) return m_running && m_engine.settings.queueRetries != 0;  // the next step looks at it
  return retry != m_retries.end() && (!retry->second.decided || retry->second.pending);
}

void QueueRunner::decideRetry(RowId row, Retry& retry, int exitCode, std::int64_t now) {
  retry.decided = true;
  const DownloadEntry* entry = m_engine.list.entry(row);
  if (!entry) return;
  const bool serverError = entry->httpStatus >= kServerErrorFrom && entry->httpStatus < 600;
  const bool networkReason = exitCode == kWorkerNetworkFailure || serverError;
  // A stored count of 0 or less still allows one retry; queueRetries is what turns retries off.
  const int allowed = std::clamp(m_engine.settings.queueRetryCount, 1, kMaxQueueRetries);
  if (!networkReason || retry.done >= allowed) {
    m_engine.list.notifyRowChanged(row);  // its failure is its end now
    return;
  }
  // Doubles with each retry made: a first delay of 30000 ms gives 30 s, 60 s and 120 s for done 0,
  // 1 and 2. The shift stops growing at 20, which keeps the default delay well within 64 bits.
  const std::int64_t delay = m_firstRetryDelay.count() << std::min(retry.done, 20);
  retry.dueAt = now + delay;
  retry.pending = true;
  const MessageTable& texts = m_engine.messages;
  // Rounded up to whole seconds, so 1500 ms reads as 2 and 30000 ms as 30.
  const std::string seconds = std::to_string((delay + 999) / 1000);
  appendRowLog(m_engine, row,
               texts.text(msg::networkFailureRetry) + std::to_string(retry.done + 1) +
                 texts.text(msg::networkFailureRetryOf) + std::to_string(allowed) + texts.text(msg::queueIn) + seconds +
                 texts.text(msg::queueS));
}

// A due retry makes its row waiting again, unless the user has meanwhile started,
// edited or deleted it.
void QueueRunner::makeDueRetriesWait(std::int64_t now) {
  for (auto& [row, retry] : m_retries) {
    if (!retry.pending || now < retry.dueAt) continue;
    // Cleared before the checks, so a retry the user has overtaken is dropped and does not use up
    // one of the allowed number.
    retry.pending = false;
    DownloadEntry* entry = m_engine.list.entry(row);
    if (!entry || entry->state != stateFailed || entry->running != 0) continue;
    ++retry.done;
    entry->state = stateWaiting;
    entry->finished = 0;
    setEntryText(*entry, &DownloadEntry::infoText, m_engine.messages.text(msg::waiting),
                 m_engine.settings.cutLongStrings != 0);
    // The row may start and fail again later in this same step; were it still in m_failed,
    // noteFailures would take that for the old failure and not retry it.
    m_failed.erase(row);
    appendRowLog(m_engine, row, m_engine.messages.text(msg::retryingNow));
    m_engine.list.notifyRowChanged(row);
  }
}

int QueueRunner::runningRows() const {
  const std::vector<RowId> rows = m_engine.list.children(noRow);
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [this](RowId r) { return isRunningRow(r); }));
}

int QueueRunner::directStartLimit() const {
  return std::max(kMinDirectStarts, simultaneousLimit(m_engine.settings.simultaneousDownloads));
}

bool QueueRunner::directStartAllowed() {
  // Rows deleted, started or stopped meanwhile wait no more.
  std::erase_if(m_startWhenFree, [this](RowId row) { return !isWaiting(row); });
  // Stale rows must be gone by now, or one that no longer waits would hold back a new download.
  return m_startWhenFree.empty() && runningRows() < directStartLimit();
}

void QueueRunner::startWhenFree(RowId row) {
  m_startWhenFree.push_back(row);
  step();
}

void QueueRunner::startRowsWhenFree() {
  if (m_startWhenFree.empty()) return;
  int running = runningRows();
  while (!m_startWhenFree.empty() && running < directStartLimit()) {
    const RowId row = m_startWhenFree.front();
    m_startWhenFree.pop_front();
    if (!isWaiting(row)) continue;
    m_starter.startRow(row);
    if (isRunningRow(row)) ++running;
  }
}

void QueueRunner::startWaitingRows() {
  const int limit = simultaneousLimit(m_engine.settings.simultaneousDownloads);
  const std::vector<RowId> rows = m_engine.list.children(noRow);
  // Includes rows that startRowsWhenFree has just started: with a limit of 3 and 5 of them
  // running, nothing starts here.
  int running = static_cast<int>(std::count_if(rows.begin(), rows.end(), [this](RowId r) { return isRunningRow(r); }));
  for (const RowId row : rows) {
    if (running >= limit) break;
    // The row list is a copy from before the starts; looking each row up again passes over one
    // removed meanwhile.
    if (!isWaiting(row)) continue;
    m_starter.startRow(row);
    // A start that failed at once leaves the row failed, not running: the next waits.
    if (isRunningRow(row)) ++running;
  }
}

QueueCounts QueueRunner::counts() const {
  QueueCounts counts;
  for (const RowId row : m_engine.list.children(noRow)) {
    const DownloadEntry* entry = m_engine.list.entry(row);
    if (!entry || !isQueueRow(*entry)) continue;
    ++counts.total;
    const auto retry = m_retries.find(row);
    // Keeps left above 0 while a failed row may yet be tried again, so the queue does not look
    // finished.
    const bool retryPending = retry != m_retries.end() && (retry->second.pending || !retry->second.decided);
    if (isRunningRow(row)) ++counts.running;
    if (isRunningRow(row) || isWaiting(row) || retryPending) ++counts.left;
  }
  return counts;
}

std::string QueueRunner::statusText() const {
  const MessageTable& texts = m_engine.messages;
  std::string status;
  if (m_running) {
    const QueueCounts c = counts();
    status = c.left == 0 ? texts.text(msg::queueRunningNothingWaiting)
                         : texts.text(msg::queueRunning) + std::to_string(c.left) + texts.text(msg::queueOf) +
                             std::to_string(c.total) + texts.text(msg::queueLeft);
  } else {
    status = texts.text(msg::queueStopped);
  }
  std::int64_t speed = 0;
  for (const RowId row : m_engine.list.children(noRow)) {
    // A negative rate counts as 0 and cannot lower the sum. Rates are added up with the queue
    // stopped too, as its downloads run on.
    if (isRunningRow(row)) speed += std::max<std::int64_t>(0, m_engine.list.entry(row)->rateHistory.back());
  }
  return status + "    " + texts.text(msg::totalSpeed) + rateText(speed, m_engine.locale.decimalPoint);
}

void QueueRunner::setView(QueueView* view) {
  m_view = view;
  // statusText is never empty, so the cleared text makes refreshView call the new view at once.
  m_shownStatus.clear();
  refreshView();
}

void QueueRunner::refreshView() {
  if (!m_view) return;
  std::string status = statusText();
  if (status == m_shownStatus && m_running == m_shownRunning) return;
  m_shownStatus = std::move(status);
  m_shownRunning = m_running;
  m_view->showQueueState(m_running, m_shownStatus);
}

}  // namespace pullvex
