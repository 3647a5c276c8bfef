// SPDX-License-Identifier: GPL-3.0-or-later
// The join of a segmented download's block files against `cat` of the same blocks:
// 1 GiB in 10 and in 100 blocks, each timed several times in turn, medians and their
// ratio printed. The blocks are fresh in the page cache before every run, as they are
// when the last worker has just finished; before each timed run dirty pages are written
// back (sync) and background work may settle, so neither side pays for the other.
//
// Usage: engine_join_bench [--size-mib N] [--runs N] [--dir DIR]
// DIR defaults to $TMPDIR or /tmp; everything made there is removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/segments.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::int64_t sizeMiB = 1024;
  int runs = 7;
  fs::path dir;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  const char* tmp = std::getenv("TMPDIR");
  options.dir = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--size-mib") options.sizeMiB = std::atoll(argv[i + 1]);
    if (name == "--runs") options.runs = std::max(5, std::atoi(argv[i + 1]));
    if (name == "--dir") options.dir = argv[i + 1];
  }
  return options;
}

// Bytes that do not compress or repeat in an obvious way.
void fillBlock(std::vector<char>& buffer, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(buffer.data() + i, &x, 8);
  }
}

bool writeMasterBlocks(const fs::path& dir, int count, std::int64_t total) {
  std::vector<char> buffer(1 << 20);
  const std::int64_t per = total / count;
  std::uint64_t seed = 1;
  for (int i = 0; i < count; ++i) {
    const std::int64_t length = i + 1 < count ? per : total - per * (count - 1);
    const int fd = ::open((dir / ("master." + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    for (std::int64_t left = length; left > 0;) {
      fillBlock(buffer, seed++);
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
      if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n)) return ::close(fd), false;
      left -= static_cast<std::int64_t>(n);
    }
    ::close(fd);
  }
  return true;
}

// The block files as the workers leave them, fresh copies of the masters.
bool makeBlocks(const fs::path& dir, const std::string& name, int count) {
  for (int i = 0; i < count; ++i) {
    std::error_code error;
    fs::copy_file(dir / ("master." + std::to_string(i)), pullvex::segmentFileName(name, i),
                  fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  return true;
}

// Before each timed run: written-back pages, and time for the previous join's deferred
// freeing of its block files to end, so that neither side pays for the other.
void settle() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return cpuSeconds(usage);
}

// Wall time, and CPU time of the work (less disturbed by other load on the machine).
struct Timing {
  double wall = -1;
  double cpu = -1;
};

Timing timeJoin(const fs::path& dir, int count) {
  const std::string name = (dir / "joined.bin").string();
  if (!makeBlocks(dir, name, count)) return {};
  settle();
  const double cpuStart = threadCpuSeconds();
  const auto start = Clock::now();
  const int error = pullvex::joinSegments(name, count);
  const auto took = Clock::now() - start;
  const double cpu = threadCpuSeconds() - cpuStart;
  fs::remove(name);
  if (error != 0) return {};
  return {seconds(took), cpu};
}

Timing timeCat(const fs::path& dir, int count) {
  const std::string name = (dir / "catted.bin").string();
  if (!makeBlocks(dir, name, count)) return {};
  std::vector<std::string> args = {"cat"};
  for (int i = 0; i < count; ++i) args.push_back(pullvex::segmentFileName(name, i));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  settle();
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
  int status = 0;
  rusage usage{};
  if (spawned == 0) ::wait4(pid, &status, 0, &usage);
  const auto took = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < count; ++i) fs::remove(pullvex::segmentFileName(name, i));
  fs::remove(name);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {seconds(took), cpuSeconds(usage)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool benchBlockCount(const fs::path& dir, int count, const Options& options) {
  const std::int64_t total = options.sizeMiB << 20;
  if (!writeMasterBlocks(dir, count, total)) return false;
  std::vector<double> joins, cats, joinCpu, catCpu;
  for (int run = 0; run < options.runs; ++run) {
    const Timing join = timeJoin(dir, count);
    const Timing cat = timeCat(dir, count);
    if (join.wall < 0 || cat.wall < 0) return false;
    joins.push_back(join.wall);
    cats.push_back(cat.wall);
    joinCpu.push_back(join.cpu);
    catCpu.push_back(cat.cpu);
  }
  const double joinMedian = median(joins);
  const double catMedian = median(cats);
  std::printf("%lld MiB in %3d blocks: join %.3f s (min %.3f), cat %.3f s (min %.3f), ratio %.2f (goal <= 0.70)\n",
              static_cast<long long>(options.sizeMiB), count, joinMedian, *std::min_element(joins.begin(), joins.end()),
              catMedian, *std::min_element(cats.begin(), cats.end()), joinMedian / catMedian);
  // A line of its own, so tools that read the line above find the wall times there.
  std::printf("    CPU time of those runs (median): joining %.3f s, cat process %.3f s, ratio %.2f\n", median(joinCpu),
              median(catCpu), median(joinCpu) / median(catCpu));
  for (int i = 0; i < count; ++i) fs::remove(dir / ("master." + std::to_string(i)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  std::error_code error;
  const fs::path dir = options.dir / ("pullvex-join-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s\n", dir.c_str());
    return 1;
  }
  std::printf("join vs cat, median of %d runs each, in %s\n", options.runs, options.dir.c_str());
  bool ok = true;
  for (const int count : {10, 100}) ok = ok && benchBlockCount(dir, count, options);
  fs::remove_all(dir, error);
  if (!ok) std::fprintf(stderr, "a run failed\n");
  return ok ? 0 : 1;
}
