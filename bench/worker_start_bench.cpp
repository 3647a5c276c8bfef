// SPDX-License-Identifier: GPL-3.0-or-later
// One segment worker's whole life, over and over, beside curl and wget fetching the same
// byte range: where a worker's start goes, and what it costs next to its peers. Each
// worker runs twice a round: spawned, and forked by its warm worker (NAME-warm), whose
// CPU for the fork (from /proc/PID/schedstat) is counted into that life.
// Stands in for Pullvex (PullvexInitP and PullvexMsgP in $PULLVEX_RUNTIME): each worker
// is started as Pullvex starts a segment (one argument, the rest on fd 3), its handshake
// is answered with the segment's range, every report with "PVOK". The candidates take
// turns within every round; each life is timed from the spawn to the reaped process,
// its CPU (user + sys) taken from wait4.
//
// Usage: worker_start_bench RUNS URL FIRST LAST TOTAL OUTDIR SOURCE NAME=WORKER...
//   FIRST and LAST count from 0 (inclusive); TOTAL is the file's length; SOURCE is the
//   served file, against which every fetched range is compared. wget asks for a range
//   only up to the end (--start-pos), so the range is the file's last one, as the last
//   segment's is.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_port.h"
#include "platform/warm_starter.h"
#include "platform/worker_messages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Fetch {
  std::string url;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = 0;
  fs::path outDir;
};

struct Candidate {
  std::string name;
  std::string worker;  // empty: a peer command
  std::vector<std::string> command;
  fs::path output;
  bool warm = false;  // forked by the worker's warm worker instead of spawned
};

// One life; the milestones are milliseconds from the spawn (negative: not reached).
struct Life {
  double wallMs = 0;
  double cpuMs = 0;
  double helloMs = -1;        // the handshake arrived
  double reportsMs = -1;      // the report connection arrived
  double firstReportMs = -1;  // the first report
  double lastReportMs = -1;   // the last report
  bool ok = false;
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuMsOf(const rusage& usage) {
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

pid_t spawn(const std::vector<std::string>& argv, int argsFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (argsFd >= 0) posix_spawn_file_actions_adddup2(&actions, argsFd, 3);
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

Life reap(pid_t pid, Clock::time_point start, Life life) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  life.wallMs = msSince(start);
  life.cpuMs = cpuMsOf(usage);
  life.ok = life.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return life;
}

Life runPeer(const Candidate& peer) {
  const auto start = Clock::now();
  const pid_t pid = spawn(peer.command, -1);
  if (pid < 0) return {};
  Life life;
  life.ok = true;
  return reap(pid, start, life);
}

void serveReports(pullvex::PortConnection& reports, Clock::time_point start, Life& life) {
  for (;;) {
    const auto packet = reports.receive(10s);
    if (!packet.hasPacket()) return;
    if (life.firstReportMs < 0) life.firstReportMs = msSince(start);
    life.lastReportMs = msSince(start);
    (void)reports.send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pullvex::kReportReply), 4));
  }
}

// Answers the worker's handshake with the segment's range and its reports, then reaps it.
Life serveWorker(pid_t pid, Clock::time_point start, const Fetch& fetch, pullvex::PortServer& initPort,
                 pullvex::PortServer& reportPort) {
  Life life;
  if (auto init = initPort.accept(10s)) {
    const auto hello = init->receive(10s);
    if (auto message = hello.hasPacket() ? pullvex::decodeInitMessage(hello.packet) : std::nullopt) {
      life.helloMs = msSince(start);
      message->downloadId = 1;
      message->mode = pullvex::kModeSegment;
      message->rangeFirst = fetch.first + 1;
      message->rangeLast = fetch.last + 1;
      message->segmentIndex = 0;
      (void)init->send(pullvex::encodeInitMessage(*message));
      if (auto reports = reportPort.accept(10s)) {
        life.reportsMs = msSince(start);
        serveReports(*reports, start, life);
        life.ok = true;
      }
    }
  }
  return reap(pid, start, life);
}

Life runWorker(const Candidate& worker, const Fetch& fetch, pullvex::PortServer& initPort,
               pullvex::PortServer& reportPort) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const auto start = Clock::now();
  const pid_t pid = spawn({worker.worker, "--pullvex-args-fd=3"}, pipeFds[0]);
  close(pipeFds[0]);
  std::string payload;
  for (const auto& a : worker.command) payload.append(a).push_back('\0');
  if (pid >= 0 && write(pipeFds[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
    std::fprintf(stderr, "worker_start_bench: short write of the arguments\n");
  close(pipeFds[1]);
  if (pid < 0) return {};
  return serveWorker(pid, start, fetch, initPort, reportPort);
}

// Nanoseconds the process has run on a CPU so far.
double cpuMsOfProcess(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

Life runWarmWorker(const Candidate& worker, pullvex::WarmStarter& warm, const Fetch& fetch,
                   pullvex::PortServer& initPort, pullvex::PortServer& reportPort) {
  static std::uint64_t ticket = 0;
  const double warmCpuBefore = cpuMsOfProcess(warm.pid());
  const auto start = Clock::now();
  if (!warm.submit(++ticket, worker.command)) return {};
  std::vector<pullvex::WarmStarter::Started> started;
  while (started.empty() && warm.running()) {
    pollfd entry{warm.pollFd(), POLLIN, 0};
    (void)poll(&entry, 1, 10000);
    started = warm.take();
  }
  if (started.empty() || !started.front().child.valid()) return {};
  Life life = serveWorker(started.front().child.pid(), start, fetch, initPort, reportPort);
  life.cpuMs += cpuMsOfProcess(warm.pid()) - warmCpuBefore;
  return life;
}

std::string readRange(const fs::path& file, std::int64_t first, std::int64_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(first);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  in.read(bytes.data(), count);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<Candidate> candidates(const Fetch& fetch, int argc, char** argv) {
  std::vector<Candidate> all;
  const std::string range = std::to_string(fetch.first) + "-" + std::to_string(fetch.last);
  for (int i = 0; i < argc; ++i) {
    const std::string nameAndWorker = argv[i];
    const auto equals = nameAndWorker.find('=');
    Candidate c;
    c.name = nameAndWorker.substr(0, equals);
    c.worker = nameAndWorker.substr(equals + 1);
    const fs::path out = fetch.outDir / (c.name + ".bin");
    // As a segment's command line: the profile's options, the parent's file, its length.
    c.command = {"--progress=bar:force",
                 "-c",
                 "-t",
                 "3",
                 "-T",
                 "20",
                 fetch.url,
                 "-O",
                 out.string(),
                 "--range-total=" + std::to_string(fetch.total)};
    c.output = out.string() + ".block.0";
    Candidate forked = c;
    forked.name += "-warm";
    forked.warm = true;
    for (std::string& arg : forked.command) {
      if (arg == out.string()) arg = (fetch.outDir / (forked.name + ".bin")).string();
    }
    forked.output = (fetch.outDir / (forked.name + ".bin")).string() + ".block.0";
    all.push_back(std::move(c));
    all.push_back(std::move(forked));
  }
  const fs::path curlOut = fetch.outDir / "curl.bin";
  all.push_back({"curl", "", {"/usr/bin/curl", "-s", "-f", "-r", range, "-o", curlOut.string(), fetch.url}, curlOut});
  const fs::path wgetOut = fetch.outDir / "wget.bin";
  all.push_back(
    {"wget",
     "",
     {"/usr/bin/wget", "-q", "--start-pos=" + std::to_string(fetch.first), "-O", wgetOut.string(), fetch.url},
     wgetOut});
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr, "usage: worker_start_bench RUNS URL FIRST LAST TOTAL OUTDIR SOURCE NAME=WORKER...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const Fetch fetch{argv[2], std::atoll(argv[3]), std::atoll(argv[4]), std::atoll(argv[5]), argv[6]};
  const fs::path source = argv[7];
  const std::vector<Candidate> all = candidates(fetch, argc - 8, argv + 8);
  const std::string expected = readRange(source, fetch.first, fetch.last - fetch.first + 1);

  auto initPort = pullvex::PortServer::open(pullvex::kInitPortName);
  auto reportPort = pullvex::PortServer::open(pullvex::kReportPortName);
  if (!initPort.ok() || !reportPort.ok()) {
    std::fprintf(stderr, "worker_start_bench: cannot open the ports\n");
    return 1;
  }

  // One warm worker for each worker program, started before the first round.
  std::map<std::string, std::unique_ptr<pullvex::WarmStarter>> warmWorkers;
  for (const Candidate& c : all) {
    if (!c.warm || warmWorkers.count(c.worker)) continue;
    auto& warm = warmWorkers[c.worker] = std::make_unique<pullvex::WarmStarter>(c.worker);
    warm->warmUp();
  }
  std::this_thread::sleep_for(200ms);  // its loading is not any one life's

  std::map<std::string, std::vector<Life>> lives;
  int failures = 0;
  for (int round = 0; round < runs; ++round) {
    for (std::size_t turn = 0; turn < all.size(); ++turn) {
      // Each round starts with another candidate, so none always runs after the same one.
      const Candidate& c = all[(turn + static_cast<std::size_t>(round)) % all.size()];
      std::error_code ignored;
      fs::remove(c.output, ignored);
      const Life life = c.worker.empty() ? runPeer(c)
                        : c.warm ? runWarmWorker(c, *warmWorkers[c.worker], fetch, initPort.value(), reportPort.value())
                                 : runWorker(c, fetch, initPort.value(), reportPort.value());
      if (!life.ok || readAll(c.output) != expected) {
        std::fprintf(stderr, "worker_start_bench: %s failed or fetched other bytes\n", c.name.c_str());
        ++failures;
      }
      lives[c.name].push_back(life);
    }
  }

  std::printf("%lld bytes (range %lld-%lld of %lld), median of %d runs, ms from the spawn\n",
              static_cast<long long>(expected.size()), static_cast<long long>(fetch.first),
              static_cast<long long>(fetch.last), static_cast<long long>(fetch.total), runs);
  std::printf("%-10s %8s %8s %8s %8s %8s %8s\n", "tool", "wall", "cpu", "hello", "reports", "1st rep", "last rep");
  for (const Candidate& c : all) {
    const auto& l = lives[c.name];
    const auto pick = [&](double Life::*field) {
      std::vector<double> v;
      for (const Life& life : l) v.push_back(life.*field);
      return median(v);
    };
    // A peer has no handshake and no reports.
    const auto milestone = [&](double Life::*field) {
      const double ms = pick(field);
      return ms < 0 ? std::string("-") : std::to_string(ms).substr(0, std::to_string(ms).find('.') + 3);
    };
    std::printf("%-10s %8.2f %8.2f %8s %8s %8s %8s\n", c.name.c_str(), pick(&Life::wallMs), pick(&Life::cpuMs),
                milestone(&Life::helloMs).c_str(), milestone(&Life::reportsMs).c_str(),
                milestone(&Life::firstReportMs).c_str(), milestone(&Life::lastReportMs).c_str());
  }
  return failures == 0 ? 0 : 1;
}
