// SPDX-License-Identifier: GPL-3.0-or-later
// The local file of a transfer. Bytes reach write() in pieces of up to 1 MiB: small writes
// cost most of a fast download's time. libcurl hands over 16 KiB at a time, so they are
// gathered here; a writer thread of its own measured no faster, so the writes stay in line.
// The transfer writes out what is gathered before each progress report as well, so the
// bytes a report counts are in the file (a slow link's bytes then wait at most a report's
// interval, and a fast one gathers its full pieces in between).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pullvex::worker {

// Opening a name the server chose, never through a symlink at it. Each returns an fd or -1 with
// `error` set to the system's reason.
// A new file that must not exist yet (O_EXCL).
[[nodiscard]] int openNewFile(const std::filesystem::path& path, std::string& error);
// A new file in place of whatever regular file had the name (unlinked first, so a planted
// link, hard or symbolic, is never written through).
[[nodiscard]] int openReplacedFile(const std::filesystem::path& path, std::string& error);
// An existing regular file, positioned at its end, for appending a resumed download.
[[nodiscard]] int openForAppend(const std::filesystem::path& path, std::string& error);
// `path`, or the first of path.1, path.2, ... that does not exist, created with O_EXCL.
[[nodiscard]] int openFreeName(std::filesystem::path& path, std::string& error);
// A path the user typed (-O): whatever is there is written into, never replaced. A
// symlink is followed, a device or FIFO stays what it is, a regular file is emptied
// first (or, with `append`, continued at its end); a missing file is created.
[[nodiscard]] int openUserFile(const std::filesystem::path& path, bool append, std::string& error);
// A temp file beside `path` (for a download that replaces a file only once it is whole).
[[nodiscard]] int openTempBeside(const std::filesystem::path& path, std::filesystem::path& tempPath,
                                 std::string& error);

class FileWriter {
 public:
  // Small pieces are gathered up to this size; larger ones go to write() as they are.
  // Pieces that fit the core's cache write fastest: much larger ones cost more than
  // they save (measured by bench/worker_vs_curl.sh).
  static constexpr std::size_t kPieceSize = 1 << 20;
  // The first piece of a file, smaller: one extra write on a fast link.
  static constexpr std::size_t kFirstPieceSize = 64 << 10;

  // Takes the fd; writes continue at its current offset.
  explicit FileWriter(int fd);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Writes or gathers bytes; false once a write has failed (see error()).
  [[nodiscard]] bool append(const char* data, std::size_t size);
  // Writes what is gathered so far. False once a write has failed.
  [[nodiscard]] bool writeGathered();
  // Writes everything gathered and closes the file. False on any failure.
  [[nodiscard]] bool finish();
  // Back to an empty file (a download that starts over in the same file).
  [[nodiscard]] bool truncateToEmpty();
  [[nodiscard]] const std::string& error() const { return m_error; }
  // The bytes were all written, but closing the file failed (a delayed write error).
  [[nodiscard]] bool closeFailed() const { return m_closeFailed; }
  [[nodiscard]] std::int64_t accepted() const { return m_accepted; }
  // Bytes taken by append() that never reached the file: still gathered, or lost in a
  // failed write.
  [[nodiscard]] std::int64_t unwritten() const { return m_accepted - m_written; }

 private:
  bool writeAll(const char* data, std::size_t size);
  bool flushGathered();

  int m_fd;
  std::vector<char> m_gathered;
  bool m_failed = false;
  bool m_closeFailed = false;
  std::string m_error;
  std::int64_t m_accepted = 0;
  std::int64_t m_written = 0;
};

}  // namespace pullvex::worker
