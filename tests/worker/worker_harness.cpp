// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/worker_harness.h"

#include <atomic>
#include <sstream>
#include <thread>

#include "platform/message_port.h"

namespace pullvex::test {

using namespace std::chrono_literals;

// Runs the worker as a child process while a thread of this process plays Pullvex's side of the
// two ports, and gathers what came through in a WorkerReports. The ports are opened before the
// child starts; the thread answers one handshake, then takes reports and replies to them. The
// calling thread waits for the child, raises the done flag and joins, so the result is read only
// when nobody writes to it any more. Two plainer runners start the worker or the system's Wget
// without ports.
bool WorkerReports::has(int kind) const { return count(kind) > 0; }

bool WorkerReports::has(int kind, const std::string& text) const {
  for (const auto& r : reports)
    if (r.kind == kind && r.reportText == text) return true;
  return false;
}

int WorkerReports::count(int kind) const {
  int n = 0;
  for (const auto& r : reports) n += r.kind == kind ? 1 : 0;
  return n;
}

std::optional<std::string> WorkerReports::text(int kind) const {
  for (const auto& r : reports)
    if (r.kind == kind) return r.reportText;
  return std::nullopt;
}

std::string WorkerReports::dump() const {
  std::ostringstream out;
  out << "exit " << run.exitStatus << " signal " << run.termSignal << (run.timedOut ? " TIMED OUT" : "") << "\n";
  for (const auto& r : reports) out << "  " << r.kind << " [" << r.reportText << "] seg " << r.segmentIndex << "\n";
  out << "stderr: " << run.stderrText << "\n";
  return out.str();
}

std::filesystem::path workerPath() { return progDir() / "worker" / "wget"; }

WorkerReports runWorkerWithPullvex(const std::vector<std::string>& args, const HandshakeReply& reply,
                                   std::chrono::milliseconds timeout, const ReportHook& hook,
                                   const std::filesystem::path& workDir) {
  WorkerReports result;
  auto initServer = PortServer::open(kInitPortName);
  auto reportServer = PortServer::open(kReportPortName);
  if (!initServer.ok() || !reportServer.ok()) {
    result.run.stderrText = "cannot open the ports: " + initServer.error().message + reportServer.error().message;
    return result;
  }
  // Set once the child has exited. The waits in the thread run in slices of 100 ms so that they
  // notice it, for instance when the worker dies before it connects, instead of sitting out the
  // whole timeout.
  std::atomic<bool> done{false};
  std::thread pullvex([&] {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    std::optional<PortConnection> init;
    while (!init && !done && left().count() > 0) init = initServer.value().accept(100ms);
    if (!init) return;
    ReceiveResult hello;
    while (!done && left().count() > 0) {
      hello = init->receive(100ms);
      if (hello.status != ReceiveStatus::TimedOut) break;
    }
    if (!hello.hasPacket()) return;
    const auto message = decodeInitMessage(hello.packet);
    if (!message) return;
    result.handshakeSeen = true;
    result.hello = *message;
    // The answer starts as a copy of the worker's own message, so what is not overwritten below
    // goes back unchanged.
    WorkerInitMessage answer = *message;
    if (reply.mode >= 0) answer.mode = reply.mode;
    answer.rangeFirst = reply.rangeFirst;
    answer.rangeLast = reply.rangeLast;
    answer.segmentIndex = reply.segmentIndex;
    answer.downloadId = reply.downloadId;
    answer.proxyText = reply.proxyText;
    (void)init->send(encodeInitMessage(answer));
    initServer.value().close();
    std::optional<PortConnection> reports;
    while (!reports && !done && left().count() > 0) reports = reportServer.value().accept(100ms);
    if (!reports) return;
    // Unlike the waits above, this loop does not end as soon as done is set: reports still queued
    // when the worker exited are read first, and only an empty receive after that ends it.
    while (left().count() > 0) {
      ReceiveResult packet = reports->receive(100ms);
      if (packet.status == ReceiveStatus::TimedOut || packet.status == ReceiveStatus::WouldBlock) {
        if (done) break;
        continue;
      }
      if (!packet.hasPacket()) break;
      const auto report = decodeReport(packet.packet);
      if (!report) break;
      result.reports.push_back(*report);
      if (hook && !hook(*report, message->workerTask)) {
        reports->close();
        break;
      }
      // With a delay set, the reply is held back and the port is looked at once more: a report
      // found there was sent without waiting. It is counted and kept, but the hook is not called
      // for it and it gets no reply of its own.
      if (reply.reportReplyDelay.count() > 0) {
        std::this_thread::sleep_for(reply.reportReplyDelay);
        ReceiveResult early = reports->receive();
        if (early.hasPacket()) {
          ++result.sentBeforeReply;
          if (const auto next = decodeReport(early.packet)) result.reports.push_back(*next);
        }
      }
      (void)reports->send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kReportReply), 4));
    }
  });
  result.run = runProgram({workerPath().string(), "--pullvex-args-fd=3"}, timeout, workDir, args);
  // This order is needed: without done, a thread waiting for a worker that never connected would
  // hold up the join until the deadline, and without the join it could still write into result
  // after the return.
  done = true;
  pullvex.join();
  return result;
}

ProgramRun runWorkerAlone(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                          const std::filesystem::path& workDir) {
  std::vector<std::string> argv{workerPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, timeout, workDir);
}

ProgramRun runSystemWget(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                         std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{"/usr/bin/wget", "--no-config", "--no-hsts", "-nv", "-t", "1"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, timeout, workDir);
}

}  // namespace pullvex::test
