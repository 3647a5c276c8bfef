// SPDX-License-Identifier: GPL-3.0-or-later
// Which report kinds tell of which event: the worker's one mapping from what happened
// (a file ended, an FTP command was answered, libcurl failed with a code) to the kinds
// and texts of platform/report_kinds.h, whose comments say what Pullvex shows for each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "worker/reporter.h"

namespace pullvex::worker {

// Where a file came from: each has its own kinds for the end of the file.
enum class FileOrigin {
  Plain,      // one URL of the command line or of -i, by HTTP(S)
  Ftp,        // the same, by FTP
  CrawlPage,  // a file of a recursive run, by HTTP(S)
  CrawlFtp,   // a file of a recursive run or of a glob, by FTP
  Listing,    // an FTP directory's listing that a recursive run or a glob reads
};

struct FileEnd {
  FileOrigin origin = FileOrigin::Plain;
  std::string finishedAt;  // "HH:MM:SS"
  std::string speed;       // "12.5 K/s"
  std::string savedAs;
  std::int64_t bytes = 0;   // in the file now
  std::int64_t total = -1;  // the file's whole length, −1 unknown
};

// The lines and columns that end one saved file: time, speed, "Saved as" and the byte
// count.
void reportFileEnd(Reporter& reporter, const FileEnd& end);
// The URL column's " downloaded", last: Pullvex notes the file's URL (903) from that
// column, so the note goes before it.
void reportUrlDownloaded(Reporter& reporter, FileOrigin origin, const std::string& url);

// The count of files at the end of a run.
void reportFileCount(Reporter& reporter, FileOrigin origin, std::int64_t files);

// The columns between two URLs of one run: the next URL starts from clean columns.
void reportNextUrl(Reporter& reporter);

// An FTP command: the kinds of its "==> CMD ... " line and of the answers to it.
struct FtpCommandKinds {
  std::string_view command;
  std::optional<Kind> sent;
  bool sentWithArgument = false;
  std::optional<Kind> done;     // a positive reply
  std::optional<Kind> refused;  // a negative reply
  bool refusedWithArgument = false;
  std::optional<Kind> badResponse;  // no usable reply ("Error in server response")
  std::optional<Kind> writeFailed;  // the command could not be sent
};

// The kinds of one command, or null for a command that is not shown.
[[nodiscard]] const FtpCommandKinds* ftpCommandKinds(std::string_view command);

// What is known about a transfer that libcurl ended with an error.
struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string errorText;  // libcurl's words
  bool ftp = false;
  bool headersBegun = false;  // HTTP: a status line came
  bool headersDone = false;   // HTTP: the whole head came
  bool bodyBegun = false;     // bytes of the body came
  std::string host;
  std::string port;
  std::string remoteFile;  // the URL's file name, for FTP lines
  std::string localFile;
  std::string pendingFtpCommand;     // sent, and no reply came
  bool ftpRefusalShown = false;      // the dialogue has shown the refusal already
  bool ftpLineOpen = false;          // ... in a line that is built but not yet logged
  bool connectionLineEnded = false;  // the resolving or connecting line said why
  std::string ftpAbortReply;         // the server's reply after the data that refused the transfer
  std::string speedSoFar;            // the body's average speed ("12.5 K/s"), once it began
};

// An FTP file's next try: its start lines again (`savedFile` when the file is open, empty
// when this try opens it). The byte counters stay: the try goes on from the bytes the
// file has.
void reportFtpRetryStart(Reporter& reporter, const std::string& time, const std::string& url,
                         const std::string& savedFile);

// Reports the failure in the table's words; a note (281/282) only for what no kind
// describes.
void reportTransferFailure(Reporter& reporter, const TransferFailure& failure);

// The proxy text of the handshake, before anything is fetched through it: false (and
// its error said) when libcurl cannot use it as a proxy.
[[nodiscard]] bool reportUnusableProxy(Reporter& reporter, const std::string& proxyText);

// --load-cookies of a file that cannot be read, --save-cookies into one that cannot be
// written: said before the first request (libcurl would go on without a word).
void reportCookieFileProblems(Reporter& reporter, const std::string& loadFile, const std::string& saveFile);

// The local file cannot be made or written to: its name and the reason. `opening`: the
// file itself would not open (its folder is there); otherwise a folder on its way could
// not be made, or the whole file could not take its name.
void reportLocalFileError(Reporter& reporter, bool ftp, bool opening, const std::string& path,
                          const std::string& reason);

// -nc: the file is there already and is kept.
void reportAlreadyThere(Reporter& reporter, bool ftp, const std::string& path);

// An HTTP answer that is no file ("404 Not Found"), as one line: the time, the status and its
// reason.
void reportErrorStatus(Reporter& reporter, long status, const std::string& reason);

// --spider: the URL is there, with the status and reason of the answer.
void reportSpiderStatus(Reporter& reporter, long status, const std::string& reason);

// A line of a URL file that is no URL and cannot be resolved without a base (-B).
void reportIncompleteLink(Reporter& reporter, const std::string& line);

// An FTP directory's listing saved as an HTML index; `withText`: the listing's own text
// is in it, as its form was not understood.
void reportHtmlIndex(Reporter& reporter, const std::string& file, bool withText);

// A note of the FTP retrieval or of a crawl, for what no kind describes.
void reportFtpNote(Reporter& reporter, const std::string& head, const std::string& text);
void reportCrawlNote(Reporter& reporter, const std::string& head, const std::string& text);

// Headers as received, with -S: one log line each.
void reportServerLine(Reporter& reporter, bool ftp, std::string_view line);

}  // namespace pullvex::worker
