// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/update_check.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/engine_views.h"
#include "engine/worker_launcher.h"
#include "platform/fd_io.h"
#include "platform/paths.h"
#include "profiles/command_line.h"
#include "profiles/worker_options.h"

namespace pullvex {
namespace {

// Runs the update check in two halves around a worker's fetch. checkForUpdate clears the old file,
// starts the worker and adds its row; finishUpdateCheck later reads what arrived and may open the
// URL dialog. Both halves need the same updateDir, since the file in it is what links them.
// readUpdateFile checks the directory and the file, then hands the text to parseUpdateText.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Closes an fd when it goes out of scope.
struct Fd {
  int value = -1;
  ~Fd() {
    if (value >= 0) ::close(value);
  }
};

int openPrivateDir(const std::filesystem::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Asks the open descriptor, not a path, so the answer holds for the very file that is read
// afterwards. A directory must also not be writable by group or others: 0700 & 022 is 0 and
// passes, 0775 & 022 is 020 and fails.
bool ownedByUser(int fd, bool directory) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) return false;
  return directory ? S_ISDIR(info.st_mode) && (info.st_mode & 022) == 0 : S_ISREG(info.st_mode);
}

}  // namespace

std::string updateServer() {
  const char* value = std::getenv(std::string(kUpdateServerVariable).c_str());
  // A variable set to nothing counts as unset. Trailing slashes are dropped because kUpdatePath
  // starts with its own.
  std::string server = value != nullptr && *value != '\0' ? value : std::string(kDefaultUpdateServer);
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

std::string updateUrl(std::string_view server) { return std::string(server) + std::string(kUpdatePath); }

PlatformResult<std::filesystem::path> updateCheckDir() {
  PlatformResult<std::filesystem::path> runtime = runtimeDir();
  if (!runtime) return runtime.error();
  std::filesystem::path dir = runtime.value() / "update";
  if (PlatformStatus status = ensureOwnDirectory(dir, true); !status) return status.error();
  return dir;
}

int checkForUpdate(WorkerLauncher& launcher, const std::filesystem::path& updateDir, std::string_view server) {
  Engine& engine = launcher.engine();
  if (engine.settings.checkForUpdates == 0) return 0;

  // -P keeps the file in the private directory instead of the current one.
  const std::string commandLine = quoteArgument(workerPath(launcher.progDir().string())) + " --progress=bar:force -P " +
                                  quoteArgument(updateDir.string()) + " " + quoteArgument(updateUrl(server));
  const auto initPort = launcher.openInitPort();
  if (!initPort) return 0;  // the launcher has shown why

  DownloadEntry templ;
  setEntryText(templ, &DownloadEntry::infoText, engine.messages.text(msg::waiting),
               engine.settings.cutLongStrings != 0);
  setEntryText(templ, &DownloadEntry::urlText, engine.messages.text(msg::checkingNewerVersion),
               engine.settings.cutLongStrings != 0);
  templ.speedText = templ.timeText = templ.doneText = templ.typeText = templ.sizeText = "--";
  templ.downloadId = engine.nextDownloadId++;
  templ.isUpdateCheck = 1;
  templ.commandLine = commandLine;

  {
    Fd dir{openPrivateDir(updateDir)};
    // A file left from an earlier check would otherwise be read as this fetch's result if the
    // worker writes nothing. Having none to remove is normal, so the outcome is ignored.
    if (dir.value >= 0) (void)::unlinkat(dir.value, std::string(kUpdateFileName).c_str(), 0);
  }
  templ.running = 1;
  templ.state = stateWorking;
  // A failed start leaves the row failed, its error shown and the reason in its log.
  const LaunchOutcome outcome = launcher.launchWorker(templ, *initPort);
  // Inserted after the launch, so the row is made from templ as launchWorker left it; the log line
  // needs the row id and comes last.
  const RowId row = engine.list.insertFromTemplate(templ, engine.messages);
  if (!outcome.failure.empty()) appendRowLog(engine, row, outcome.failure);
  return 0;
}

std::optional<UpdateNotice> parseUpdateText(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '+') ++pos;  // from_chars takes "-" only
  UpdateNotice notice;
  const char* begin = text.data() + pos;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(begin, end, notice.version);
  if (error != std::errc() || stop == begin) return std::nullopt;
  pos = static_cast<std::size_t>(stop - text.data());
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  const std::size_t wordStart = pos;
  while (pos < text.size() && !isBlank(text[pos])) ++pos;
  // For " +11 abc" the version is 11 and the word "abc"; for "11" alone wordStart is the end of
  // the text and url stays empty.
  notice.url = std::string(text.substr(wordStart, pos - wordStart));
  return notice;
}

std::optional<UpdateNotice> readUpdateFile(const std::filesystem::path& dir) {
  Fd dirFd{openPrivateDir(dir)};
  if (dirFd.value < 0 || !ownedByUser(dirFd.value, true)) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; ownedByUser then refuses it
  // as not a regular file.
  Fd file{::openat(dirFd.value, std::string(kUpdateFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.value < 0 || !ownedByUser(file.value, false)) return std::nullopt;
  std::string text(kMaxUpdateFileSize, '\0');
  const ssize_t got = readFull(file.value, text.data(), text.size());
  if (got < 0) return std::nullopt;
  // Drops the unfilled zero bytes, which are not blank and would otherwise become part of the url
  // word.
  text.resize(static_cast<std::size_t>(got));
  return parseUpdateText(text);
}

void finishUpdateCheck(Engine& engine, const std::filesystem::path& updateDir) {
  const std::optional<UpdateNotice> notice = readUpdateFile(updateDir);
  {
    Fd dir{openPrivateDir(updateDir)};
    // Removed before the notice is judged, so a file that was unreadable or not newer goes too.
    if (dir.value >= 0) (void)::unlinkat(dir.value, std::string(kUpdateFileName).c_str(), 0);
  }
  // With kProgramVersion at 10, a notice of 11 with a URL opens the dialog; 10 does not.
  if (!notice || notice->version <= kProgramVersion || notice->url.empty()) return;
  DialogFill fill;
  fill.url = notice->url;
  engine.urlDialog.openUrlDialog(fill);
}

}  // namespace pullvex
