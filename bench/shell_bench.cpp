// SPDX-License-Identifier: GPL-3.0-or-later
// The frame's two figures, with the real windows offscreen:
//   start-up: a queue of 255 rows, from the start of the start-up to the main window
//             shown (in-process, the application object included), and the real
//             program from exec to its report port being up;
//   loop:     100 report senders with update frequency 5: the main thread's CPU share
//             when each is the worker's own reporter and progress meter on a transfer at
//             full speed, and the loop's capacity when they send unpaced (a packet, then
//             wait for "PVOK", then the next).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTest>

#include "core/download_list.h"
#include "core/message_table.h"
#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "queue/url_list_file.h"
#include "app/program.h"
#include "app/qt_front_end.h"
#include "support/test_support.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "worker/progress_meter.h"
#include "worker/reporter.h"
#include "worker/stop_signal.h"

extern char** environ;

namespace {

using namespace pullvex;
using namespace std::chrono;
namespace fs = std::filesystem;

int g_argc = 1;
char g_arg0[] = "shell_bench";
char* g_argv[] = {g_arg0, nullptr};

double msSince(steady_clock::time_point t0) { return duration<double, std::milli>(steady_clock::now() - t0).count(); }

double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeQueue(const test::PullvexEnvOverride& env, int rows) {
  DownloadList list;
  MessageTable messages;
  for (int i = 0; i < rows; ++i) {
    DownloadEntry e;
    e.urlText = "http://mirror.example.org/pub/releases/archive-" + std::to_string(i) + ".tar.gz";
    e.nodeName = e.urlText;
    e.infoText = "Download successfully finished";
    e.doneText = "12,345,678";
    e.sizeText = "12,345,678";
    e.typeText = "application/gzip";
    e.saveDir = "/home/user/Downloads";
    e.commandLine =
      "\"/opt/pullvex/worker/wget\" --progress=bar:force -t \"20\" -P \"/home/user/Downloads\" \"" + e.urlText + "\"";
    list.insertFromTemplate(e, messages);
  }
  const auto bytes = encodeUrlList(list);
  fs::create_directories(env.envarcDir() / "Pullvex");
  (void)test::writeFile(env.envarcDir() / "Pullvex" / "Url.list", std::string(bytes.begin(), bytes.end()));
}

ProgramOptions options() {
  ProgramOptions o;
  o.progDir = test::progDir();
  return o;
}

void benchStartup() {
  test::TempDir root{"pullvex-bench-startup"};
  test::PullvexEnvOverride env{root.path()};
  writeQueue(env, 255);
  std::vector<double> times;
  for (int run = 0; run < 10; ++run) {
    QtFrontEnd frontEnd(g_argc, g_argv);
    Program program(frontEnd, options());
    const auto t0 = steady_clock::now();
    if (!program.startUp().running) {
      std::printf("start-up failed\n");
      return;
    }
    if (!QTest::qWaitForWindowExposed(frontEnd.mainWindow(), 5000)) std::printf("window not exposed\n");
    times.push_back(msSince(t0));
    if (program.list().childCount(noRow) != 255) std::printf("rows: %d\n", program.list().childCount(noRow));
    (void)program.shutDown();
  }
  std::sort(times.begin(), times.end());
  std::printf("start-up, 255 queued rows, to the main window shown (in-process, 10 runs): "
              "median %.1f ms, min %.1f ms, max %.1f ms\n",
              times[times.size() / 2], times.front(), times.back());

  // The real program. SIGTERM is sent the moment the report port exists (step 11); the
  // loop reads it only once it runs, after the queue is loaded and the window opened,
  // so exec to exit bounds the time to the window shown from above (it includes the
  // shutdown with the save of the 255 rows).
  std::vector<double> upTimes;
  std::vector<double> exitTimes;
  const std::string pullvexPath = (test::progDir() / "pullvex").string();
  for (int run = 0; run < 5; ++run) {
    const auto t0 = steady_clock::now();
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(pullvexPath.c_str()), nullptr};
    if (posix_spawn(&pid, pullvexPath.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    const bool up = test::waitUntil([&] { return fs::exists(env.runtimeDir() / "PullvexMsgP"); }, 10000ms, 1ms);
    upTimes.push_back(msSince(t0));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    exitTimes.push_back(msSince(t0));
    if (!up) std::printf("the program did not come up\n");
  }
  std::sort(upTimes.begin(), upTimes.end());
  std::sort(exitTimes.begin(), exitTimes.end());
  std::printf("real program, 255 queued rows (5 runs): exec to report port up median %.1f ms; "
              "exec to window shown and quit again (upper bound) median %.1f ms, max %.1f ms\n",
              upTimes[upTimes.size() / 2], exitTimes[exitTimes.size() / 2], exitTimes.back());
}

// One unpaced report sender: the report protocol of a worker, numbers climbing.
void sendUnpaced(std::int32_t downloadId, const std::atomic<bool>& stop, std::atomic<std::int64_t>& sent) {
  auto port = connectPort("PullvexMsgP", 5000ms);
  if (!port) return;
  PortConnection connection = std::move(port).value();
  std::int64_t bytes = 0;
  static const std::int32_t kinds[] = {315, 316, 317, 318, 322, 323};
  for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
    WorkerReport report;
    report.kind = kinds[i % 6];
    report.downloadId = static_cast<std::uint32_t>(downloadId);
    bytes += 16384;
    report.reportText = report.kind == 316 ? std::to_string(bytes) : std::string("42");
    if (!connection.send(encodeReport(report)).ok()) return;
    if (!connection.receive(5000ms).hasPacket()) return;
    sent.fetch_add(1, std::memory_order_relaxed);
  }
}

// Counts what the worker's reporter sends, then passes it on.
class CountingReporter final : public worker::Reporter {
 public:
  CountingReporter(worker::Reporter& inner, std::atomic<std::int64_t>& sent) : m_inner(inner), m_sent(sent) {}
  void report(worker::Kind kind, std::string_view text) override {
    m_inner.report(kind, text);
    m_sent.fetch_add(1, std::memory_order_relaxed);
  }
  [[nodiscard]] bool toPullvex() const override { return true; }

 private:
  worker::Reporter& m_inner;
  std::atomic<std::int64_t>& m_sent;
};

// One worker's reports during a 1 GiB transfer that moves 1 MiB every 2 ms: the
// worker's own progress meter decides what is sent and when.
void sendAsWorker(std::int32_t downloadId, const std::atomic<bool>& stop, std::atomic<std::int64_t>& sent) {
  auto port = connectPort("PullvexMsgP", 5000ms);
  if (!port) return;
  worker::StopSignal stopSignal;
  worker::PortReporter reporter(std::move(port).value(), static_cast<std::uint32_t>(downloadId), 0, stopSignal);
  CountingReporter counting(reporter, sent);
  constexpr std::int64_t kTotal = std::int64_t{1} << 30;
  worker::ProgressMeter meter(counting, kTotal, 0);
  std::int64_t done = 0;
  while (!stop.load(std::memory_order_relaxed) && !stopSignal.requested()) {
    done = (done + (std::int64_t{1} << 20)) % kTotal;
    meter.update(done);
    std::this_thread::sleep_for(2ms);
  }
}

void benchLoop(const char* label, void (*sender)(std::int32_t, const std::atomic<bool>&, std::atomic<std::int64_t>&)) {
  test::TempDir root{"pullvex-bench-loop"};
  test::PullvexEnvOverride env{root.path()};
  QtFrontEnd frontEnd(g_argc, g_argv);
  Program program(frontEnd, options());
  if (!program.startUp().running) return;
  program.settings().updateFrequency = 5;
  program.storeSettings(program.profileNames().names(), StoreMode::use);

  constexpr int kWorkers = 100;
  MessageTable messages;
  for (int i = 1; i <= kWorkers; ++i) {
    DownloadEntry e;
    e.urlText = "http://127.0.0.1/file" + std::to_string(i);
    e.nodeName = e.urlText;
    e.running = 1;
    e.state = stateWorking;
    const RowId row = program.list().insertFromTemplate(e, messages);
    program.list().setDownloadId(row, i);
  }
  program.list().setActiveRow(program.list().childAt(noRow, 0));

  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> sent{0};
  std::vector<std::thread> senders;
  for (int i = 1; i <= kWorkers; ++i) senders.emplace_back(sender, i, std::cref(stop), std::ref(sent));
  QTest::qWait(500);  // every sender connected and running

  const std::int64_t sent0 = sent.load();
  const double cpu0 = threadCpuSeconds();
  const auto t0 = steady_clock::now();
  QTest::qWait(5000);
  const double wall = msSince(t0) / 1000.0;
  const double cpu = threadCpuSeconds() - cpu0;
  const std::int64_t reports = sent.load() - sent0;

  stop = true;
  for (int spin = 0; spin < 200 && std::any_of(senders.begin(), senders.end(), [](auto& t) { return t.joinable(); });
       ++spin)
    QTest::qWait(10);  // keep answering until each sender has seen its last reply
  for (auto& t : senders) t.join();
  (void)program.shutDown();
  std::printf("event loop, 100 report senders %s, update frequency 5: %.1f%% of one core, %.0f reports/s "
              "(%.1f us of main-thread CPU per report)\n",
              label, 100.0 * cpu / wall, static_cast<double>(reports) / wall,
              reports ? 1e6 * cpu / static_cast<double>(reports) : 0.0);
}

}  // namespace

int main() {
  test::ScopedEnv qpa{"QT_QPA_PLATFORM", "offscreen"};
  benchStartup();
  benchLoop("as the worker's reporter at full speed", sendAsWorker);
  benchLoop("unpaced (each sends its next report on the reply)", sendUnpaced);
  return 0;
}
