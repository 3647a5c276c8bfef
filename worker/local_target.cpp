// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/local_target.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/beneath_path.h"
#include "worker/report_events.h"
#include "worker_shared/content_disposition.h"
#include "worker_shared/local_name.h"

namespace pullvex::worker {

namespace fs = std::filesystem;

namespace {

// Kept on a partial file, so a later -c can ask "resume only if unchanged" (If-Range).
constexpr const char* kValidatorAttribute = "user.pullvex.validator";
// On a block file: the first byte (from 1) of the range its segment wrote into it, so
// that only a block its own segment began is ever continued.
constexpr const char* kBlockAttribute = "user.pullvex.block";

std::int64_t fileSize(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

std::string readAttribute(const fs::path& path, const char* name) {
  char buffer[512];
  const ssize_t size = lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

std::string readValidator(const fs::path& path) { return readAttribute(path, kValidatorAttribute); }

void storeValidator(const fs::path& path, const std::string& validator) {
  if (validator.empty())
    lremovexattr(path.c_str(), kValidatorAttribute);
  else
    lsetxattr(path.c_str(), kValidatorAttribute, validator.data(), validator.size(), 0);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LocalTarget::LocalTarget(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter)
    : m_options(options), m_task(task), m_reporter(reporter) {}

LocalTarget::~LocalTarget() { abandon(); }

void LocalTarget::reset() {
  m_writer.reset();
  m_writingTemp = false;
  m_crawlChose = false;
  m_opened = false;
  m_freshInPlace = false;
  m_continueExisting = false;
  m_bytes = 0;
  m_keptBytes = 0;
  m_validator.clear();
}

LocalTarget::Prepared LocalTarget::prepare(const UrlParts& url, const fs::path& chosen, bool listing) {
  m_crawlChose = !chosen.empty();
  m_ftp = url.scheme == "ftp";
  if (!m_options.outputDocument.empty()) {
    fs::path document(m_options.outputDocument);
    // A relative -O name lands in the save directory, like every other download.
    if (document.is_relative() && !m_options.directoryPrefix.empty())
      document = fs::path(m_options.directoryPrefix) / document;
    m_path = document;
  } else {
    m_path = chosen.empty() ? localPathFor(url, m_options) : chosen;
  }
  if (m_task.isSegment()) m_path += ".block." + std::to_string(m_task.segmentIndex);
  std::string error;
  if (!settleFolder(error)) {
    reportCannotWrite(error, false);
    return Prepared::Failed;
  }
  if (m_task.isSegment()) {
    // -c (always there for a segmented download): a block that a stopped or failed
    // worker left is continued; its bytes are checked against the server by If-Range.
    const std::int64_t kept = m_options.continueDownload ? fileSize(m_diskPath) : -1;
    const bool ownBlock = readAttribute(m_diskPath, kBlockAttribute) == std::to_string(m_task.rangeFirst);
    if (kept > 0 && kept < m_task.segmentLength() && ownBlock) {
      m_bytes = kept;
      m_continueExisting = true;
      m_validator = readValidator(m_diskPath);
    }
    return Prepared::Ready;
  }
  if (m_task.updateCheck) return Prepared::Ready;
  if (m_options.noClobber && !listing && m_options.outputDocument.empty() && fileSize(m_diskPath) >= 0) {
    reportAlreadyThere(m_reporter, m_ftp, m_path.string());
    return Prepared::AlreadyThere;
  }
  if (m_options.continueDownload && !listing && continuable()) {
    const std::int64_t size = fileSize(m_diskPath);
    m_continueExisting = size >= 0;
    if (size > 0) {
      m_bytes = size;
      m_validator = readValidator(m_diskPath);
    }
  }
  return Prepared::Ready;
}

void LocalTarget::takeServerName(const std::string& contentDisposition) {
  if (m_opened || m_task.isSegment() || m_crawlChose || !m_options.outputDocument.empty() || m_bytes > 0) return;
  const std::string name = contentDispositionFileName(contentDisposition);
  if (name.empty()) return;
  // The same folder, already opened beneath the save folder: only the name changes.
  m_path.replace_filename(name);
  m_diskPath.replace_filename(name);
  // The name the URL gave had no bytes to continue; this one starts afresh, under a
  // free name when it is taken.
  m_continueExisting = false;
  m_validator.clear();
}

bool LocalTarget::continuable() const {
  if (m_options.outputDocument.empty()) return true;
  // -O of one URL names the file to continue; a document of several URLs is only begun
  // by the first.
  return m_options.outputDocument != "-" && !m_outputDocumentStarted && m_options.urls.size() == 1 &&
         m_options.inputFile.empty() && !m_options.recursive && !m_options.pageRequisites;
}

void LocalTarget::addHtmlExtension() {
  if (m_opened) return;
  const std::string name = lower(m_path.filename().string());
  if (name.ends_with(".html") || name.ends_with(".htm")) return;
  m_path += ".html";
  m_diskPath += ".html";
}

bool LocalTarget::open(bool startOver) {
  if (m_writer) {
    if (!startOver) return true;
    // A later attempt of this run: a temp file or -O is ours to empty; a file that was
    // here before keeps its bytes until a whole answer replaces it.
    if (m_writingTemp || m_freshInPlace || !m_options.outputDocument.empty()) {
      if (!m_writer->truncateToEmpty()) {
        reportWriteError();
        return false;
      }
      m_bytes = 0;
      return true;
    }
    std::int64_t lost = 0;
    if (!close(lost)) return false;
  }
  std::string error;
  const int fd = openFile(startOver, error);
  if (startOver) m_bytes = 0;
  if (fd < 0) {
    reportCannotWrite(error, true);
    return false;
  }
  m_writer = std::make_unique<FileWriter>(fd);
  m_opened = true;
  m_reporter.report(Kind::SavingAs, m_path.string());
  return true;
}

int LocalTarget::openFile(bool startOver, std::string& error) {
  m_writePath = m_diskPath;
  m_writingTemp = false;
  if (m_task.isSegment()) {
    if (m_continueExisting) return openForAppend(m_diskPath, error);
    const int fd = openReplacedFile(m_diskPath, error);
    const std::string first = std::to_string(m_task.rangeFirst);
    if (fd >= 0) (void)fsetxattr(fd, kBlockAttribute, first.data(), first.size(), 0);
    return fd;
  }
  if (!m_options.outputDocument.empty()) {
    const bool appending = m_outputDocumentStarted || (m_bytes > 0 && !startOver);
    m_outputDocumentStarted = true;
    if (m_options.outputDocument == "-") return dup(STDOUT_FILENO);
    return openUserFile(m_path, appending, error);
  }
  // A crawl's file replaces what an earlier run left under its name, through a temporary
  // file renamed over it once whole; a name that is free is written in place.
  if (m_crawlChose && !startOver && m_bytes == 0 && !m_continueExisting && !m_task.updateCheck) {
    const int fd = openNewFile(m_diskPath, error);
    if (fd >= 0 || errno != EEXIST) {
      m_freshInPlace = fd >= 0;
      m_mayHoldValidator = false;
      return fd;
    }
  }
  m_mayHoldValidator = true;
  const bool replacing =
    m_task.updateCheck || startOver || (m_options.timestamping && fileSize(m_diskPath) >= 0) || m_crawlChose;
  if (replacing) {
    if (startOver) m_keptBytes = std::max<std::int64_t>(0, fileSize(m_diskPath));
    const int fd = openTempBeside(m_diskPath, m_writePath, error);
    m_writingTemp = fd >= 0;
    return fd;
  }
  if (m_bytes > 0 || m_continueExisting) return openForAppend(m_diskPath, error);
  const int fd = openFreeName(m_diskPath, error);
  m_path.replace_filename(m_diskPath.filename());
  m_writePath = m_diskPath;
  return fd;
}

void LocalTarget::keepValidator(const std::string& validator) {
  // A temporary or fresh file goes when its transfer fails: no later run resumes it.
  if (!m_writingTemp && !m_freshInPlace && !validator.empty()) {
    storeValidator(m_writePath, validator);
    m_mayHoldValidator = true;
  }
  m_validator = validator;
}

bool LocalTarget::append(const char* data, std::size_t size, std::int64_t& lost) {
  if (m_writer && !m_writer->append(data, size))
    // The piece that failed was never counted; what was gathered before it was.
    return failedWrite(m_writer->unwritten() - static_cast<std::int64_t>(size), lost);
  m_bytes += static_cast<std::int64_t>(size);
  return true;
}

bool LocalTarget::writeOut(std::int64_t& lost) {
  return !m_writer || m_writer->writeGathered() || failedWrite(m_writer->unwritten(), lost);
}

void LocalTarget::writeHead(const std::string& head) {
  if (m_writer) (void)m_writer->append(head.data(), head.size());
}

bool LocalTarget::close(std::int64_t& lost) {
  if (m_writer && !m_writer->finish()) return failedWrite(m_writer->unwritten(), lost);
  m_writer.reset();
  return true;
}

bool LocalTarget::failedWrite(std::int64_t counted, std::int64_t& lost) {
  lost = counted;
  m_bytes = std::max<std::int64_t>(0, m_bytes - lost);
  reportWriteError();
  return false;
}

bool LocalTarget::commit(std::int64_t remoteTime) {
  if (m_writingTemp) {
    if (rename(m_writePath.c_str(), m_diskPath.c_str()) != 0) {
      reportCannotWrite(std::strerror(errno), false);
      unlink(m_writePath.c_str());
      return false;
    }
    m_writingTemp = false;
  }
  m_freshInPlace = false;
  if (!m_task.isSegment() && m_options.outputDocument.empty() && m_opened) {
    if (m_mayHoldValidator) storeValidator(m_diskPath, "");
    if (remoteTime >= 0) {
      const timeval times[2] = {{static_cast<time_t>(remoteTime), 0}, {static_cast<time_t>(remoteTime), 0}};
      lutimes(m_diskPath.c_str(), times);
    }
  }
  return true;
}

void LocalTarget::abandon() {
  if (m_writer) (void)m_writer->finish();
  m_writer.reset();
  // Like a temporary file, a file this transfer created leaves nothing when it fails.
  if (m_writingTemp || m_freshInPlace) unlink(m_writePath.c_str());
  m_writingTemp = false;
  m_freshInPlace = false;
}

void LocalTarget::discard() { unlink(m_diskPath.c_str()); }

bool LocalTarget::settleFolder(std::string& error) {
  m_folder.reset();
  m_diskPath = m_path;
  const fs::path root = m_options.directoryPrefix.empty() ? fs::path(".") : fs::path(m_options.directoryPrefix);
  // An -O file, or one outside the save folder, is where the user asked for it.
  if (!m_options.outputDocument.empty() || !isBelow(root, m_path)) return makeParentDirectories(m_path, error);
  PlatformResult<BeneathPath> beneath = openBeneath(root, m_path, true);
  if (!beneath) {
    error = beneath.error().message;
    return false;
  }
  m_folder = std::move(beneath.value().folder);
  m_diskPath = std::move(beneath.value().path);
  return true;
}

bool LocalTarget::startOverOwnFile() {
  if (!m_writer || m_continueExisting || m_task.isSegment() || !m_options.outputDocument.empty()) return false;
  if (!m_writer->truncateToEmpty()) {
    reportWriteError();
    return false;
  }
  m_bytes = 0;
  return true;
}

void LocalTarget::reportCannotWrite(const std::string& reason, bool opening) {
  reportLocalFileError(m_reporter, m_ftp, opening, m_path.string(), reason);
}

void LocalTarget::reportWriteError() {
  const bool closing = m_writer->closeFailed();
  m_reporter.report(closing ? Kind::ErrorClosing : Kind::ErrorWritingTo,
                    (m_path.parent_path() / m_writePath.filename()).string());
  m_reporter.report(closing ? Kind::ErrorClosingReason : Kind::ErrorWritingReason, m_writer->error());
}

}  // namespace pullvex::worker
