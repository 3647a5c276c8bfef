// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/terminal_lines.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/message_ids.h"
#include "core/message_table.h"

namespace pullvex::worker {
namespace {

using K = ReportKind;
using P = TerminalPiece;
using Op = TerminalRule::Op;

// Turns report events into terminal text by table instead of by separate code for each kind. The
// short helpers and constants form a small notation in which ruleGroups writes a rule's pieces and
// its op. terminalRules flattens those groups once, and findTerminalRule builds its index over
// that same table on first use. A caller looks up the rule of a kind, then passes it to
// composeTerminalLine with the event's text and the text held so far. Nothing here keeps held text
// between calls: storing it and acting on the op are left to the caller.
P m(int id) { return {P::Kind::message, id, {}}; }
// The table outlives the call that builds it, so pass string literals, which last as long as the
// program, and not a view of a temporary string.
P s(std::string_view literal) { return {P::Kind::literal, 0, literal}; }
// Adds just the noun, not the number: rules put t before it, and composeTerminalLine reads the
// same event text again as the count to choose between singular and plural.
P files(int singularId) { return {P::Kind::countedFiles, singularId, {}}; }
// These four pieces carry no data of their own. Their 0 and empty literal are fillers that
// composeTerminalLine doesn't read for such kinds.
const P t{P::Kind::text, 0, {}};
// One double quote mark. A rule needs two of them around a name, unless it is a hold rule whose
// partner closes the quote.
const P Q{P::Kind::quote, 0, {}};
// Where the held text goes. A rule without it leaves that text out of its line: ResolveFailed
// names the host afresh instead of continuing what Resolving began.
const P L{P::Kind::held, 0, {}};
// Used where the reason may be missing, as in ConnectFailed. Writing s(" ("), t, s(")") there
// would leave empty parentheses behind.
const P reasonInParens{P::Kind::reasonInParens, 0, {}};

// Kinds with the same wording share one entry in the notation but get a rule each, so that a
// lookup needs nothing but the kind.
std::vector<TerminalRule> rules(Op op, std::initializer_list<K> kinds, std::initializer_list<P> pieces) {
  std::vector<TerminalRule> out;
  for (K kind : kinds) out.push_back({kind, op, pieces});
  return out;
}
// For the opening parts of a line that arrives as several events. The pieces may start with L
// themselves, which chains parts: ConnectHost, ConnectAddress and ConnectPort each extend the text
// before Connected or ConnectFailed ends it.
std::vector<TerminalRule> hold(std::initializer_list<K> kinds, std::initializer_list<P> pieces) {
  return rules(Op::hold, kinds, pieces);
}
// For the event that completes a line, either alone or, with L, on top of what hold rules
// gathered.
std::vector<TerminalRule> print(std::initializer_list<K> kinds, std::initializer_list<P> pieces) {
  return rules(Op::print, kinds, pieces);
}

// Events that make up one line must agree on spacing and quotes, so change such rules together.
// StatusLineCode holds "404" and StatusLineText with "Not Found" gives "404 Not Found".
// ErrorWritingTo opens a quote that ErrorWritingReason closes after L. L needn't come first:
// HeaderLineText puts its indent before it, so a held "3" and the text "Server: x" give "  3
// Server: x". Similar kinds can differ in op: ConnectPort holds its text for the outcome, while
// FtpConnectPort prints at once. FtpLineEnd is the one kind with printWithText, hence the direct
// call of rules.
std::vector<std::vector<TerminalRule>> ruleGroups() {
  return {
    // A run over several URLs, and its clean-up.
    print({K::RunFinishedAt}, {s("FINISHED --"), t, s("--")}),
    print({K::RunTotalBytes}, {s("Downloaded: "), t, m(msg::windowBytes)}),
    print({K::RunFileCount}, {t, files(msg::fileDownloaded)}),
    print({K::FilesDownloaded}, {t, files(msg::ftpFileDownloaded)}),
    print({K::FtpFilesDownloaded, K::CrawlFilesDownloaded, K::GlobFilesDownloaded},
          {t, files(msg::crawlFileDownloaded)}),
    print({K::QuotaExceeded}, {m(msg::downloadQuota), t, m(msg::bytesExceeded)}),
    print({K::Removing, K::FtpRemoving, K::DeleteAfterRemoving, K::BackupRemoving}, {m(msg::removing), t}),
    print({K::Unlink, K::FtpUnlinkListing, K::FtpUnlink, K::DeleteAfterUnlink, K::BackupUnlink}, {m(msg::unlink), t}),
    print({K::Removed}, {m(msg::removed), t}),
    print({K::NoUrlsFound}, {m(msg::noUrlsFound), t}),

    // Connecting.
    hold({K::ConnectHost}, {m(msg::connectingTo), t}),
    hold({K::FtpConnectHost}, {m(msg::ftpConnectingTo), t}),
    hold({K::ConnectAddress}, {L, s(" ["), t, s("]")}),
    hold({K::ConnectPort}, {L, s(":"), t, s(" ... ")}),
    print({K::FtpConnectPort}, {L, s(":"), t, s("... ")}),
    print({K::Connected}, {L, m(msg::connected)}),
    print({K::ConnectFailed}, {L, m(msg::connectionFailed), reasonInParens}),
    hold({K::Resolving}, {m(msg::resolving), t, s("...")}),
    print({K::ResolveDone}, {L, m(msg::done)}),
    print({K::ResolveFailed}, {m(msg::failedResolvingHost), t}),
    hold({K::ReusingHost}, {m(msg::reusingConnection), t}),
    print({K::ReusingPort}, {L, s(":"), t}),

    // Local files.
    hold({K::ErrorWritingTo}, {m(msg::errorWriting), Q, t}),
    hold({K::ErrorClosing}, {m(msg::errorClosing), Q, t}),
    print({K::ErrorWritingReason, K::ErrorClosingReason}, {L, Q, s(" ("), t, s(")")}),
    hold({K::CannotWriteTo}, {m(msg::cannotWrite), t}),
    print({K::CannotWriteReason}, {L, s(" ("), t, s(")")}),
    hold({K::LocalFileName}, {t}),
    print({K::LocalFileReason}, {L, s(": "), t}),
    hold({K::CookiesLoadFile, K::CookiesSaveFile}, {m(msg::cannotOpenCookiesFile), t}),
    print({K::CookiesLoadReason, K::CookiesSaveReason}, {L, s("("), t, s(")")}),

    // HTTP.
    hold({K::RequestSent}, {t, m(msg::requestSentAwaitingResponse), s(" ")}),
    print({K::StatusGotIt}, {L, t}),
    hold({K::ErrorStatusTime, K::StatusLineCode}, {t}),
    print({K::StatusLineText}, {L, s(" "), t}),
    hold({K::LocationOf}, {s("Location: "), t}),
    print({K::LocationNote}, {L, s(" "), t}),
    print({K::LengthLine}, {s("Length: "), t}),
    print({K::StartedUrl, K::FtpStartedUrl, K::FtpCommandShown}, {s("--> "), t}),
    print({K::SavingAs, K::FtpSavingAs}, {m(msg::saving), t}),
    print({K::SavedAs}, {m(msg::saved), t}),
    print({K::AverageSpeed}, {m(msg::averageSpeed), t}),
    print({K::RefusingTruncate}, {m(msg::continuedDownloadFailedFile), t}),
    print({K::RedirectNoLocation}, {m(msg::errorRedirection), t, m(msg::withoutLocation)}),
    print({K::RedirectsExceeded}, {t, m(msg::redirectionsExceeded)}),
    print({K::RedirectCycle}, {t, m(msg::redirectionCycleDetected)}),
    print({K::NotNewer}, {m(msg::serverFileNotNewer), Q, t, Q, m(msg::notRetrieving)}),
    print({K::SizesDiffer}, {m(msg::sizesDoNotMatch), t, m(msg::sizesDifferRetrieving)}),
    print({K::FtpSizesDiffer}, {m(msg::ftpSizesDoNotMatch), t, m(msg::sizesDifferRetrieving)}),
    print({K::RemoteNewer}, {m(msg::remoteFileNewerRetrieving)}),
    print({K::AuthFailed}, {m(msg::authorizationFailed)}),
    print({K::UnknownAuthScheme}, {m(msg::unknownAuthenticationScheme)}),
    print({K::AlreadyComplete}, {m(msg::fileAlreadyFullyRetrieved)}),
    print({K::AlreadyThere, K::AlreadyThereNamed}, {m(msg::file), Q, t, Q, m(msg::alreadyThereWillNot)}),
    print({K::NoLastModified}, {m(msg::lastModifiedHeaderMissing)}),
    print({K::BadLastModified}, {m(msg::lastModifiedHeaderInvalid)}),
    print({K::HeadersEnded}, {m(msg::endFileWhileParsing)}),
    print({K::HeadersReadError}, {m(msg::readError), t, m(msg::headers)}),
    print({K::RequestWriteFailed}, {m(msg::failedWritingHttpRequest), t}),
    print({K::HttpWildcards}, {m(msg::warningWildcardsNotSupported)}),
    hold({K::HeaderLineNumber, K::FtpReplyNumber}, {t}),
    print({K::HeaderLineText, K::FtpReplyText}, {s("  "), L, s(" "), t}),

    // Secure connections and proxies.
    print({K::SslConnectFailed}, {m(msg::sslConnectionFailedSentence)}),
    print({K::SslConnectError}, {m(msg::sslConnectionFailedSentence), t}),
    print({K::SslContextFailed}, {m(msg::failedSetUpSsl), s(".")}),
    print({K::CertificateLoadFailed}, {m(msg::failedLoadCertificates), t}),
    print({K::CaCertificatesFailed}, {m(msg::failedGetCertificates), t}),
    print({K::TryingWithoutCertificate, K::TryingWithoutCaCertificates}, {m(msg::tryingWithoutSpecifiedCertificate)}),
    print({K::ProxyHostNotFound}, {m(msg::couldNotFindProxy)}),
    hold({K::ProxyUrlError}, {m(msg::errorParsingProxyUrl), t}),
    print({K::ProxyUrlErrorText}, {L, s("."), t}),
    print({K::ProxyNotHttp}, {m(msg::errorProxyUrl), t, m(msg::mustHttp)}),

    // FTP.
    print({K::FtpLoggingIn}, {s("Logging in as "), t, s(" ...")}),
    print({K::FtpLoginIncorrect}, {m(msg::loginIncorrect), s(".")}),
    print({K::FtpLoginRefused}, {m(msg::serverRefusesLogin), s(".")}),
    print({K::FtpBadGreeting}, {m(msg::errorServerGreeting), s(".")}),
    print({K::FtpNoSuchDirectory}, {m(msg::noSuchDirectory), Q, t, Q, s(".")}),
    print({K::FtpNoSuchFile}, {m(msg::noSuchFile), Q, t, Q, s(".")}),
    print({K::FtpListNoSuchFile}, {m(msg::noSuchFile), t, s(".")}),
    print({K::FtpRestFailedScratch}, {m(msg::restFailedStartingScratch)}),
    print({K::FtpRestRefusingTruncate}, {m(msg::restFailedWillNot), Q, t, Q, s(".")}),
    print({K::FtpNotNewer}, {m(msg::remoteFileNotNewer), Q, t, Q, m(msg::notRetrievingSentence)}),
    print({K::FtpNewer}, {m(msg::remoteFileNewerThan), Q, t, Q, m(msg::retrievingSentence)}),
    print({K::FtpResponseError, K::FtpSystResponseError, K::FtpPwdResponseError, K::FtpTypeResponseError,
           K::FtpCwdResponseError, K::FtpSizeResponseError, K::FtpPasvResponseError, K::FtpPortResponseError,
           K::FtpRestResponseError, K::FtpRetrResponseError, K::FtpListResponseError},
          {m(msg::errorServerResponseClosing), s("."), t}),
    print({K::FtpWriteFailed, K::FtpTypeWriteFailed, K::FtpCwdWriteFailed, K::FtpPasvWriteFailed, K::FtpPortWriteFailed,
           K::FtpRestWriteFailed, K::FtpRetrWriteFailed, K::FtpListWriteFailed},
          {m(msg::writeFailedClosingControl), t}),
    print({K::FtpSystUnknown}, {m(msg::serverErrorCantDetermine)}),
    print({K::FtpUnknownType}, {m(msg::unknownType), Q, t, Q, m(msg::closingControlConnection)}),
    print({K::FtpPasvCannotInitiate}, {m(msg::cannotInitiatePasvTransfer)}),
    print({K::FtpPasvUnparsable}, {m(msg::cannotParsePasvResponse)}),
    hold({K::FtpPasvConnectFailed}, {m(msg::couldntConnect), t}),
    hold({K::FtpPasvConnectPort}, {L, s(":"), t}),
    rules(Op::printWithText, {K::FtpLineEnd}, {L, s(": "), t}),
    print({K::FtpPortBindError}, {m(msg::bindError), t}),
    hold({K::FtpDataConnectError, K::FtpTransferError, K::FtpAccessError, K::FtpLocalFileError, K::FtpControlError},
         {m(msg::ftpError), Q, t}),
    print(
      {K::FtpDataConnectReason, K::FtpTransferReason, K::FtpAccessReason, K::FtpLocalFileReason, K::FtpControlReason},
      {L, Q, s(" ("), t, s(")")}),
    print({K::UnsupportedListing}, {m(msg::unsupportedListingTypeTrying)}),
    print({K::FtpAdd}, {s("/ FTP-ADD / "), t}),

    // Notes, links and the crawl.
    hold({K::NoteHead, K::FtpNoteHead, K::CrawlNoteHead, K::RobotsNoteHead}, {t, s(":")}),
    print({K::NoteText, K::FtpNoteText, K::CrawlNoteText}, {L, s(" "), t}),
    print({K::RobotsNoteText}, {L, s("."), t}),
    print({K::IncompleteLink}, {t, m(msg::cannotResolveIncompleteLink)}),
    print({K::HtmlLoadError}, {m(msg::htmlErrorLoading), t}),
    print({K::HtmlLoadReason}, {s("  "), t}),
    print({K::InvalidSymlinkName}, {m(msg::invalidNameSymlinkSkipping)}),
    print({K::SymlinkSkipped}, {m(msg::symlinksNotSupportedSkipping), Q, t, Q}),
    print({K::UnknownFileType}, {t, m(msg::unknownUnsupportedFileType)}),
    print({K::CorruptTimestamp}, {t, m(msg::corruptTimeStamp)}),
    print({K::NotDescending}, {m(msg::notDescending), Q, t, Q, m(msg::excludedNotIncluded)}),
    print({K::Rejecting}, {m(msg::rejecting), Q, t, Q}),
    print({K::NoMatches}, {m(msg::noMatchesPattern), Q, t, Q}),
    print({K::RemovingRejected}, {m(msg::removingRejected), Q, t, Q, m(msg::sinceShouldRejected)}),
    print({K::SkippingDirectory}, {m(msg::skippingDirectory), Q, t, Q}),
    print({K::Converted}, {m(msg::converted), t, m(msg::files)}),
    print({K::LoadingRobots}, {m(msg::loadingRobotsTxtIgnore)}),

    // The end of a download.
    print({K::GivingUp}, {m(msg::givingUp), s(".")}),
    print({K::Retrying}, {m(msg::retrying), s(".")}),
    print({K::NoRanges}, {s("The server does not send byte ranges.")}),
    print({K::ProbeDone}, {s("Length and byte ranges found.")}),
    print({K::Failed}, {m(msg::downloadFailed), s(".")}),
    print({K::Succeeded}, {s("Download finished.")}),
  };
}

// Joins the groups in their written order. The grouping serves the reader alone and is gone from
// the result.
std::vector<TerminalRule> buildRules() {
  std::vector<TerminalRule> all;
  for (auto& group : ruleGroups()) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Sets the size of the lookup array in findTerminalRule. The array is filled without a range
// check, so a rule for a kind with a higher number needs this raised first.
constexpr std::int32_t kHighestKind = 999;

// Compares text, not a number: "1" takes the singular, while "0", "25" and an empty count take the
// plural.
std::string_view countedForm(int singularId, std::string_view count) {
  return builtinMessage(count == "1" ? singularId : pluralIdOf(singularId));
}

}  // namespace

// Built on the first call and not changed afterwards, so the span, and pointers to its rules, stay
// valid for later calls.
std::span<const TerminalRule> terminalRules() {
  static const std::vector<TerminalRule> table = buildRules();
  return table;
}

// Gives null for a kind that has no rule as well as for a number outside the array, so callers
// must check before composing. The index is built once, and after that a lookup is a single array
// access.
const TerminalRule* findTerminalRule(ReportKind kind) {
  static const auto byKind = [] {
    std::array<const TerminalRule*, kHighestKind + 1> index{};
    // Should a kind appear twice in the table, the later rule replaces the earlier one here
    // without notice.
    for (const TerminalRule& rule : terminalRules()) index[static_cast<std::size_t>(rule.kind)] = &rule;
    return index;
  }();
  const auto number = static_cast<std::int32_t>(kind);
  // An enum value can hold a number that no enumerator names. Testing the signed number first
  // matters, as a negative one would turn into a huge index in the cast below.
  if (number < 0 || number > kHighestKind) return nullptr;
  return byKind[static_cast<std::size_t>(number)];
}

// Appends the pieces in order and adds no line break or spaces of its own. For ConnectPort, held
// "host [addr]" and text "443" give "host [addr]:443 ... ". The op isn't looked at, so hold and
// print rules are composed alike.
std::string composeTerminalLine(const TerminalRule& rule, std::string_view text, std::string_view held) {
  std::string line;
  for (const TerminalPiece& piece : rule.pieces) {
    switch (piece.kind) {
      case TerminalPiece::Kind::message:
        line += builtinMessage(piece.id);
        break;
      case TerminalPiece::Kind::literal:
        line += piece.literal;
        break;
      case TerminalPiece::Kind::text:
        line += text;
        break;
      case TerminalPiece::Kind::quote:
        line += '"';
        break;
      case TerminalPiece::Kind::held:
        line += held;
        break;
      case TerminalPiece::Kind::countedFiles:
        // The number itself came from a t piece earlier in the rule. With text "3", RunFileCount
        // gives "3" followed by the plural message.
        line += countedForm(piece.id, text);
        break;
      case TerminalPiece::Kind::reasonInParens:
        // With no reason given, the line ends after the message before it.
        if (!text.empty()) line.append(" (").append(text).append(")");
        break;
    }
  }
  return line;
}

}  // namespace pullvex::worker
