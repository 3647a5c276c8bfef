// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rate_share.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/download_list.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/segments.h"
#include "engine/worker_launcher.h"

namespace pullvex {

namespace {

// Divides the global limit among the running workers and signals those whose rate changes. reshare
// gathers the workers, finds each download's limit, lets shareRates work out the rates and sends
// them; m_sent carries what each pid holds from one call to the next. Inside shareRates this value
// stands for no cap, so that sorting and min work unchanged; outside it, 0 means no limit.
constexpr std::int64_t kNoCap = std::numeric_limits<std::int64_t>::max();

std::int64_t capOf(const RateDemand& demand) {
  if (demand.downloadLimit <= 0) return kNoCap;
  // A download's limit is split evenly: 1000000 over 4 workers gives 250000 each, unless
  // kMinWorkerRate is higher.
  return std::max(kMinWorkerRate, demand.downloadLimit / std::max(demand.downloadWorkers, 1));
}

// What a download's command line says with --limit-rate: the limit each of its workers
// starts with.
std::int64_t commandLimitOf(const DownloadEntry& download) {
  const WorkerCommand command = workerCommandOf(download.commandLine);
  return command.options ? command.options->limitRate : 0;
}

struct DownloadLimits {
  std::int64_t started = 0;  // its workers' own, from the command line
  std::int64_t wanted = 0;   // the download's: its own, else the command line's
};

struct RunningWorker {
  std::int32_t pid = 0;
  RowId download = noRow;
};

}  // namespace

std::vector<std::int64_t> shareRates(std::span<const RateDemand> demands, std::int64_t globalLimit) {
  std::vector<std::int64_t> rates(demands.size());
  for (std::size_t i = 0; i < demands.size(); ++i) rates[i] = capOf(demands[i]);
  if (globalLimit > 0 && !demands.empty()) {
    // Fill from the smallest cap up: each worker takes the even share of what is left,
    // or less when its own cap is lower.
    std::vector<std::size_t> order(demands.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rates[a] < rates[b]; });
    std::int64_t left = globalLimit;
    std::size_t remaining = order.size();
    for (const std::size_t i : order) {
      const std::int64_t share = left / static_cast<std::int64_t>(remaining);
      // With 900 to share and caps of 100, none and none, the first worker gets 100 and the others
      // 400 each, if the floor is lower.
      rates[i] = std::max(kMinWorkerRate, std::min(rates[i], share));
      // The floor can give out more than is left, so the rest is held at 0.
      left = std::max<std::int64_t>(0, left - rates[i]);
      --remaining;
    }
  }
  for (std::int64_t& rate : rates) {
    if (rate == kNoCap) rate = 0;
  }
  return rates;
}

std::int64_t globalRateLimit(const Engine& engine) {
  const ProgramSettings& settings = engine.settings;
  // Widened before the multiplication, which could overflow 32 bits.
  return settings.speedLimitOn != 0 && settings.speedLimit > 0 ? std::int64_t{settings.speedLimit} * 1024 : 0;
}

void RateGovernor::reshare(Engine& engine, WorkerRegistry& workers, const InitHandshakes& handshakes) {
  std::vector<RunningWorker> running;
  std::map<RowId, std::int32_t> workersOf;
  engine.list.forEachRow([&](RowId row, DownloadEntry& entry) {
    const std::int32_t pid = entry.workerTask;
    // A split row is passed over because its segments are counted as workers themselves.
    if (entry.running != 1 || pid <= 0 || entry.segMode == segModeSplit) return;
    // A worker still in its handshake gets no signal and takes no share yet.
    if (!workers.contains(pid) || handshakes.waitsFor(pid)) return;
    const RowId download = entry.segMode == segModeSegment ? engine.list.parentOf(row) : row;
    if (download == noRow) return;
    running.push_back({pid, download});
    ++workersOf[download];
  });
  std::map<RowId, DownloadLimits> limitsOf;
  std::vector<RateDemand> demands;
  std::vector<std::int64_t> startedWith;
  demands.reserve(running.size());
  // A second pass, because each demand needs the finished count of its download's workers.
  for (const RunningWorker& worker : running) {
    auto limits = limitsOf.find(worker.download);
    if (limits == limitsOf.end()) {
      DownloadLimits found;
      // A download without an entry keeps zeros, meaning no limit of its own.
      if (const DownloadEntry* download = engine.list.entry(worker.download)) {
        found.started = commandLimitOf(*download);
        found.wanted = download->rateLimit > 0 ? download->rateLimit : found.started;
      }
      limits = limitsOf.emplace(worker.download, found).first;
    }
    demands.push_back({limits->second.wanted, workersOf[worker.download]});
    startedWith.push_back(limits->second.started);
  }
  const std::vector<std::int64_t> rates = shareRates(demands, globalRateLimit(engine));
  // A worker that already holds its share is not signalled: with no limit changed, no
  // worker ever is.
  std::map<std::int32_t, std::int64_t> sent;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const std::int32_t pid = running[i].pid;
    const auto before = m_sent.find(pid);
    // A worker with no rate on record is taken to run at its command line's limit.
    const std::int64_t holds = before != m_sent.end() ? before->second : startedWith[i];
    if (holds == rates[i] || workers.sendRate(pid, rates[i])) sent.emplace(pid, rates[i]);
  }
  // Replacing the whole map forgets ended workers, so a reused pid does not inherit an old rate.
  m_sent = std::move(sent);
}

std::int64_t RateGovernor::sentTo(std::int32_t pid) const {
  const auto found = m_sent.find(pid);
  // 0 is a real rate, no limit, so -1 says that nothing is recorded.
  return found == m_sent.end() ? -1 : found->second;
}

}  // namespace pullvex
