// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/report_events.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "worker/progress_meter.h"
#include "worker_shared/curl_url.h"

namespace pullvex::worker {

namespace {

// Turns what happened in a transfer into ordered sequences of report kinds and texts. Two constant
// tables drive the choice: one picks the end-of-file kinds by a file's origin, the other the kinds
// of an FTP command by its name. A failed transfer goes through reportTransferFailure, which asks
// the TLS mapping first, then the FTP or HTTP one, and falls back to a plain note when none has
// reported anything. The functions keep no state of their own, so the order in which they call the
// Reporter is what fixes the order of the output.
struct FileEndKinds {
  Kind finishedAt;
  Kind speed;
  std::optional<Kind> savedAs;
  Kind doneFirst;                 // "[bytes" or the byte count alone
  std::optional<Kind> doneTotal;  // "/total]"
  std::optional<Kind> urlDownloaded;
};

// The tables are built once and handed out by reference, so the result stays valid after the call.
// A new FileOrigin needs a case here, or it silently gets the plain kinds, and an entry in the
// array of reportFileCount.
const FileEndKinds& fileEndKinds(FileOrigin origin) {
  static const FileEndKinds plain{Kind::FinishedAt, Kind::AverageSpeed, Kind::SavedAs,
                                  Kind::DoneBytes,  Kind::DoneOfTotal,  Kind::UrlDownloaded};
  static const FileEndKinds ftp{Kind::FtpFinishedAt, Kind::FtpAverageSpeed, Kind::SavedAs,
                                Kind::FtpDoneLength, std::nullopt,          Kind::FtpUrlDownloaded};
  static const FileEndKinds crawlPage{Kind::CrawlFinishedAt, Kind::CrawlAverageSpeed, Kind::SavedAs,
                                      Kind::CrawlDoneBytes,  Kind::CrawlDoneOfTotal,  Kind::CrawlUrlDownloaded};
  static const FileEndKinds crawlFtp{Kind::GlobFinishedAt, Kind::GlobAverageSpeed, Kind::SavedAs,
                                     Kind::GlobDoneLength, std::nullopt,           Kind::GlobUrlDownloaded};
  static const FileEndKinds listing{Kind::FtpListingFinishedAt, Kind::FtpRestSpeed, Kind::SavedAs,
                                    Kind::FtpDoneText,          std::nullopt,       std::nullopt};
  switch (origin) {
    case FileOrigin::Plain:
      return plain;
    case FileOrigin::Ftp:
      return ftp;
    case FileOrigin::CrawlPage:
      return crawlPage;
    case FileOrigin::CrawlFtp:
      return crawlFtp;
    case FileOrigin::Listing:
      return listing;
  }
  return plain;
}

// A negative reply to a command that libcurl answers by trying another (EPSV → PASV,
// EPRT → PORT, SIZE → RETR, REST: the transfer's end tells) is not the command's
// failure; the kinds of the command that follows tell the rest.
constexpr FtpCommandKinds kFtpCommands[] = {
  {"USER", Kind::FtpLoggingIn, true, std::nullopt, Kind::FtpLoginRefused, false, Kind::FtpResponseError,
   Kind::FtpWriteFailed},
  {"PASS", Kind::FtpPassword, false, Kind::FtpLoggedIn, Kind::FtpLoginIncorrect, false, Kind::FtpResponseError,
   Kind::FtpWriteFailed},
  {"SYST", Kind::FtpSyst, false, Kind::FtpSystDone, Kind::FtpSystUnknown, false, Kind::FtpSystResponseError,
   Kind::FtpWriteFailed},
  {"PWD", Kind::FtpPwd, false, Kind::FtpPwdDone, Kind::FtpPwdResponseError, false, Kind::FtpPwdResponseError,
   Kind::FtpWriteFailed},
  {"TYPE", Kind::FtpType, true, Kind::FtpTypeDone, Kind::FtpUnknownType, true, Kind::FtpTypeResponseError,
   Kind::FtpTypeWriteFailed},
  {"CWD", Kind::FtpCwd, true, Kind::FtpCwdDone, Kind::FtpNoSuchDirectory, true, Kind::FtpCwdResponseError,
   Kind::FtpCwdWriteFailed},
  {"SIZE", Kind::FtpSize, true, Kind::FtpSizeDone, std::nullopt, false, Kind::FtpSizeResponseError,
   Kind::FtpWriteFailed},
  {"EPSV", Kind::FtpPasv, false, Kind::FtpPasvDone, std::nullopt, false, Kind::FtpPasvResponseError,
   Kind::FtpPasvWriteFailed},
  {"PASV", Kind::FtpPasv, false, Kind::FtpPasvDone, Kind::FtpPasvCannotInitiate, false, Kind::FtpPasvResponseError,
   Kind::FtpPasvWriteFailed},
  {"EPRT", Kind::FtpPort, false, Kind::FtpPortDone, std::nullopt, false, Kind::FtpPortResponseError,
   Kind::FtpPortWriteFailed},
  {"PORT", Kind::FtpPort, false, Kind::FtpPortDone, Kind::FtpPortResponseError, false, Kind::FtpPortResponseError,
   Kind::FtpPortWriteFailed},
  {"REST", Kind::FtpRest, true, Kind::FtpRestDone, std::nullopt, false, Kind::FtpRestResponseError,
   Kind::FtpRestWriteFailed},
  {"RETR", Kind::FtpRetr, true, Kind::FtpRetrDone, Kind::FtpNoSuchFile, true, Kind::FtpRetrResponseError,
   Kind::FtpRetrWriteFailed},
  {"LIST", Kind::FtpList, false, Kind::FtpListDone, Kind::FtpListNoSuchFile, true, Kind::FtpListResponseError,
   Kind::FtpListWriteFailed},
  {"NLST", Kind::FtpList, false, Kind::FtpListDone, Kind::FtpListNoSuchFile, true, Kind::FtpListResponseError,
   Kind::FtpListWriteFailed},
};

// The head goes out before the text, as in pair; callers rely on both reports following each other
// directly.
void note(Reporter& reporter, const std::string& head, const std::string& text) {
  reporter.report(Kind::NoteHead, head);
  reporter.report(Kind::NoteText, text);
}

void pair(Reporter& reporter, Kind first, const std::string& a, Kind second, const std::string& b) {
  reporter.report(first, a);
  reporter.report(second, b);
}

// libcurl's words without its own prefix, as the reason in "(...)".
std::string reasonOf(const TransferFailure& failure) {
  return failure.errorText.empty() ? std::string(curl_easy_strerror(failure.code)) : failure.errorText;
}

// Returns false only before anything was reported, so that the caller can add its own note without
// telling the failure twice.
bool reportHttpFailure(Reporter& reporter, const TransferFailure& failure) {
  switch (failure.code) {
    case CURLE_SEND_ERROR:
      // Once a status line came, the request can no longer be described as unsent, so the failure
      // is left to the general note.
      if (failure.headersBegun) return false;
      reporter.report(Kind::RequestWriteFailed, reasonOf(failure));
      return true;
    case CURLE_GOT_NOTHING:
      reporter.report(Kind::HeadersEnded);
      return true;
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
      // With the whole head received, the break lies in the body, which the header kinds do not
      // describe.
      if (failure.headersDone) return false;
      // A transfer that ended early before any status line is told like an empty answer. A receive
      // error or timeout at the same point goes on to the read error below, with its reason.
      if (!failure.headersBegun && failure.code == CURLE_PARTIAL_FILE) {
        reporter.report(Kind::HeadersEnded);
        return true;
      }
      // The closing parenthesis is part of the text sent here: "Recv failure" goes out as "Recv
      // failure)".
      reporter.report(Kind::HeadersReadError, reasonOf(failure) + ")");
      return true;
    default:
      return false;
  }
}

bool reportFtpFailure(Reporter& reporter, const TransferFailure& failure) {
  // Null when no command is pending or the table does not list it, so each use below tests the
  // pointer first.
  const FtpCommandKinds* pending = ftpCommandKinds(failure.pendingFtpCommand);
  switch (failure.code) {
    case CURLE_SEND_ERROR:
      // The command's own write kind is preferred, for example FtpCwdWriteFailed for a pending
      // CWD, and FtpWriteFailed serves when no command is known.
      reporter.report(pending && pending->writeFailed ? *pending->writeFailed : Kind::FtpWriteFailed);
      return true;
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
      // A command with its own bad-response kind, such as PWD, is reported with an empty text.
      // USER and PASS carry the general FtpResponseError in the table and take the other branch,
      // which passes no text at all.
      if (pending && pending->badResponse && *pending->badResponse != Kind::FtpResponseError)
        reporter.report(*pending->badResponse, "");
      else
        reporter.report(Kind::FtpResponseError);
      return true;
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
      reporter.report(Kind::FtpPasvUnparsable, "");
      return true;
    case CURLE_FTP_CANT_GET_HOST:
      // Host, port and reason are three reports in a row that build one message, so their order
      // matters.
      reporter.report(Kind::FtpPasvConnectFailed, failure.host);
      reporter.report(Kind::FtpPasvConnectPort, failure.port);
      reporter.report(Kind::FtpLineEnd, reasonOf(failure));
      return true;
    case CURLE_FTP_PORT_FAILED:
      // libcurl has one code for every PORT failure, so its wording decides: a reason that
      // mentions "socket" becomes the socket error, any other the bind error. The socket text also
      // gets a leading ": ".
      if (reasonOf(failure).find("socket") != std::string::npos)
        reporter.report(Kind::FtpPortSocketError, ": " + reasonOf(failure));
      else
        reporter.report(Kind::FtpPortBindError, reasonOf(failure));
      return true;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      pair(reporter, Kind::FtpDataConnectError, failure.remoteFile, Kind::FtpDataConnectReason, reasonOf(failure));
      return true;
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_BAD_DOWNLOAD_RESUME:
      // -c never truncates what is there: the file stays as it was.
      reporter.report(Kind::FtpRestRefusingTruncate, failure.localFile);
      return true;
    case CURLE_FTP_COULDNT_SET_TYPE:
      // "I" is the argument of TYPE for binary transfers; the empty FtpLineEnd then closes the
      // line.
      reporter.report(Kind::FtpUnknownType, "I");
      reporter.report(Kind::FtpLineEnd, "");
      return true;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
      pair(reporter, Kind::FtpAccessError, failure.remoteFile, Kind::FtpAccessReason, reasonOf(failure));
      return true;
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      // These codes do not say where the transfer stood, so three states are told apart in order:
      // data had begun to flow, a command was waiting for its reply, or neither, which is told as
      // an error of the control connection.
      if (failure.bodyBegun) {
        // The speed the body came at until then: the server stopped it, or the data
        // connection broke or stalled.
        const bool aborted = !failure.ftpAbortReply.empty();
        reporter.report(aborted ? Kind::FtpAbortedSpeed : Kind::FtpCutShortSpeed, failure.speedSoFar);
        // A server reply that refused the transfer after the data is a better reason than
        // libcurl's general words, so it takes their place when there is one.
        pair(reporter, Kind::FtpTransferError, failure.remoteFile, Kind::FtpTransferReason,
             aborted ? failure.ftpAbortReply : reasonOf(failure));
      } else if (pending && pending->badResponse) {
        // Only a command's own kind gets the reason in parentheses. A timeout with RETR pending
        // reports FtpRetrResponseError with " (" + reason + ")", while one with USER pending
        // reports FtpResponseError with an empty text.
        reporter.report(*pending->badResponse,
                        pending->badResponse == Kind::FtpResponseError ? "" : " (" + reasonOf(failure) + ")");
      } else {
        pair(reporter, Kind::FtpControlError, failure.host, Kind::FtpControlReason, reasonOf(failure));
      }
      return true;
    default:
      return false;
  }
}

// Asked before the FTP and HTTP mappings, because TLS failures have the same codes under either
// protocol. Like them, it returns false only when it has reported nothing.
bool reportSecureConnectionFailure(Reporter& reporter, const TransferFailure& failure) {
  switch (failure.code) {
    case CURLE_SSL_CONNECT_ERROR:
      reporter.report(Kind::SslConnectFailed);
      return true;
    case CURLE_PEER_FAILED_VERIFICATION:
      reporter.report(Kind::SslConnectError, " " + reasonOf(failure));
      return true;
    // These codes concern the local TLS set-up, such as engine, cipher, certificate or CA file,
    // rather than the server's answer, so they share one kind without a reason.
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      reporter.report(Kind::SslContextFailed);
      return true;
    default:
      return false;
  }
}

}  // namespace

void reportFileEnd(Reporter& reporter, const FileEnd& end) {
  const FileEndKinds& kinds = fileEndKinds(end.origin);
  reporter.report(kinds.finishedAt, end.finishedAt);
  reporter.report(kinds.speed, end.speed);
  if (kinds.savedAs) reporter.report(*kinds.savedAs, end.savedAs);
  if (kinds.doneTotal) {
    reporter.report(kinds.doneFirst, std::to_string(end.bytes));
    // An unknown total (-1) is shown as the bytes the file has: 500 bytes of unknown length give
    // "500" and "500". Origins without a doneTotal kind report the byte count alone and leave
    // end.total unused.
    reporter.report(*kinds.doneTotal, std::to_string(end.total >= 0 ? end.total : end.bytes));
  } else {
    reporter.report(kinds.doneFirst, std::to_string(end.bytes));
  }
}

void reportUrlDownloaded(Reporter& reporter, FileOrigin origin, const std::string& url) {
  // A listing has no such kind, so nothing is reported for it.
  if (const auto kind = fileEndKinds(origin).urlDownloaded) reporter.report(*kind, url);
}

void reportFileCount(Reporter& reporter, FileOrigin origin, std::int64_t files) {
  // Indexed by the numeric value of FileOrigin, so the entries must keep the order of that enum;
  // CrawlFtp and Listing share the last kind. Reordering or extending the enum without this array
  // picks a wrong kind or reads past its end.
  static constexpr Kind kinds[] = {Kind::FilesDownloaded, Kind::FtpFilesDownloaded, Kind::CrawlFilesDownloaded,
                                   Kind::GlobFilesDownloaded, Kind::GlobFilesDownloaded};
  reporter.report(kinds[static_cast<int>(origin)], std::to_string(files));
}

void reportNextUrl(Reporter& reporter) { reporter.report(Kind::ResetColumns, "--"); }

const FtpCommandKinds* ftpCommandKinds(std::string_view command) {
  // The match is exact and case-sensitive, so the command must come in upper case and without its
  // argument. The returned pointer leads into the constant table and never goes stale.
  for (const FtpCommandKinds& kinds : kFtpCommands)
    if (command == kinds.command) return &kinds;
  return nullptr;
}

void reportFtpRetryStart(Reporter& reporter, const std::string& time, const std::string& url,
                         const std::string& savedFile) {
  reporter.report(Kind::FtpStartedAt, time);
  reporter.report(Kind::FtpStartedUrl, url);
  if (!savedFile.empty()) reporter.report(Kind::FtpSavingAs, savedFile);
}

void reportTransferFailure(Reporter& reporter, const TransferFailure& failure) {
  // Closing the open line comes before the early return below, since a refusal that was already
  // shown may still sit in an unfinished line.
  if (failure.ftpLineOpen) reporter.report(Kind::FtpLineEnd, "");
  // The reason has been told by then, and a second report would repeat it.
  if (failure.ftpRefusalShown || failure.connectionLineEnded) return;
  if (failure.code == CURLE_COULDNT_RESOLVE_PROXY) {
    reporter.report(Kind::ProxyHostNotFound);
    return;
  }
  // The || stops at the first mapping that reported something, so one failure is never told by
  // both the TLS and the protocol mapping.
  const bool told = reportSecureConnectionFailure(reporter, failure) ||
                    (failure.ftp ? reportFtpFailure(reporter, failure) : reportHttpFailure(reporter, failure));
  if (told) return;
  if (failure.ftp)
    reportFtpNote(reporter, "Error", reasonOf(failure));
  else
    note(reporter, "Error", reasonOf(failure));
}

bool reportUnusableProxy(Reporter& reporter, const std::string& proxyText) {
  CurlUrl url;
  // Without a URL handle the text cannot be judged, and the proxy is let through rather than
  // refused.
  if (!url.valid()) return true;
  // Guessing the scheme lets a bare "proxy.example:3128" parse, which libcurl then takes as http.
  const CURLUcode parsed = url.setWithCode(proxyText, CURLU_GUESS_SCHEME);
  if (parsed != CURLUE_OK) {
    reporter.report(Kind::ProxyUrlError, proxyText);
    reporter.report(Kind::ProxyUrlErrorText, std::string(" ") + curl_url_strerror(parsed));
    return false;
  }
  const std::string name = url.part(CURLUPART_SCHEME);
  for (const char* usable : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"})
    if (name == usable) return true;
  reporter.report(Kind::ProxyNotHttp, proxyText + ": ");
  return false;
}

void reportCookieFileProblems(Reporter& reporter, const std::string& loadFile, const std::string& saveFile) {
  if (!loadFile.empty() && access(loadFile.c_str(), R_OK) != 0)
    pair(reporter, Kind::CookiesLoadFile, loadFile + " ", Kind::CookiesLoadReason, std::strerror(errno));
  // The errno of this access call is read on the next line and perhaps again at the end, so no
  // call that may change it belongs in between.
  if (saveFile.empty() || access(saveFile.c_str(), W_OK) == 0) return;
  if (errno == ENOENT) {
    const auto slash = saveFile.rfind('/');
    // The folder is cut from the path: "jar.txt" gives ".", "/jar.txt" gives "/", and
    // "/a/b/jar.txt" gives "/a/b".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : saveFile.substr(0, slash);
    // Creating a file takes both write and search permission on its folder. If this check fails it
    // sets errno anew, so the reason reported below is the folder's, for example "Permission
    // denied", and not that the cookie file is missing.
    if (access(directory.c_str(), W_OK | X_OK) == 0) return;  // the file will be created
  }
  pair(reporter, Kind::CookiesSaveFile, saveFile + " ", Kind::CookiesSaveReason, std::strerror(errno));
}

void reportLocalFileError(Reporter& reporter, bool ftp, bool opening, const std::string& path,
                          const std::string& reason) {
  // FTP has a single pair of kinds for this, so `opening` makes a difference only for the other
  // transfers.
  if (ftp)
    pair(reporter, Kind::FtpLocalFileError, path, Kind::FtpLocalFileReason, reason);
  else if (opening)
    pair(reporter, Kind::LocalFileName, path, Kind::LocalFileReason, reason);
  else
    pair(reporter, Kind::CannotWriteTo, path, Kind::CannotWriteReason, reason);
}

void reportAlreadyThere(Reporter& reporter, bool ftp, const std::string& path) {
  reporter.report(ftp ? Kind::AlreadyThere : Kind::AlreadyThereNamed, path);
}

void reportErrorStatus(Reporter& reporter, long status, const std::string& reason) {
  // Status 404 with reason "Not Found" gives the text "ERROR 404: Not Found", after the current
  // time.
  pair(reporter, Kind::ErrorStatusTime, clockText(), Kind::StatusLineText,
       "ERROR " + std::to_string(status) + ": " + reason);
}

void reportSpiderStatus(Reporter& reporter, long status, const std::string& reason) {
  pair(reporter, Kind::StatusLineCode, std::to_string(status), Kind::StatusLineText, reason);
}

void reportIncompleteLink(Reporter& reporter, const std::string& line) {
  pair(reporter, Kind::IncompleteLink, line + ": ", Kind::IncompleteLinkText, "");
}

void reportHtmlIndex(Reporter& reporter, const std::string& file, bool withText) {
  reporter.report(withText ? Kind::WroteHtmlIndexWithText : Kind::WroteHtmlIndex, file);
}

void reportFtpNote(Reporter& reporter, const std::string& head, const std::string& text) {
  pair(reporter, Kind::FtpNoteHead, head, Kind::FtpNoteText, text);
}

void reportCrawlNote(Reporter& reporter, const std::string& head, const std::string& text) {
  pair(reporter, Kind::CrawlNoteHead, head, Kind::CrawlNoteText, text);
}

void reportServerLine(Reporter& reporter, bool ftp, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The blank line that ends a block of headers is empty once its line break is gone and yields no
  // report.
  if (line.empty()) return;
  // The split is at the first space: "226 Transfer complete" gives "226" and "Transfer complete",
  // "Server: nginx" gives "Server:" and "nginx". A line without a space becomes the head whole,
  // with an empty rest.
  const auto space = line.find(' ');
  const std::string head(line.substr(0, space));
  const std::string rest = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
  if (ftp)
    pair(reporter, Kind::FtpReplyNumber, head, Kind::FtpReplyText, rest);
  else
    pair(reporter, Kind::HeaderLineNumber, head, Kind::HeaderLineText, rest);
}

}  // namespace pullvex::worker
