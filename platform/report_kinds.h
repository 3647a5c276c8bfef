// SPDX-License-Identifier: GPL-3.0-or-later
// The report kinds a worker sends to PullvexMsgP, by name; the worker and Pullvex's kind
// table both use these names. The comment on each kind is what Pullvex makes of it: t is
// the report's text, Line the download's working line (not shown until logged), "log"
// adds a log line and "relog" replaces the last one. A kind not listed here is ignored.
// The one thing Pullvex tells a running worker, a new speed limit, travels outside the
// reports, as a queued signal (rateLimitSignal in platform/worker_messages.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace pullvex {

enum class ReportKind : std::int32_t {
  // Clean-up and input files.
  Removing = 2,     // "Removing t"
  Unlink = 3,       // "Unlink t"
  NoUrlsFound = 4,  // "No URLs found in t"

  // End of a run over several URLs.
  RunFinishedAt = 5,  // Time = "Finished at t"
  RunTotalBytes = 6,  // t = digits: Size, Done
  RunFileCount = 7,   // "t file(s) downloaded"
  QuotaExceeded = 8,  // t = bytes: "Download quota (t bytes) exceeded"

  // Connecting: 9, 10, 11 build "Connecting to host [address]:port ... ", 12 or 13 end it.
  ConnectHost = 9,
  ConnectAddress = 10,
  ConnectPort = 11,
  Connected = 12,      // relog Line + " connected!"
  ConnectFailed = 13,  // relog Line + " connection failed (t)"; t = why, may be empty

  // Cookies.
  SetCookieFieldError = 14,  // "Error in Set-Cookie, field - t"
  SetCookieSyntaxAt = 15,    // Line = "Syntax error in Set-Cookie at character\"t"
  SetCookieSyntaxEnd = 16,   // Line + "\" premature end of string t ", logged
  CookiesLoadFile = 17,      // Line = "Cannot open cookies file t"
  CookiesLoadReason = 18,    // Line + "(t)", logged
  CookiesSaveFile = 19,      // Line = "Cannot open cookies file t"
  CookiesSaveReason = 20,    // Line + "(t)", logged

  // Local files.
  ErrorWritingTo = 21,      // Line = "Error writing to \"t"
  ErrorWritingReason = 22,  // Line + "\" (t)", logged
  ErrorClosing = 23,        // Line = "Error closing \"t"
  ErrorClosingReason = 24,  // Line + "\" (t)", logged

  // FTP control connection.
  FtpConnectHost = 25,        // Line = "Connecting to t"
  FtpConnectPort = 26,        // Line + ":t... ", logged
  FtpCommandShown = 27,       // "--> t" (a command as sent, -S)
  FtpPassword = 28,           // "PASS Quorva rules!" (never the password)
  FtpDataConnectError = 29,   // Line = "Ftp error on \"t"
  FtpDataConnectReason = 30,  // Line + "\" (t)", logged
  FtpTransferError = 31,      // Line = "Ftp error on \"t"
  FtpTransferReason = 32,     // Line + "\" (t)", logged
  FtpAccessError = 33,        // Line = "Ftp error on \"t"
  FtpAccessReason = 34,       // Line + "\" (t)", logged
  FtpLocalFileError = 35,     // Line = "Ftp error on \"t"
  FtpLocalFileReason = 36,    // Line + "\" (t)", logged
  UnsupportedListing = 37,    // "Unsupported listing type, trying Unix listing parser."
  FtpControlError = 38,       // Line = "Ftp error on \"t"
  FtpControlReason = 39,      // Line + "\" (t)", logged
  PrngSeedFailed = 40,        // "Could not seed OpenSSL PRNG; disabling SSL."

  // Name resolution and links.
  Resolving = 41,           // Line = "Resolving t...", logged
  ResolveFailed = 42,       // "Failed resolving hostt"
  ResolveDone = 43,         // relog Line + " done"
  IncompleteLink = 44,      // Line = "tCannot resolve incomplete link"
  IncompleteLinkText = 45,  // Line + " t ", logged
  HtmlLoadError = 46,       // Line = "HTML error on loading t"
  HtmlLoadReason = 47,      // Line + " t ", logged

  // Secure connections.
  SslContextFailed = 48,             // "Failed to set up an SSL context"
  CertificateLoadFailed = 49,        // "Failed to load certificates from t": the client's certificate or key
  TryingWithoutCertificate = 50,     // "Trying without the specified certificate"
  CaCertificatesFailed = 51,         // "Failed to get certificates from t": the CA file or directory
  TryingWithoutCaCertificates = 52,  // "Trying without the specified certificate"
  SslConnectFailed = 53,             // "Unable to establish SSL connection"

  // The HTTP request and its answer.
  ReusingHost = 54,         // Line = "Reusing connection to t"
  ReusingPort = 55,         // Line + ":t ", logged
  RequestWriteFailed = 56,  // "Failed writing HTTP request: t"
  RequestSent = 57,         // Line = "t request sent, awaiting response...", logged
  HeadersEnded = 58,        // "End of file while parsing headers."
  HeadersReadError = 59,    // "Read error (t in headers."
  HeaderLineNumber = 60,    // Line = t (a header line as received, -S)
  HeaderLineText = 61,      // Line + " t ", logged
  StatusGotIt = 62,         // Line + "got it - t " and the status flags
  StatusDone = 63,          // relog Line + "- t "
  FtpReplyNumber = 64,      // Line = t (an FTP reply as received, -S)
  FtpReplyText = 65,        // Line + " t ", logged
  LocationOf = 66,          // Line = "Location t"
  LocationNote = 67,        // Line + " t ", logged
  RefusingTruncate = 68,    // "Continued download failed on this file. Refusing to truncate existing file t"
  RemainingLength = 69,     // t = digits still to come: resumeOffset = total − t
  LengthLine = 70,          // "Length t"
  ContentType = 71,         // Type = t; "File seems to be t"

  // The local file: one that cannot be opened, one already present (-nc).
  LocalFileName = 72,      // Line = " t"
  LocalFileReason = 73,    // Line + " : t ", logged
  AlreadyThereNamed = 74,  // "File t \"t\" already there, will not retrieve."

  // One file's download.
  StartedAt = 75,           // "Starting download process at t"; byte counters reset
  StartedUrl = 76,          // URL = t; "Starting download of t"; byte counters reset
  ResetColumns = 77,        // Done, Size, Speed and Time = t
  SavingAs = 78,            // Info = "Saving as: t"; savedFile = t
  CannotWriteTo = 79,       // Line = "Cannot write to t"
  CannotWriteReason = 80,   // Line + " (t)", logged
  SslConnectError = 81,     // "Unable to establish SSL connection.t"
  RedirectNoLocation = 82,  // "ERROR: Redirection (t without location."
  ErrorStatusTime = 83,     // Line = " t": the time of an error answer, a 91 ends the line

  // Time-stamping and the result of one file.
  NotNewer = 87,            // "Server file not newer than local file \"t\" -- not retrieving"
  SizesDiffer = 88,         // "The sizes do not match (local t retrieving"
  RemoteNewer = 89,         // "Remote file is newer, retrieving.t"
  StatusLineCode = 90,      // Line = " t": --spider's status
  StatusLineText = 91,      // Line + " t ", logged
  FinishedAt = 92,          // Time = "Finished at t"
  AverageSpeed = 93,        // Speed = t; "Average speed t"
  SavedAs = 94,             // "Saved as: t"
  DoneBytes = 95,           // Done = "[t"
  DoneOfTotal = 96,         // Done + "/t]"; "[a/b] bytes downloaded"
  UrlDownloaded = 97,       // URL = "t downloaded"
  FilesDownloaded = 98,     // Info = "t file(s) downloaded"
  FtpAdd = 99,              // "/ FTP-ADD / t": an entry of a listing queued by a crawl or glob
  AuthFailed = 100,         // "Authorization failed"
  UnknownAuthScheme = 101,  // "Unknown authentication scheme"
  AlreadyComplete = 102,    // "The file is already fully retrieved; nothing to do."
  TotalLength = 103,        // t = digits: totalBytes, Size; plans the segments after a probe

  // Warnings, then the FTP dialogue: "==> CMD ... " logged, "CMD done" appended and relogged.
  HttpWildcards = 104,         // "Warning: wildcards not supported using HTTP."
  NoLastModified = 105,        // "Last-modified header missing -- time-stamps turned off."
  BadLastModified = 106,       // "Last-modified header invalid -- time-stamp ignored."
  FtpLoggingIn = 107,          // "FTP Logging in as t"
  FtpResponseError = 108,      // Info = "Error in server response, closing control connection"
  FtpBadGreeting = 109,        // Info = "Error in server greeting"
  FtpWriteFailed = 110,        // "Write failed, closing control connection."
  FtpLoginRefused = 111,       // Info = "The server refuses login"
  FtpLoginIncorrect = 112,     // Info = "Login incorrect"
  FtpLoggedIn = 113,           // Info = "Logged in!"
  FtpSyst = 114,               // "==> SYST ... "
  FtpSystResponseError = 115,  // "Error in server response, closing control connectiont"
  FtpSystUnknown = 116,        // "Server error, can't determine system type.t"
  FtpSystDone = 117,
  FtpPwd = 118,  // "==> PWD ... "
  FtpPwdResponseError = 119,
  FtpPwdDone = 120,
  FtpType = 121,  // "==> TYPE t ... "
  FtpTypeResponseError = 122,
  FtpTypeWriteFailed = 123,  // "Write failed, closing control connection.t"
  FtpUnknownType = 124,      // Line + "Unknown type \"t\", closing control connection."
  FtpTypeDone = 125,
  FtpCwdNotNeeded = 126,  // "CWD not needed.t"
  FtpCwd = 127,           // "==> CWD t ... "
  FtpCwdResponseError = 128,
  FtpCwdWriteFailed = 129,
  FtpNoSuchDirectory = 130,  // Line + "No such directory \"t\"" (a 143 logs it)
  FtpCwdDone = 131,
  FtpCwdNotRequired = 132,  // "CWD not required.t"
  FtpSize = 133,            // "==> SIZE t ... "
  FtpSizeResponseError = 134,
  FtpSizeDone = 135,
  FtpPasv = 136,  // relog "==> PASV ... "
  FtpPasvResponseError = 137,
  FtpPasvWriteFailed = 138,
  FtpPasvCannotInitiate = 139,  // "Cannot initiate PASV transfer.t"
  FtpPasvUnparsable = 140,      // "Cannot parse PASV response.t"
  FtpPasvConnectFailed = 141,   // Line + "couldn't connect to t:"
  FtpPasvConnectPort = 142,     // Line + " t:"
  FtpLineEnd = 143,             // relog Line + " t "
  FtpPasvDone = 144,
  FtpPort = 145,  // relog "==> PORT ... "
  FtpPortResponseError = 146,
  FtpPortWriteFailed = 147,
  FtpPortSocketError = 148,  // relog Line + " sockett "
  FtpPortBindError = 149,    // relog Line + "Bind error t "
  FtpPortDone = 150,         // relog Line + "PASV done" (its text)
  FtpRest = 151,             // "==> REST t ... "
  FtpRestResponseError = 152,
  FtpRestWriteFailed = 153,
  FtpRestRefusingTruncate = 155,  // relog Line + "REST failed; will not truncate \"t\""
  FtpRestFailedScratch = 156,     // "REST failed, starting from scratch.t"
  FtpRestDone = 157,
  FtpRetr = 158,  // "==> RETR t ... "
  FtpRetrResponseError = 159,
  FtpRetrWriteFailed = 160,
  FtpNoSuchFile = 161,  // relog Line + "No such file \"t\""
  FtpRetrDone = 162,
  FtpList = 163,  // relog "==> LIST ... "
  FtpListResponseError = 164,
  FtpListWriteFailed = 165,
  FtpListNoSuchFile = 166,  // "No such file t"
  FtpListDone = 167,
  FtpAccept = 168,    // "Accept: t"
  FtpNoteHead = 169,  // Line = "t:"
  FtpNoteText = 170,  // Line + " t", logged

  // The result of an FTP file.
  FtpTotalLength = 173,        // Size = t, grouped
  FtpCutShortSpeed = 179,      // Speed = t: the body's, when its data ended before the file did
  FtpRestSpeed = 182,          // Speed = t: a listing's
  FtpAbortedSpeed = 185,       // Speed = t: the body's, when the server refused it after the data
  AlreadyThere = 190,          // "File \"t\" already there, will not retrieve."
  FtpStartedAt = 191,          // "Starting download process at t" (a later try; counters stay)
  FtpStartedUrl = 192,         // URL = t; "Starting download of t" (a later try; counters stay)
  FtpSavingAs = 194,           // Info = "Saving as: t"; savedFile = t (a later try)
  FtpFinishedAt = 195,         // Time = "Finished at t"
  FtpAverageSpeed = 196,       // Speed = t
  FtpDoneLength = 198,         // Done = t, grouped
  FtpListingFinishedAt = 199,  // Time = "Finished at t"
  FtpUrlDownloaded = 200,      // URL = "t downloaded"
  FtpDoneText = 201,           // Done = t
  FtpFilesDownloaded = 203,    // Info = "t file(s) downloaded"
  FtpRemoving = 204,           // "Removing t"
  FtpUnlink = 205,             // "Unlink t"
  FtpUnlinkListing = 206,      // "Unlink t"
  Removed = 207,               // "Removed t"
  FtpNotNewer = 208,           // "Remote file not newer than local file \"t\" -- not retrieving."
  FtpNewer = 209,              // "Remote file is newer than local file \"t\" -- retrieving."
  FtpSizesDiffer = 210,        // "The sizes do not match (local t retrieving."
  InvalidSymlinkName = 211,    // "Invalid name of the symlink, skipping." (no " -> target")

  // Recursive retrieval.
  SymlinkSkipped = 217,          // "Symlinks not supported, skipping symlink \"t\""
  SkippingDirectory = 218,       // "Skipping directory \"t\""
  UnknownFileType = 219,         // "t unknown/unsupported file type."
  CorruptTimestamp = 220,        // "t corrupt time-stamp."
  NotDescending = 221,           // "Not descending to \"t\" as it is excluded/not-included."
  Rejecting = 222,               // "Rejecting \"t\""
  CrawlNoteHead = 223,           // Line = "t:"
  CrawlNoteText = 224,           // Line + " t", logged
  NoMatches = 225,               // "No matches on pattern \"t\""
  WroteHtmlIndex = 226,          // "Wrote HTML'd index to \"t\""
  WroteHtmlIndexWithText = 228,  // "Wrote HTML'd index to \"t\"" (the listing's text in it)
  GlobFinishedAt = 229,          // Time = "Finished at t"
  GlobAverageSpeed = 230,        // Speed = t
  GlobDoneLength = 232,          // Done = t, grouped
  GlobUrlDownloaded = 233,       // URL = "t downloaded"
  GlobFilesDownloaded = 234,     // Info = "t file(s) downloaded"
  CrawlFinishedAt = 236,         // Time = "Finished at t"
  CrawlAverageSpeed = 239,       // Speed = t
  CrawlDoneBytes = 241,          // Done = "[t"
  CrawlDoneOfTotal = 242,        // Done + "/t]"
  CrawlUrlDownloaded = 243,      // URL = "t downloaded"
  CrawlFilesDownloaded = 244,    // Info = "t file(s) downloaded"

  // Clean-up, link conversion, robots, proxy, redirections, retries.
  DeleteAfterRemoving = 267,  // "Removing t"
  RemovingRejected = 268,     // "Removing \"t\" since it should be rejected."
  DeleteAfterUnlink = 269,    // "Unlink t"
  Converted = 270,            // "Converted t files"
  LoadingRobots = 274,        // "Loading robots.txt; please ignore errors."
  RobotsNoteHead = 275,       // Line = "t:", a URL that robots.txt keeps out
  RobotsNoteText = 276,       // Line + ".t", logged
  ProxyHostNotFound = 277,    // "Could not find proxy host."
  ProxyUrlError = 278,        // Line = "Error parsing proxy URL t"
  ProxyUrlErrorText = 279,    // Line + ".t", logged
  ProxyNotHttp = 280,         // "Error in proxy URL tMust be HTTP."
  NoteHead = 281,             // Line = "t:" (what no kind describes)
  NoteText = 282,             // Line + " t", logged
  RedirectsExceeded = 283,    // " t redirections exceeded."
  RedirectCycle = 284,        // " tRedirection cycle detected."
  BackupRemoving = 285,       // "Removing t"
  BackupUnlink = 286,         // "Unlink t"
  GivingUp = 287,             // "Giving up" in the columns and the log
  Retrying = 288,             // "Retrying" in the columns and the log

  // Progress.
  Percent = 315,     // t = 0..100
  BytesSoFar = 316,  // t = digits, of the whole file
  SpeedValue = 317,  // t = "12.5"
  SpeedUnit = 318,   // t = "B/s" | "K/s" | "M/s" | "G/s"
  LeftHours = 319,   // Time = "th"
  LeftMinutesAfterHours = 320,
  LeftSecondsAfterMinutes = 321,
  LeftMinutes = 322,  // without hours
  LeftSeconds = 323,

  // Segments and the end.
  NoRanges = 901,        // the probe's server cannot send byte ranges
  ProbeDone = 902,       // the probe has all it needs
  FileComplete = 903,    // the local file is complete: Pullvex sets its note
  ProbeValidator = 904,  // t = the probe's ETag, else Last-Modified: the version every segment must get
  FileChanged = 905,     // a segment got another version of the file than its probe: it fails
  Failed = 998,
  Succeeded = 999,
};

// Kinds whose event cannot happen in this worker, each with the reason.
struct KindThatCannotHappen {
  ReportKind kind;
  std::string_view reason;
};

inline constexpr KindThatCannotHappen kKindsThatCannotHappen[] = {
  {ReportKind::PrngSeedFailed, "OpenSSL seeds its generator from the kernel (getrandom) on Linux; it cannot fail to"},
  {ReportKind::SetCookieFieldError, "libcurl's cookie engine drops a malformed Set-Cookie without a word"},
  {ReportKind::SetCookieSyntaxAt, "libcurl's cookie engine drops a malformed Set-Cookie without a word"},
  {ReportKind::SetCookieSyntaxEnd, "libcurl's cookie engine drops a malformed Set-Cookie without a word"},
};

}  // namespace pullvex
