// SPDX-License-Identifier: GPL-3.0-or-later
// Pullvex's segmented download, measured through the real engine: the launcher, the
// report port and the real worker, from the first handshake to the joined file.
// Driven by bench/run_all.sh, with PULLVEX_ENV, PULLVEX_ENVARC and PULLVEX_RUNTIME set.
//
//   segmented_download_bench prepare ROWS
//       stores the profiles "Seg1", "Seg4", ... "Seg999" (segmented, that many
//       segments), a Main.cfg naming them, and a queue of ROWS waiting rows
//   segmented_download_bench download URL SEGMENTS SAVEDIR [spawned]
//       one download with the profile "Seg<SEGMENTS>", its segment workers forked by the
//       warm worker (or, with "spawned", each spawned); prints "seconds S bytes B" and
//       the CPU seconds of the engine and of every worker
//   segmented_download_bench floor URL
//       a worker's whole life for a file of one byte at URL, wall and CPU
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <memory>
#include <unistd.h>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "faults/engine_rig.h"
#include "profiles/profile_file.h"
#include "queue/url_list_file.h"
#include "app/settings_file.h"

namespace {

namespace fs = std::filesystem;
using namespace pullvex;

const std::vector<int> kSegmentCounts{1, 4, 16, 64, 256, 999};

std::string profileName(int segments) { return "Seg" + std::to_string(segments); }

int prepare(int rows) {
  MessageTable messages;
  faults::QuietViews errors;
  std::vector<std::string> names;
  for (int segments : kSegmentCounts) {
    names.push_back(profileName(segments));
    if (saveProfile(faults::rigProfile(segments, 3), names.back(), true, messages, errors) != ProfileFileStatus::ok)
      return 1;
  }
  const SettingsDirs dirs = programSettingsDirs();
  if (!storeSettings(dirs, ProgramSettings{}, names, StoreMode::save).envWritten) return 1;

  DownloadList list;
  for (int n = 0; n < rows; ++n) {
    DownloadEntry entry;
    entry.urlText = "http://127.0.0.1:9/queued/file" + std::to_string(n) + ".iso";
    entry.nodeName = entry.urlText;
    entry.infoText = "Waiting";
    entry.commandLine = "\"/usr/lib/pullvex/worker/wget\" --progress=bar:force -c \"" + entry.urlText + "\"";
    entry.saveDir = "/tmp";
    entry.profileName = names.front();
    list.insertFromTemplate(entry, messages);
  }
  return saveUrlList(list, messages, errors) == UrlListStatus::ok ? 0 : 1;
}

int downloadWith(faults::EngineRig& rig, const std::string& url, int segments, const fs::path& saveDir);

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int download(const std::string& url, int segments, const fs::path& saveDir, bool spawned) {
  const double selfBefore = cpuSeconds(RUSAGE_SELF);
  const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
  // A link to the worker is the same program, but not the one the rig forks from.
  const fs::path link = saveDir / "wget";
  if (spawned) fs::create_symlink(faults::buildWorker(), link);
  auto rig = std::make_unique<faults::EngineRig>(spawned ? link : fs::path{});
  if (!rig->ready()) return 1;
  const int status = downloadWith(*rig, url, segments, saveDir);
  rig.reset();  // the warm worker too is reaped, its CPU counted
  if (spawned) fs::remove(link);
  std::printf("cpu self %.3f children %.3f\n", cpuSeconds(RUSAGE_SELF) - selfBefore,
              cpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
  return status;
}

int downloadWith(faults::EngineRig& rig, const std::string& url, int segments, const fs::path& saveDir) {
  if (!rig.addProfile(profileName(segments), faults::rigProfile(segments, 3))) return 1;

  const auto started = std::chrono::steady_clock::now();
  const RowId row = rig.download(url, profileName(segments), saveDir.string());
  if (row == noRow) return 1;
  const DownloadEntry* entry = rig.list().entry(row);
  const bool finished = rig.pump([&] { return entry->finished == 1 && entry->running == 0; }, std::chrono::minutes(30));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!finished || entry->state != stateDone) {
    std::fprintf(stderr, "the download did not finish: %s\n", entry->logText.c_str());
    return 1;
  }
  const fs::path joined = saveDir / fs::path(url).filename();
  std::error_code error;
  const auto bytes = fs::file_size(joined, error);
  if (error) {
    std::fprintf(stderr, "no joined file %s\n", joined.c_str());
    return 1;
  }
  std::printf("seconds %.3f bytes %llu\n", seconds, static_cast<unsigned long long>(bytes));
  return 0;
}

// The floor of one process per segment: a worker's whole life for one byte (spawn,
// handshake, report, end), as wall and CPU seconds (user + system of the worker), the
// median of many.
int floor(const std::string& url) {
  faults::EngineRig rig;
  if (!rig.ready()) return 1;
  if (!rig.addProfile("Plain", faults::rigProfile(0, 1))) return 1;
  const fs::path saveDir = fs::temp_directory_path() / ("pullvex-floor-" + std::to_string(::getpid()));
  constexpr int kRuns = 41;
  std::vector<double> walls;
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  for (int i = 0; i < kRuns; ++i) {
    fs::remove_all(saveDir);
    fs::create_directories(saveDir);
    const auto started = std::chrono::steady_clock::now();
    const RowId row = rig.download(url, "Plain", saveDir.string());
    if (row == noRow) return 1;
    const DownloadEntry* entry = rig.list().entry(row);
    if (!rig.pump([&] { return entry->finished == 1 && rig.launcher().registry().size() == 0; },
                  std::chrono::seconds(30)))
      return 1;
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  fs::remove_all(saveDir);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double cpu =
    (seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime)) / kRuns;
  std::sort(walls.begin(), walls.end());
  std::printf("one worker for one byte: wall %.4f s, CPU %.4f s\n", walls[kRuns / 2], cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc == 3) return prepare(std::atoi(argv[2]));
  if (mode == "download" && (argc == 5 || argc == 6))
    return download(argv[2], std::atoi(argv[3]), argv[4], argc == 6 && std::string(argv[5]) == "spawned");
  if (mode == "floor" && argc == 3) return floor(argv[2]);
  std::fprintf(stderr, "usage: %s prepare ROWS | download URL SEGMENTS SAVEDIR [spawned] | floor URL\n", argv[0]);
  return 2;
}
