// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/file_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace pullvex::worker {

namespace fs = std::filesystem;

namespace {
// Opens a download's local file under one of several policies and writes its bytes through a
// gathering buffer. Each open function returns a descriptor, or -1 with a message in `error`.
// FileWriter then owns the descriptor and closes it in finish(). append() fills m_gathered and
// flushGathered() empties it through writeAll(); the first failure sets m_failed, after which no
// more bytes are written.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Regular permissions: the user's umask decides, as for any file the user saves.
constexpr mode_t kFileMode = 0666;

// Read once: umask can only be read by setting it, two calls a file.
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

// Reads errno, so errno must still hold the failing call's reason, or be set by hand as for
// EISDIR.
int failWith(std::string& error) {
  error = std::strerror(errno);
  return -1;
}
}  // namespace

int openNewFile(const fs::path& path, std::string& error) {
  const int fd = open(path.c_str(), kCreateFlags, kFileMode);
  return fd >= 0 ? fd : failWith(error);
}

int openReplacedFile(const fs::path& path, std::string& error) {
  struct stat info {};
  // lstat looks at the name itself, so a symlink to a directory is unlinked, not refused as a
  // directory.
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return failWith(error);
    }
    if (unlink(path.c_str()) != 0) return failWith(error);
  }
  return openNewFile(path, error);
}

int openForAppend(const fs::path& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failWith(error);
  struct stat info {};
  // Checked on the open descriptor, so the answer is about the very file that will be written.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "not a regular file";
    return -1;
  }
  if (lseek(fd, 0, SEEK_END) < 0) {
    close(fd);
    return failWith(error);
  }
  return fd;
}

int openFreeName(fs::path& path, std::string& error) {
  const fs::path wanted = path;
  for (int suffix = 0; suffix < 10000; ++suffix) {
    // For "a.iso" the tries are a.iso, a.iso.1, up to a.iso.9999; `path` is left at the name
    // created.
    path = suffix == 0 ? wanted : fs::path(wanted.string() + "." + std::to_string(suffix));
    const int fd = open(path.c_str(), kCreateFlags, kFileMode);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != ELOOP) return failWith(error);
  }
  error = "no free file name";
  return -1;
}

int openUserFile(const fs::path& path, bool append, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), kFileMode);
  if (fd < 0) return failWith(error);
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return failWith(error);
  }
  return fd;
}

int openTempBeside(const fs::path& path, fs::path& tempPath, std::string& error) {
  // mkostemp replaces the X's in place, so `pattern` ends up as the real name. The same folder
  // keeps a later rename within one filesystem.
  std::string pattern = path.string() + ".pvtmp-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return failWith(error);
  // mkstemp makes 0600; give the file the user's usual permissions.
  fchmod(fd, kFileMode & ~processUmask());
  tempPath = pattern;
  return fd;
}

FileWriter::FileWriter(int fd) : m_fd(fd) { m_gathered.reserve(kPieceSize); }

FileWriter::~FileWriter() {
  // finish() sets m_fd to -1, so a file already finished is not closed twice.
  if (m_fd >= 0) (void)finish();
}

bool FileWriter::writeAll(const char* data, std::size_t size) {
  while (size > 0 && !m_failed) {
    const ssize_t wrote = retryingSignals([&] { return write(m_fd, data, size); });
    // Zero counts as a failure too; otherwise the loop could spin without progress.
    if (wrote <= 0) {
      m_failed = true;
      m_error = wrote < 0 ? std::strerror(errno) : "nothing written";
      break;
    }
    m_written += wrote;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return !m_failed;
}

bool FileWriter::flushGathered() {
  const bool ok = writeAll(m_gathered.data(), m_gathered.size());
  // Cleared even after a failed write; the lost bytes still show in unwritten(), which compares
  // the counters.
  m_gathered.clear();
  return ok;
}

bool FileWriter::append(const char* data, std::size_t size) {
  if (m_failed) return false;
  // Counted before writing, so after a failure unwritten() includes this piece;
  // LocalTarget::append subtracts it again.
  m_accepted += static_cast<std::int64_t>(size);
  // The file's first bytes go out early: what a slow link brings first is on disk soon.
  const auto pieceSize = [this] { return m_written == 0 ? kFirstPieceSize : kPieceSize; };
  // Direct writes need an empty buffer, or bytes would land out of order. The threshold is 32 KiB
  // before the first write and 512 KiB after it.
  if (m_gathered.empty() && size >= pieceSize() / 2) return writeAll(data, size);
  while (size > 0) {
    // Asked anew each round, since a flush ends the first-piece phase: with 16 KiB inputs, four
    // fill the first piece and 64 each later one.
    const std::size_t piece = pieceSize();
    const std::size_t take = std::min(piece - m_gathered.size(), size);
    m_gathered.insert(m_gathered.end(), data, data + take);
    data += take;
    size -= take;
    if (m_gathered.size() == piece && !flushGathered()) return false;
  }
  return true;
}

bool FileWriter::writeGathered() {
  if (m_failed) return false;
  return m_gathered.empty() || flushGathered();
}

bool FileWriter::finish() {
  if (m_fd < 0) return !m_failed;
  if (!m_failed) (void)flushGathered();
  // An earlier write error keeps its message; closeFailed() is set only when closing is the first
  // failure.
  if (close(m_fd) != 0 && !m_failed) {
    m_failed = true;
    m_closeFailed = true;
    m_error = std::strerror(errno);
  }
  m_fd = -1;
  return !m_failed;
}

bool FileWriter::truncateToEmpty() {
  m_gathered.clear();
  if (m_failed) return false;
  // A device or FIFO (-O) cannot take back what it was given.
  struct stat info {};
  const bool regular = fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode);
  // ftruncate leaves the offset where it was; without the seek the next write would leave a gap of
  // zeros before it.
  if (regular && (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0)) {
    m_failed = true;
    m_error = std::strerror(errno);
    return false;
  }
  m_accepted = 0;
  m_written = 0;
  return true;
}

}  // namespace pullvex::worker
