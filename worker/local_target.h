// SPDX-License-Identifier: GPL-3.0-or-later
// The local file of one URL: its name, how it is opened (continued, replaced only once
// whole through a temp file beside it, or under a free name), the validator kept on a
// partial file for a later -c, and the last steps once the download is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/unique_fd.h"
#include "worker/file_writer.h"
#include "worker_shared/option_parser.h"
#include "worker_shared/url_parts.h"
#include "worker/reporter.h"
#include "worker/task_settings.h"

namespace pullvex::worker {

class LocalTarget {
 public:
  enum class Prepared { Ready, AlreadyThere, Failed };

  LocalTarget(const WorkerOptions& options, const TaskSettings& task, Reporter& reporter);
  ~LocalTarget();
  LocalTarget(const LocalTarget&) = delete;
  LocalTarget& operator=(const LocalTarget&) = delete;

  // A new URL: forgets the last one's file (an -O file stays started).
  void reset();
  // Settles the name (`chosen`: the crawl's, else the URL's) and what of an existing file
  // is kept. AlreadyThere: -nc keeps the file (reported).
  [[nodiscard]] Prepared prepare(const UrlParts& url, const std::filesystem::path& chosen, bool listing);

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // Bytes in the file: from its start, or from the segment's start.
  [[nodiscard]] std::int64_t bytes() const { return m_bytes; }
  // The ETag or Last-Modified of the bytes kept, for If-Range.
  [[nodiscard]] const std::string& validator() const { return m_validator; }
  [[nodiscard]] bool opened() const { return m_opened; }
  [[nodiscard]] bool writing() const { return m_writer != nullptr; }

  // --content-disposition: the server's name for the file, made a plain name in the
  // directory the URL's name was in, before opening. Not for -O, a crawl, a segment,
  // or a file whose kept bytes are being continued.
  void takeServerName(const std::string& contentDisposition);
  // -E: a text/html answer saved under a name without .html gets it, before opening.
  void addHtmlExtension();
  // Opens the file for the body (reported); `startOver` drops the bytes kept. False with
  // the reason reported.
  [[nodiscard]] bool open(bool startOver);
  // The validator of the answer being written, kept on the file while it is partial.
  void keepValidator(const std::string& validator);
  // False on a write error (reported); `lost` then holds the bytes counted before that
  // never reached the file.
  [[nodiscard]] bool append(const char* data, std::size_t size, std::int64_t& lost);
  // Writes out what was appended so far (before it is reported); false and `lost` as
  // for append.
  [[nodiscard]] bool writeOut(std::int64_t& lost);
  // --save-headers: the answer's head at the start of the file, not counted as its bytes.
  void writeHead(const std::string& head);
  // Writes out and closes the file: false on a write error (reported), `lost` as above.
  [[nodiscard]] bool close(std::int64_t& lost);
  // -c: the answer that replaces the partial file (a 200 to the range request) came out
  // shorter than the bytes kept, which then stay.
  [[nodiscard]] bool wouldShorten() const { return m_writingTemp && m_bytes < m_keptBytes; }
  // ... came out as long as the bytes kept: the file was whole already.
  [[nodiscard]] bool repeatsKeptBytes() const { return m_writingTemp && m_bytes == m_keptBytes; }
  [[nodiscard]] std::int64_t keptBytes() const { return m_keptBytes; }
  // The whole file under its name (a temp file renamed), with the server's time
  // (`remoteTime`, −1 if unknown). False with the reason reported.
  [[nodiscard]] bool commit(std::int64_t remoteTime);
  // Ends an unfinished download: a temp file is removed, a continued file kept.
  void abandon();
  // Removes the file: its kept bytes belong to another version of the file.
  void discard();
  // The server will not resume: bytes that this run wrote (not a file found here for -c,
  // not a block, not an -O file that may hold earlier URLs) are dropped, so the file is
  // fetched again from its first byte. False, the bytes kept, when they are not ours
  // to drop or the file cannot be emptied (reported).
  [[nodiscard]] bool startOverOwnFile();

 private:
  [[nodiscard]] int openFile(bool startOver, std::string& error);
  // Makes and opens the file's folder below the save folder without following a
  // symlink, and sets m_diskPath; false with the reason.
  [[nodiscard]] bool settleFolder(std::string& error);
  // -c applies: a file named by the URL, or the -O document of a single URL.
  [[nodiscard]] bool continuable() const;
  void reportCannotWrite(const std::string& reason, bool opening);
  void reportWriteError();
  // A write failed: `counted` bytes that never reached the file come off the count
  // (and go to `lost`), the error is reported. Always false.
  bool failedWrite(std::int64_t counted, std::int64_t& lost);

  const WorkerOptions& m_options;
  const TaskSettings& m_task;
  Reporter& m_reporter;
  std::filesystem::path m_path;       // the final name, as reported
  UniqueFd m_folder;                  // its folder, when it is below the save folder
  std::filesystem::path m_diskPath;   // the final name through m_folder (or m_path)
  std::filesystem::path m_writePath;  // where bytes go now: m_diskPath, or a temp beside it
  bool m_writingTemp = false;
  bool m_crawlChose = false;
  bool m_ftp = false;  // the URL's: FTP has its own kinds for the local file
  // A crawl's file created under its free name in this transfer (no temporary file).
  bool m_freshInPlace = false;
  // The file may carry a validator from a partial transfer: it is dropped once whole.
  bool m_mayHoldValidator = true;
  std::unique_ptr<FileWriter> m_writer;
  bool m_opened = false;
  bool m_continueExisting = false;  // -c on a file that exists (even empty): append to it
  std::int64_t m_bytes = 0;
  std::int64_t m_keptBytes = 0;  // of a file that a temp file is to replace (-c)
  std::string m_validator;
  // -O: the first URL replaces the file, the later ones are appended to it.
  bool m_outputDocumentStarted = false;
};

}  // namespace pullvex::worker
