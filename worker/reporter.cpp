// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/reporter.h"

#include <cstdio>

#include "worker/recursive/crawl_run.h"

namespace pullvex::worker {

using namespace std::chrono_literals;

namespace {
// Pullvex replies after copying, but its event loop may be held for long (a join of
// large segment files, a run of launches); the worker waits as long as Pullvex's end
// of the connection is open. The slice only lets a stop cut the wait short.
constexpr auto kReplySlice = 100ms;
}  // namespace

PortReporter::PortReporter(PortConnection connection, std::uint32_t downloadId, std::uint32_t segmentIndex,
                           StopSignal& stop)
    : m_connection(std::move(connection)), m_downloadId(downloadId), m_segmentIndex(segmentIndex), m_stop(stop) {}

PortReporter::~PortReporter() {
  if (m_replyPending) (void)awaitReply();
}

void PortReporter::report(Kind kind, std::string_view text) {
  if (m_stop.requested() || !m_connection.isOpen()) return;
  if (m_replyPending && !awaitReply()) return;
  WorkerReport packet;
  packet.kind = static_cast<std::int32_t>(kind);
  packet.segmentIndex = m_segmentIndex;
  packet.downloadId = m_downloadId;
  packet.reportText = std::string(text.substr(0, kMaxMessageText));
  if (!m_connection.send(encodeReport(packet), 5s).ok()) {
    m_stop.request();
    return;
  }
  m_replyPending = true;
}

bool PortReporter::awaitReply() {
  m_replyPending = false;
  while (!m_stop.requested()) {
    ReceiveResult reply = m_connection.receive(kReplySlice);
    if (reply.hasPacket()) {
      if (!isReportReply(reply.packet)) break;
      return true;
    }
    if (reply.status != ReceiveStatus::TimedOut && reply.status != ReceiveStatus::WouldBlock) break;
  }
  // Pullvex closed its end (or answered nonsense, or the worker is stopping): this
  // worker ends too.
  m_connection.close();
  m_stop.request();
  return false;
}

StderrReporter::StderrReporter(StopSignal& stop, bool quiet) : m_stop(stop), m_quiet(quiet) {}

void StderrReporter::logLine(const std::string& line) {
  if (m_quiet) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void StderrReporter::report(Kind kind, std::string_view view) {
  if (m_stop.requested()) return;
  const std::string t(view);
  switch (kind) {
    case Kind::RunFinishedAt:
      logLine("FINISHED --" + t + "--");
      break;
    case Kind::RunTotalBytes:
      logLine("Downloaded: " + t + " bytes");
      break;
    case Kind::RunFileCount:
      logLine(t + (t == "1" ? " file downloaded" : " files downloaded"));
      break;
    case Kind::QuotaExceeded:
      logLine("Download quota (" + t + " bytes) exceeded");
      break;
    case Kind::ConnectHost:
    case Kind::FtpConnectHost:
      m_line = "Connecting to " + t;
      break;
    case Kind::ConnectAddress:
      m_line += " [" + t + "]";
      break;
    case Kind::ConnectPort:
      m_line += ":" + t + " ... ";
      break;
    case Kind::FtpConnectPort:
      logLine(m_line + ":" + t + "... ");
      break;
    case Kind::Connected:
      logLine(m_line + " connected!");
      break;
    case Kind::ConnectFailed:
      logLine(m_line + " connection failed" + (t.empty() ? "" : " (" + t + ")"));
      break;
    case Kind::ErrorWritingTo:
      m_line = "Error writing to \"" + t;
      break;
    case Kind::ErrorClosing:
      m_line = "Error closing \"" + t;
      break;
    case Kind::ErrorClosingReason:
      logLine(m_line + "\" (" + t + ")");
      break;
    case Kind::ErrorWritingReason:
      logLine(m_line + "\" (" + t + ")");
      break;
    case Kind::CannotWriteTo:
      m_line = "Cannot write to " + t;
      break;
    case Kind::CannotWriteReason:
      logLine(m_line + " (" + t + ")");
      break;
    case Kind::Resolving:
      m_line = "Resolving " + t + "...";
      break;
    case Kind::ResolveDone:
      logLine(m_line + " done");
      break;
    case Kind::ResolveFailed:
      logLine("Failed resolving host" + t);
      break;
    case Kind::ReusingHost:
      m_line = "Reusing connection to " + t;
      break;
    case Kind::ReusingPort:
      logLine(m_line + ":" + t);
      break;
    case Kind::RequestSent:
      m_line = t + " request sent, awaiting response... ";
      break;
    case Kind::StatusGotIt:
      logLine(m_line + t);
      break;
    case Kind::LocationOf:
      m_line = "Location: " + t;
      break;
    case Kind::LocationNote:
      logLine(m_line + " " + t);
      break;
    case Kind::RefusingTruncate:
      logLine("Continued download failed on this file. Refusing to truncate existing file " + t);
      break;
    case Kind::LengthLine:
      logLine("Length: " + t);
      break;
    case Kind::StartedUrl:
    case Kind::FtpStartedUrl:
      logLine("--> " + t);
      break;
    case Kind::SavingAs:
    case Kind::FtpSavingAs:
      logLine("Saving as: " + t);
      break;
    case Kind::RedirectNoLocation:
      logLine("ERROR: Redirection (" + t + " without location.");
      break;
    case Kind::NotNewer:
      logLine("Server file not newer than local file \"" + t + "\" -- not retrieving");
      break;
    case Kind::SizesDiffer:
    case Kind::FtpSizesDiffer:
      logLine("The sizes do not match (local " + t + " retrieving");
      break;
    case Kind::RemoteNewer:
      logLine("Remote file is newer, retrieving.");
      break;
    case Kind::FtpNotNewer:
      logLine("Remote file not newer than local file \"" + t + "\" -- not retrieving.");
      break;
    case Kind::FtpNewer:
      logLine("Remote file is newer than local file \"" + t + "\" -- retrieving.");
      break;
    case Kind::AverageSpeed:
      logLine("Average speed " + t);
      break;
    case Kind::SavedAs:
      logLine("Saved as: " + t);
      break;
    case Kind::AuthFailed:
      logLine("Authorization failed");
      break;
    case Kind::UnknownAuthScheme:
      logLine("Unknown authentication scheme");
      break;
    case Kind::AlreadyComplete:
      logLine("The file is already fully retrieved; nothing to do.");
      break;
    case Kind::NoLastModified:
      logLine("Last-modified header missing -- time-stamps turned off.");
      break;
    case Kind::BadLastModified:
      logLine("Last-modified header invalid -- time-stamp ignored.");
      break;
    case Kind::FtpLoggingIn:
      logLine("Logging in as " + t + " ...");
      break;
    case Kind::FtpLoginIncorrect:
      logLine("Login incorrect.");
      break;
    case Kind::FtpLoginRefused:
      logLine("The server refuses login.");
      break;
    case Kind::FtpBadGreeting:
      logLine("Error in server greeting.");
      break;
    case Kind::FtpNoSuchDirectory:
      logLine("No such directory \"" + t + "\".");
      break;
    case Kind::FtpNoSuchFile:
      logLine("No such file \"" + t + "\".");
      break;
    case Kind::FtpRestFailedScratch:
      logLine("REST failed, starting from scratch.");
      break;
    case Kind::AlreadyThere:
    case Kind::AlreadyThereNamed:
      logLine("File \"" + t + "\" already there, will not retrieve.");
      break;
    case Kind::LocalFileName:
      m_line = t;
      break;
    case Kind::LocalFileReason:
      logLine(m_line + ": " + t);
      break;
    case Kind::ErrorStatusTime:
    case Kind::StatusLineCode:
      m_line = t;
      break;
    case Kind::StatusLineText:
      logLine(m_line + " " + t);
      break;
    case Kind::FilesDownloaded:
    case Kind::FtpFilesDownloaded:
    case Kind::CrawlFilesDownloaded:
    case Kind::GlobFilesDownloaded:
      logLine(t + (t == "1" ? " file downloaded" : " files downloaded"));
      break;
    case Kind::HeadersEnded:
      logLine("End of file while parsing headers.");
      break;
    case Kind::HeadersReadError:
      logLine("Read error (" + t + " in headers.");
      break;
    case Kind::RequestWriteFailed:
      logLine("Failed writing HTTP request: " + t);
      break;
    case Kind::SslConnectFailed:
      logLine("Unable to establish SSL connection.");
      break;
    case Kind::SslConnectError:
      logLine("Unable to establish SSL connection." + t);
      break;
    case Kind::SslContextFailed:
      logLine("Failed to set up an SSL context.");
      break;
    case Kind::CertificateLoadFailed:
      logLine("Failed to load certificates from " + t);
      break;
    case Kind::CaCertificatesFailed:
      logLine("Failed to get certificates from " + t);
      break;
    case Kind::TryingWithoutCertificate:
    case Kind::TryingWithoutCaCertificates:
      logLine("Trying without the specified certificate");
      break;
    case Kind::ProxyHostNotFound:
      logLine("Could not find proxy host.");
      break;
    case Kind::FtpResponseError:
    case Kind::FtpSystResponseError:
    case Kind::FtpPwdResponseError:
    case Kind::FtpTypeResponseError:
    case Kind::FtpCwdResponseError:
    case Kind::FtpSizeResponseError:
    case Kind::FtpPasvResponseError:
    case Kind::FtpPortResponseError:
    case Kind::FtpRestResponseError:
    case Kind::FtpRetrResponseError:
    case Kind::FtpListResponseError:
      logLine("Error in server response, closing control connection." + t);
      break;
    case Kind::FtpWriteFailed:
    case Kind::FtpTypeWriteFailed:
    case Kind::FtpCwdWriteFailed:
    case Kind::FtpPasvWriteFailed:
    case Kind::FtpPortWriteFailed:
    case Kind::FtpRestWriteFailed:
    case Kind::FtpRetrWriteFailed:
    case Kind::FtpListWriteFailed:
      logLine("Write failed, closing control connection." + t);
      break;
    case Kind::FtpSystUnknown:
      logLine("Server error, can't determine system type.");
      break;
    case Kind::FtpUnknownType:
      logLine("Unknown type \"" + t + "\", closing control connection.");
      break;
    case Kind::FtpPasvCannotInitiate:
      logLine("Cannot initiate PASV transfer.");
      break;
    case Kind::FtpPasvUnparsable:
      logLine("Cannot parse PASV response.");
      break;
    case Kind::FtpPasvConnectFailed:
      m_line = "couldn't connect to " + t;
      break;
    case Kind::FtpPasvConnectPort:
      m_line += ":" + t;
      break;
    case Kind::FtpLineEnd:
      if (!t.empty()) logLine(m_line + ": " + t);
      break;
    case Kind::FtpPortBindError:
      logLine("Bind error " + t);
      break;
    case Kind::FtpDataConnectError:
    case Kind::FtpTransferError:
    case Kind::FtpAccessError:
    case Kind::FtpLocalFileError:
    case Kind::FtpControlError:
      m_line = "Ftp error on \"" + t;
      break;
    case Kind::FtpDataConnectReason:
    case Kind::FtpTransferReason:
    case Kind::FtpAccessReason:
    case Kind::FtpLocalFileReason:
    case Kind::FtpControlReason:
      logLine(m_line + "\" (" + t + ")");
      break;
    case Kind::FtpRestRefusingTruncate:
      logLine("REST failed; will not truncate \"" + t + "\".");
      break;
    case Kind::FtpListNoSuchFile:
      logLine("No such file " + t + ".");
      break;
    case Kind::FtpCommandShown:
      logLine("--> " + t);
      break;
    case Kind::HeaderLineNumber:
    case Kind::FtpReplyNumber:
      m_line = t;
      break;
    case Kind::HeaderLineText:
    case Kind::FtpReplyText:
      logLine("  " + m_line + " " + t);
      break;
    case Kind::FtpNoteHead:
    case Kind::CrawlNoteHead:
      m_line = t + ":";
      break;
    case Kind::RobotsNoteHead:
      m_line = t + ":";
      break;
    case Kind::RobotsNoteText:
      logLine(m_line + "." + t);
      break;
    case Kind::FtpNoteText:
    case Kind::CrawlNoteText:
      logLine(m_line + " " + t);
      break;
    case Kind::ProxyUrlError:
      m_line = "Error parsing proxy URL " + t;
      break;
    case Kind::ProxyUrlErrorText:
      logLine(m_line + "." + t);
      break;
    case Kind::ProxyNotHttp:
      logLine("Error in proxy URL " + t + "Must be HTTP.");
      break;
    case Kind::CookiesLoadFile:
    case Kind::CookiesSaveFile:
      m_line = "Cannot open cookies file " + t;
      break;
    case Kind::CookiesLoadReason:
    case Kind::CookiesSaveReason:
      logLine(m_line + "(" + t + ")");
      break;
    case Kind::IncompleteLink:
      logLine(t + "Cannot resolve incomplete link");
      break;
    case Kind::HttpWildcards:
      logLine("Warning: wildcards not supported using HTTP.");
      break;
    case Kind::NoteHead:
      m_line = t + ":";
      break;
    case Kind::NoteText:
      logLine(m_line + " " + t);
      break;
    case Kind::RedirectsExceeded:
      logLine(t + " redirections exceeded.");
      break;
    case Kind::RedirectCycle:
      logLine(t + "Redirection cycle detected.");
      break;
    case Kind::GivingUp:
      logLine("Giving up.");
      break;
    case Kind::Retrying:
      logLine("Retrying.");
      break;
    case Kind::NoRanges:
      logLine("The server does not send byte ranges.");
      break;
    case Kind::ProbeDone:
      logLine("Length and byte ranges found.");
      break;
    case Kind::Failed:
      logLine("Download failed.");
      break;
    case Kind::Succeeded:
      logLine("Download finished.");
      break;
    default: {
      // The crawl's own lines (robots.txt, rejections, listings, conversion); the FTP
      // dialogue steps, progress and the rest stay quiet on a terminal.
      const std::string line = recursive::crawlReportLine(kind, t);
      if (!line.empty()) logLine(line);
      break;
    }
  }
}

}  // namespace pullvex::worker
