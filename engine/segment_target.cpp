// SPDX-License-Identifier: GPL-3.0-or-later
// The file a segmented download assembles. Its block files are named after it, so two
// segmented downloads of one name into one directory must never share it: each gets the
// first free name of the series a plain download uses (name, name.1, name.2, ...), free
// on disk and among the other rows of the list. The worker is told the name with -O.
//
// The name a plain download would get comes from the worker's own option parser, URL
// parse and naming rule, so both always agree.
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/segments.h"
#include "profiles/command_line.h"
#include "worker_shared/local_name.h"
#include "worker_shared/option_parser.h"
#include "worker_shared/curl_url.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// The worker caps its own numbering here too.
constexpr int kMaxNameNumber = 9999;

std::string absoluteName(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? fs::path(path) : absolute).lexically_normal().string();
}

bool occupied(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool fetchedByTheWorker(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

bool assembling(const DownloadEntry& entry) {
  const bool segmentedParent = entry.segMode == segModeProbe || entry.segMode == segModeSplit;
  return segmentedParent && entry.finished == 0;
}

// Another row writes this file now, or is still putting it together from blocks.
bool reservedByAnotherRow(Engine& engine, const DownloadEntry* self, const std::string& name) {
  bool reserved = false;
  engine.list.forEachRow([&](RowId, DownloadEntry& entry) {
    if (reserved || &entry == self || entry.savedFile.empty()) return;
    if (entry.running != 1 && !assembling(entry)) return;
    reserved = absoluteName(entry.savedFile) == name;
  });
  return reserved;
}

bool nameIsFree(Engine& engine, const DownloadEntry* self, const std::string& name, std::int32_t blockCount) {
  if (occupied(name)) return false;
  for (std::int32_t i = 0; i < blockCount; ++i) {
    if (occupied(segmentFileName(name, i))) return false;
  }
  return !reservedByAnotherRow(engine, self, name);
}

// name is base or base.<number>.
bool inSeriesOf(const std::string& name, const std::string& base) {
  if (name == base) return true;
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
    return false;
  return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

// A download started again from its probe keeps the target of its earlier run while
// nothing else took it: its blocks there are its own, and the workers continue them.
bool earlierTargetStillOurs(Engine& engine, const DownloadEntry* self, const std::string& base) {
  if (self == nullptr || self->savedFile.empty()) return false;
  const std::string earlier = absoluteName(self->savedFile);
  return inSeriesOf(earlier, base) && !occupied(earlier) && !reservedByAnotherRow(engine, self, earlier);
}

}  // namespace

WorkerCommand workerCommandOf(const std::string& commandLine) {
  WorkerCommand command;
  std::vector<std::string> words = splitCommandLine(commandLine);
  command.empty = words.empty();
  if (command.empty) return command;
  command.arguments.assign(words.begin() + 1, words.end());  // after the stored worker path
  command.options = worker::parseWorkerOptions(command.arguments).options;
  return command;
}

std::string plainTargetOf(const std::string& commandLine) {
  const WorkerCommand command = workerCommandOf(commandLine);
  return command.options ? plainTargetOf(*command.options) : std::string();
}

std::string plainTargetOf(const worker::WorkerOptions& options) {
  if (options.urls.empty() || options.outputDocument == "-") return {};
  if (!options.outputDocument.empty()) {
    fs::path document(options.outputDocument);
    if (document.is_relative() && !options.directoryPrefix.empty())
      document = fs::path(options.directoryPrefix) / document;
    return absoluteName(document.string());
  }
  const std::optional<worker::UrlParts> url = worker::parseUrl(options.urls.front());
  if (!url || !fetchedByTheWorker(url->scheme)) return {};
  return absoluteName(worker::localPathFor(*url, options).string());
}

std::string freeSegmentTarget(Engine& engine, const DownloadEntry* self, const std::string& wanted,
                              std::int32_t blockCount) {
  const std::string base = absoluteName(wanted);
  if (base.empty()) return {};
  if (blockCount > 0 && earlierTargetStillOurs(engine, self, base)) return absoluteName(self->savedFile);
  for (int number = 0; number <= kMaxNameNumber; ++number) {
    const std::string name = number == 0 ? base : base + "." + std::to_string(number);
    if (nameIsFree(engine, self, name, blockCount)) return name;
  }
  return base;
}

std::string segmentCommandLine(const DownloadEntry& parent) {
  if (parent.savedFile.empty()) return parent.commandLine;
  return parent.commandLine + " -O " + quoteArgument(parent.savedFile);
}

std::string segmentWorkerCommandLine(const DownloadEntry& parent) {
  std::string command = segmentCommandLine(parent);
  if (parent.totalBytes > 0) command += " --range-total=" + std::to_string(parent.totalBytes);
  if (!parent.segValidator.empty()) command += " --range-validator=" + quoteArgument(parent.segValidator);
  return command;
}

}  // namespace pullvex
