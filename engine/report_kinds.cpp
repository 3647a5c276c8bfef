// SPDX-License-Identifier: GPL-3.0-or-later
// What every report kind does, one row per kind. Reading a row: set(F, {...}) gives
// the text field F a new value composed of the pieces (a field among the pieces reads
// its value before the change), setR also redraws the row; log(...) appends a log
// line, relog(...) replaces the last one; call(...) runs an effect on numbers or on
// the end of a download (progress_effects.cpp). m(id) is a catalog text, s("...") a
// fixed text, t the report's text, Q a double quote. The kinds are named in
// platform/report_kinds.h, which the worker shares.
#include <array>
#include <initializer_list>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "engine/job_files.h"
#include "engine/report_effects.h"
#include "engine/segment_texts.h"

namespace pullvex {
namespace {

using K = ReportKind;

// Only the catalog number is kept, not its text, so a table built once ties no row to wording that
// was current at the time. The braces here and in the helpers below fill Piece by position: kind,
// id, literal, field. Moving a member of Piece means changing them all.
Piece m(int id) { return {Piece::Kind::message, id, {}, nullptr}; }
// Piece holds a string_view, so the characters are not copied and must live as long as the table,
// which is until the program ends. A string literal does; a temporary std::string would leave the
// view dangling.
Piece s(std::string_view literal) { return {Piece::Kind::literal, 0, literal, nullptr}; }
// The id of the singular form stands for the whole pair, because the count is not known until a
// report arrives. The piece gives the words alone, so the rows put t in front of it: for a report
// text of 3, RunFileCount composes 3 and then the form that fits 3.
Piece files(int singularId) { return {Piece::Kind::filesDownloaded, singularId, {}, nullptr}; }
// A pointer to member names a field without naming a download. The same piece therefore serves any
// entry, and the value is read from the target of the report being applied.
Piece field(EntryText text) { return {Piece::Kind::field, 0, {}, text}; }

// A marker without content of its own: the report's text is put in when the step is carried out.
// An effect that changes the text in the context, as localizeText does in the AverageSpeed row, is
// seen by the pieces of the steps after it.
const Piece t{Piece::Kind::reportText, 0, {}, nullptr};
// One piece serves for the opening and the closing quote, and the two may come from different
// reports. ErrorWritingTo ends the line with a quote and the file name, and ErrorWritingReason
// begins with the closing quote: for a.bin and the reason disk full, the line ends in "a.bin"
// (disk full).
const Piece Q{Piece::Kind::quote, 0, {}, nullptr};
// RunTotalBytes gives this to both Size and Done, so the two columns of a finished run show the
// same figure in the same form.
const Piece groupedT{Piece::Kind::groupedText, 0, {}, nullptr};
// Needs a report whose text is a plain length. The total goes to Size (TotalLength,
// FtpTotalLength) and the amount received to Done (FtpDoneLength, GlobDoneLength).
const Piece lengthT{Piece::Kind::lengthOfText, 0, {}, nullptr};

// This name and those below have two uses: as the first argument of set or setR they say which
// field is written, and among the pieces they give the field's present text. Rows such as
// FtpLoginRefused use both, writing Info first and then copying it into Reason; with those steps
// swapped, Reason would get the previous Info.
const Piece Info = field(&DownloadEntry::infoText);
const Piece Url = field(&DownloadEntry::urlText);
// SpeedUnit appends a space and the unit to what Speed holds, so it has to follow the report that
// brought the number. Applied twice in a row it would add the unit twice.
const Piece Speed = field(&DownloadEntry::speedText);
// The time left comes in several reports. LeftHours or LeftMinutes starts the text afresh, and the
// later ones append to it. For 1, 5 and 9, LeftHours sets 1 with its unit, LeftMinutesAfterHours
// adds 5 and LeftSecondsAfterMinutes adds 9. Only the seconds use setR, so these rows ask for a
// redraw when the text is whole, not at each part.
const Piece Time = field(&DownloadEntry::timeText);
// DoneBytes and DoneOfTotal make one text between them: 500 gives [500 without a redraw, then 2000
// completes it to [500/2000] and redraws. The second row relies on the first having just replaced
// the old text; otherwise it would append to whatever Done showed before.
const Piece Done = field(&DownloadEntry::doneText);
const Piece Type = field(&DownloadEntry::typeText);
const Piece Size = field(&DownloadEntry::sizeText);
// The place where a log line grows over several reports. ConnectHost starts it, ConnectAddress
// adds the address in brackets, ConnectPort adds the port and logs it, and Connected adds the
// outcome and replaces the logged line. A row that lists Line among its own pieces continues the
// text; one that doesn't starts a new one. A continuing row is thus only right after the row that
// starts its line.
const Piece Line = field(&DownloadEntry::lineText);
// Holds the cause alone, apart from the line that is logged. Rows whose whole message is the cause
// set it here and log it. Rows whose line also carries a file name or an address leave it to
// reasonFromText, which takes the report's text, or to connectFailure.
const Piece Reason = field(&DownloadEntry::failReason);

// Reads nothing but target.field, so target has to be one of the field constants above; m(...),
// s(...), t or Q would pass a null member pointer. Without a redraw, this suits a text that a
// later report completes, and Line or Reason when they only feed the log.
Step set(const Piece& target, std::initializer_list<Piece> pieces) {
  // The pieces are copied into the step's vector. That copy is needed because the array behind an
  // initializer_list is gone once the expression that made it ends. The values go by position: op,
  // field, pieces, redraw, special.
  return {Step::Op::assign, target.field, pieces, false, nullptr};
}
// For a text that is complete and may be shown. In a text built over several reports it belongs to
// the last part, or the row would be redrawn with half a text.
Step setR(const Piece& target, std::initializer_list<Piece> pieces) {
  return {Step::Op::assign, target.field, pieces, true, nullptr};
}
// The pieces are composed when the step's turn comes, not when the row starts. log({Line}) after
// set(Line, ...) therefore writes the new line, and before it would write the old one.
Step log(std::initializer_list<Piece> pieces) { return {Step::Op::log, nullptr, pieces, false, nullptr}; }
// Takes the full line, not just the part that is new, because the earlier line is replaced and not
// extended. That is why the rows for an outcome first append to Line and then pass all of it:
// ResolveDone turns the logged line of Resolving into the same line with the outcome at its end.
Step relog(std::initializer_list<Piece> pieces) { return {Step::Op::relog, nullptr, pieces, false, nullptr}; }
// Such a step has neither field nor pieces; the function gets the whole context and can change the
// entry, the text or both. Its place in the row matters, since the steps before it have already
// taken effect and those after it see what it changed.
Step call(SpecialEffect special) { return {Step::Op::special, nullptr, {}, false, special}; }

// Each kind may have one row only: findKindEffect indexes the rows by kind, and a second row for
// the same kind would silently take the place of the first. A kind without a row is allowed and is
// simply not acted on. A new row needs a kind from 0 to kHighestKind.
std::vector<KindEffect> buildTable() {
  // The rows count on their steps being taken in the order written. In ConnectFailed,
  // connectFailure comes after the line is set and before relog, so that the cause it adds at the
  // end gets into the log. In Failed and Succeeded the first effect settles the download, then
  // text and log line follow, and the command comes last; afterSuccess can also remove the row, so
  // nothing that needs the entry should be put behind it.
  return {
    {K::Removing, {log({m(msg::removing), t})}},
    {K::Unlink, {log({m(msg::unlink), t})}},
    {K::NoUrlsFound, {log({m(msg::noUrlsFound), t})}},
    {K::RunFinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::RunTotalBytes, {set(Size, {groupedT}), set(Done, {groupedT}), log({Done})}},
    {K::RunFileCount, {setR(Info, {t, files(msg::fileDownloaded)}), log({Info})}},
    {K::QuotaExceeded, {setR(Done, {m(msg::downloadQuota), t, m(msg::bytesExceeded)}), log({Done})}},
    {K::ConnectHost, {set(Line, {m(msg::connectingTo), t})}},
    {K::ConnectAddress, {set(Line, {Line, s(" ["), t, s("]")})}},
    {K::ConnectPort, {set(Line, {Line, s(":"), t, s(" ... ")}), log({Line})}},
    {K::Connected, {set(Line, {Line, m(msg::connected)}), relog({Line})}},
    {K::ConnectFailed, {set(Line, {Line, m(msg::connectionFailed)}), call(effect::connectFailure), relog({Line})}},
    {K::SetCookieFieldError, {log({m(msg::errorSetCookieField), t})}},
    {K::SetCookieSyntaxAt, {set(Line, {m(msg::syntaxErrorSetCookie), Q, t})}},
    {K::SetCookieSyntaxEnd, {set(Line, {Line, Q, m(msg::prematureEndString), t, s(" ")}), log({Line})}},
    {K::CookiesLoadFile, {set(Line, {m(msg::cannotOpenCookiesFile), t})}},
    {K::CookiesLoadReason, {set(Line, {Line, s("("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::CookiesSaveFile, {set(Line, {m(msg::cannotOpenCookiesFile), t})}},
    {K::CookiesSaveReason, {set(Line, {Line, s("("), t, s(")")}), log({Line})}},
    {K::ErrorWritingTo, {set(Line, {m(msg::errorWriting), Q, t})}},
    {K::ErrorWritingReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::ErrorClosing, {set(Line, {m(msg::errorClosing), Q, t})}},
    {K::ErrorClosingReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::FtpConnectHost, {set(Line, {m(msg::ftpConnectingTo), t})}},
    {K::FtpConnectPort, {set(Line, {Line, s(":"), t, s("... ")}), log({Line})}},
    {K::FtpCommandShown, {log({s("--> "), t})}},
    {K::FtpPassword, {log({m(msg::passQuorvaRules)})}},
    {K::FtpDataConnectError, {set(Line, {m(msg::ftpError), Q, t})}},
    {K::FtpDataConnectReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::FtpTransferError, {set(Line, {m(msg::ftpError), Q, t})}},
    {K::FtpTransferReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::FtpAccessError, {set(Line, {m(msg::ftpError), Q, t})}},
    {K::FtpAccessReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::FtpLocalFileError, {set(Line, {m(msg::ftpError), Q, t})}},
    {K::FtpLocalFileReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::UnsupportedListing, {log({m(msg::unsupportedListingTypeTrying)})}},
    {K::FtpControlError, {set(Line, {m(msg::ftpError), Q, t})}},
    {K::FtpControlReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::PrngSeedFailed, {log({m(msg::couldNotSeedOpenssl)})}},
    {K::Resolving, {set(Line, {m(msg::resolving), t, s("...")}), log({Line})}},
    {K::ResolveFailed, {set(Reason, {m(msg::failedResolvingHost), t}), log({Reason})}},
    {K::ResolveDone, {set(Line, {Line, m(msg::done)}), relog({Line})}},
    {K::IncompleteLink, {set(Line, {t, m(msg::cannotResolveIncompleteLink)})}},
    {K::IncompleteLinkText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
    {K::HtmlLoadError, {set(Line, {m(msg::htmlErrorLoading), t})}},
    {K::HtmlLoadReason, {set(Line, {Line, s(" "), t, s(" ")}), log({Line}), call(effect::reasonFromText)}},
    {K::SslContextFailed, {log({m(msg::failedSetUpSsl)})}},
    {K::CertificateLoadFailed, {log({m(msg::failedLoadCertificates), t})}},
    {K::TryingWithoutCertificate, {log({m(msg::tryingWithoutSpecifiedCertificate)})}},
    {K::CaCertificatesFailed, {log({m(msg::failedGetCertificates), t})}},
    {K::TryingWithoutCaCertificates, {log({m(msg::tryingWithoutSpecifiedCertificate)})}},
    {K::SslConnectFailed, {set(Reason, {m(msg::unableEstablishSslConnection)}), log({Reason})}},
    {K::ReusingHost, {set(Line, {m(msg::reusingConnection), t})}},
    {K::ReusingPort, {set(Line, {Line, s(":"), t, s(" ")}), log({Line})}},
    {K::RequestWriteFailed, {set(Reason, {m(msg::failedWritingHttpRequest), t}), log({Reason})}},
    {K::RequestSent, {set(Line, {t, m(msg::requestSentAwaitingResponse)}), log({Line})}},
    {K::HeadersEnded, {set(Reason, {m(msg::endFileWhileParsing)}), log({Reason})}},
    {K::HeadersReadError, {set(Reason, {m(msg::readError), t, m(msg::headers)}), log({Reason})}},
    {K::HeaderLineNumber, {set(Line, {t})}},
    {K::HeaderLineText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
    {K::StatusGotIt, {set(Line, {Line, m(msg::got), t, s(" ")}), call(effect::statusFlags)}},
    {K::StatusDone, {set(Line, {Line, s("- "), t, s(" ")}), relog({Line})}},
    {K::FtpReplyNumber, {set(Line, {t})}},
    {K::FtpReplyText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
    {K::LocationOf, {set(Line, {m(msg::location), t})}},
    {K::LocationNote, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
    {K::RefusingTruncate, {set(Reason, {m(msg::continuedDownloadFailedFile), t}), log({Reason})}},
    {K::RemainingLength, {call(effect::resumeOffset)}},
    {K::LengthLine, {log({m(msg::length), t})}},
    {K::ContentType, {setR(Type, {t}), call(effect::parentType), log({m(msg::fileSeems), t})}},
    {K::LocalFileName, {set(Line, {s(" "), t})}},
    {K::LocalFileReason, {set(Line, {Line, s(" : "), t, s(" ")}), log({Line}), call(effect::reasonFromText)}},
    {K::AlreadyThereNamed,
     {set(Line, {m(msg::file), t}), set(Line, {Line, s(" "), Q, t, Q, m(msg::alreadyThereWillNot)}), log({Line})}},
    {K::StartedAt, {log({m(msg::startingDownloadProcess), t}), call(effect::resetByteCounters)}},
    {K::StartedUrl, {setR(Url, {t}), log({m(msg::startingDownload), t}), call(effect::resetByteCounters)}},
    {K::ResetColumns, {setR(Done, {t}), setR(Size, {t}), setR(Speed, {t}), setR(Time, {t})}},
    {K::SavingAs, {setR(Info, {m(msg::saving), t}), call(effect::savedFileAlways), log({m(msg::saving), t})}},
    {K::CannotWriteTo, {set(Line, {m(msg::cannotWrite), t})}},
    {K::CannotWriteReason, {set(Line, {Line, s(" ("), t, s(")")}), log({Line}), call(effect::reasonFromText)}},
    {K::SslConnectError, {set(Reason, {m(msg::sslConnectionFailedSentence), t}), log({Reason})}},
    {K::RedirectNoLocation, {set(Reason, {m(msg::errorRedirection), t, m(msg::withoutLocation)}), log({Reason})}},
    {K::ErrorStatusTime, {set(Line, {s(" "), t})}},
    {K::NotNewer, {log({m(msg::serverFileNotNewer), Q, t, Q, m(msg::notRetrieving)})}},
    {K::SizesDiffer, {log({m(msg::sizesDoNotMatch), t, m(msg::sizesDifferRetrieving)})}},
    {K::RemoteNewer, {log({m(msg::remoteFileNewerRetrieving), t})}},
    {K::StatusLineCode, {set(Line, {s(" "), t})}},
    {K::StatusLineText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
    {K::FinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::AverageSpeed, {call(effect::localizeText), setR(Speed, {t}), log({m(msg::averageSpeed), t})}},
    {K::SavedAs, {log({m(msg::saved), t})}},
    {K::DoneBytes, {set(Done, {s("["), t})}},
    {K::DoneOfTotal,
     {setR(Done, {Done, s("/"), t, s("]")}), log({Done, m(msg::bytesDownloaded)}), call(effect::gaugeTextWhenShown)}},
    {K::UrlDownloaded, {setR(Url, {t, m(msg::downloaded)}), call(effect::jobFileWritten)}},
    {K::FilesDownloaded, {setR(Info, {t, files(msg::ftpFileDownloaded)}), log({Info})}},
    {K::FtpAdd, {log({s("/ FTP-ADD / "), t})}},
    {K::AuthFailed, {set(Reason, {m(msg::authorizationFailed)}), log({Reason})}},
    {K::UnknownAuthScheme, {set(Reason, {m(msg::unknownAuthenticationScheme)}), log({Reason})}},
    {K::AlreadyComplete, {log({m(msg::fileAlreadyFullyRetrieved)})}},
    {K::TotalLength, {call(effect::totalLength), setR(Size, {lengthT})}},
    {K::HttpWildcards, {log({m(msg::warningWildcardsNotSupported)})}},
    {K::NoLastModified, {log({m(msg::lastModifiedHeaderMissing)})}},
    {K::BadLastModified, {log({m(msg::lastModifiedHeaderInvalid)})}},
    {K::FtpLoggingIn, {log({m(msg::ftpLogging), t})}},
    {K::FtpResponseError, {setR(Info, {m(msg::errorServerResponseClosing)}), set(Reason, {Info}), log({Info})}},
    {K::FtpBadGreeting, {setR(Info, {m(msg::errorServerGreeting)}), set(Reason, {Info}), log({Info})}},
    {K::FtpWriteFailed, {log({m(msg::writeFailedClosingControl)})}},
    {K::FtpLoginRefused, {setR(Info, {m(msg::serverRefusesLogin)}), set(Reason, {Info}), log({Info})}},
    {K::FtpLoginIncorrect, {setR(Info, {m(msg::loginIncorrect)}), set(Reason, {Info}), log({Info})}},
    {K::FtpLoggedIn, {setR(Info, {m(msg::logged)}), log({Info})}},
    {K::FtpSyst, {set(Line, {s("==> SYST ... ")}), log({Line})}},
    {K::FtpSystResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpSystUnknown, {log({m(msg::serverErrorCantDetermine), t})}},
    {K::FtpSystDone, {set(Line, {Line, m(msg::systDone)}), relog({Line})}},
    {K::FtpPwd, {set(Line, {s("==> PWD ... ")}), log({Line})}},
    {K::FtpPwdResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpPwdDone, {set(Line, {Line, m(msg::pwdDone)}), relog({Line})}},
    {K::FtpType, {set(Line, {s("==> TYPE "), t, s(" ... ")}), log({Line})}},
    {K::FtpTypeResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpTypeWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpUnknownType, {set(Line, {Line, m(msg::unknownType), Q, t, Q, m(msg::closingControlConnection)})}},
    {K::FtpTypeDone, {set(Line, {Line, m(msg::typeDone)}), relog({Line})}},
    {K::FtpCwdNotNeeded, {log({m(msg::cwdNotNeeded), t})}},
    {K::FtpCwd, {set(Line, {s("==> CWD "), t, s(" ... ")}), log({Line})}},
    {K::FtpCwdResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpCwdWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpNoSuchDirectory,
     {set(Line, {Line, m(msg::noSuchDirectory), Q, t, Q}), set(Reason, {m(msg::noSuchDirectory), Q, t, Q})}},
    {K::FtpCwdDone, {set(Line, {Line, m(msg::cwdDone)}), relog({Line})}},
    {K::FtpCwdNotRequired, {log({m(msg::cwdNotRequired), t})}},
    {K::FtpSize, {set(Line, {s("==> SIZE "), t, s(" ... ")}), log({Line})}},
    {K::FtpSizeResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpSizeDone, {set(Line, {Line, m(msg::sizeDone)}), relog({Line})}},
    {K::FtpPasv, {set(Line, {s("==> PASV ... ")}), relog({Line})}},
    {K::FtpPasvResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpPasvWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpPasvCannotInitiate, {log({m(msg::cannotInitiatePasvTransfer), t})}},
    {K::FtpPasvUnparsable, {log({m(msg::cannotParsePasvResponse), t})}},
    {K::FtpPasvConnectFailed, {set(Line, {Line, m(msg::couldntConnect), t, s(":")})}},
    {K::FtpPasvConnectPort, {set(Line, {Line, s(" "), t, s(":")})}},
    {K::FtpLineEnd, {set(Line, {Line, s(" "), t, s(" ")}), relog({Line})}},
    {K::FtpPasvDone, {set(Line, {Line, m(msg::pasvDone)}), relog({Line})}},
    {K::FtpPort, {set(Line, {s("==> PORT ... ")}), relog({Line})}},
    {K::FtpPortResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpPortWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpPortSocketError, {set(Line, {Line, m(msg::socket), t, s(" ")}), relog({Line})}},
    {K::FtpPortBindError, {set(Line, {Line, m(msg::bindError), t, s(" ")}), relog({Line})}},
    {K::FtpPortDone, {set(Line, {Line, m(msg::pasvDone)}), relog({Line})}},
    {K::FtpRest, {set(Line, {s("==> REST "), t, s(" ... ")}), log({Line})}},
    {K::FtpRestResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpRestWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpRestRefusingTruncate, {set(Line, {Line, m(msg::restFailedWillNot), Q, t, Q}), relog({Line})}},
    {K::FtpRestFailedScratch, {log({m(msg::restFailedStartingScratch), t})}},
    {K::FtpRestDone, {set(Line, {Line, m(msg::restDone)}), relog({Line})}},
    {K::FtpRetr, {set(Line, {s("==> RETR "), t, s(" ... ")}), log({Line})}},
    {K::FtpRetrResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpRetrWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpNoSuchFile,
     {set(Line, {Line, m(msg::noSuchFile), Q, t, Q}), set(Reason, {m(msg::noSuchFile), Q, t, Q}), relog({Line})}},
    {K::FtpRetrDone, {set(Line, {Line, m(msg::retrDone)}), relog({Line})}},
    {K::FtpList, {set(Line, {s("==> LIST ... ")}), relog({Line})}},
    {K::FtpListResponseError, {log({m(msg::errorServerResponseClosing), t})}},
    {K::FtpListWriteFailed, {log({m(msg::writeFailedClosingControl), t})}},
    {K::FtpListNoSuchFile, {set(Reason, {m(msg::noSuchFile), t}), log({Reason})}},
    {K::FtpListDone, {set(Line, {Line, m(msg::listDone)}), relog({Line})}},
    {K::FtpAccept, {log({m(msg::accept), t})}},
    {K::FtpNoteHead, {set(Line, {t, s(":")})}},
    {K::FtpNoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
    {K::FtpTotalLength, {setR(Size, {lengthT})}},
    {K::FtpCutShortSpeed, {setR(Speed, {t})}},
    {K::FtpRestSpeed, {setR(Speed, {t})}},
    {K::FtpAbortedSpeed, {setR(Speed, {t})}},
    {K::AlreadyThere, {log({m(msg::file), Q, t, Q, m(msg::alreadyThereWillNot)})}},
    {K::FtpStartedAt, {log({m(msg::startingDownloadProcess), t})}},
    {K::FtpStartedUrl, {setR(Url, {t}), log({m(msg::startingDownload), t})}},
    {K::FtpSavingAs, {setR(Info, {m(msg::saving), t}), call(effect::savedFileWhenShown), log({Info})}},
    {K::FtpFinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::FtpAverageSpeed, {setR(Speed, {t})}},
    {K::FtpDoneLength, {setR(Done, {lengthT})}},
    {K::FtpListingFinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::FtpUrlDownloaded, {setR(Url, {t, m(msg::downloaded)}), call(effect::jobFileWritten)}},
    {K::FtpDoneText, {setR(Done, {t})}},
    {K::FtpFilesDownloaded, {setR(Info, {t, files(msg::crawlFileDownloaded)}), log({Info})}},
    {K::FtpRemoving, {log({m(msg::removing), t})}},
    {K::FtpUnlink, {log({m(msg::unlink), t})}},
    {K::FtpUnlinkListing, {log({m(msg::unlink), t})}},
    {K::Removed, {log({m(msg::removed), t})}},
    {K::FtpNotNewer, {log({m(msg::remoteFileNotNewer), Q, t, Q, m(msg::notRetrievingSentence)})}},
    {K::FtpNewer, {log({m(msg::remoteFileNewerThan), Q, t, Q, m(msg::retrievingSentence)})}},
    {K::FtpSizesDiffer, {log({m(msg::ftpSizesDoNotMatch), t, m(msg::ftpSizesDifferRetrieving)})}},
    {K::InvalidSymlinkName, {log({m(msg::invalidNameSymlinkSkipping)})}},
    {K::SymlinkSkipped, {log({m(msg::symlinksNotSupportedSkipping), Q, t, Q})}},
    {K::SkippingDirectory, {log({m(msg::skippingDirectory), Q, t, Q})}},
    {K::UnknownFileType, {log({t, m(msg::unknownUnsupportedFileType)})}},
    {K::CorruptTimestamp, {log({t, m(msg::corruptTimeStamp)})}},
    {K::NotDescending, {log({m(msg::notDescending), Q, t, Q, m(msg::excludedNotIncluded)})}},
    {K::Rejecting, {log({m(msg::rejecting), Q, t, Q})}},
    {K::CrawlNoteHead, {set(Line, {t, s(":")})}},
    {K::CrawlNoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
    {K::NoMatches, {log({m(msg::noMatchesPattern), Q, t, Q})}},
    {K::WroteHtmlIndex, {log({m(msg::wroteHtmldIndex), Q, t, Q})}},
    {K::WroteHtmlIndexWithText, {log({m(msg::wroteHtmldIndex), Q, t, Q})}},
    {K::GlobFinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::GlobAverageSpeed, {setR(Speed, {t})}},
    {K::GlobDoneLength, {setR(Done, {lengthT})}},
    {K::GlobUrlDownloaded, {setR(Url, {t, m(msg::downloaded)}), call(effect::jobFileWritten)}},
    {K::GlobFilesDownloaded, {setR(Info, {t, files(msg::crawlFileDownloaded)}), log({Info})}},
    {K::CrawlFinishedAt, {setR(Time, {m(msg::finished), t}), log({Time})}},
    {K::CrawlAverageSpeed, {setR(Speed, {t})}},
    {K::CrawlDoneBytes, {set(Done, {s("["), t})}},
    {K::CrawlDoneOfTotal, {setR(Done, {Done, s("/"), t, s("]")})}},
    {K::CrawlUrlDownloaded, {setR(Url, {t, m(msg::downloaded)}), call(effect::jobFileWritten)}},
    {K::CrawlFilesDownloaded, {setR(Info, {t, files(msg::crawlFileDownloaded)}), log({Info})}},
    {K::DeleteAfterRemoving, {log({m(msg::removing), t})}},
    {K::RemovingRejected, {log({m(msg::removingRejected), Q, t, Q, m(msg::sinceShouldRejected)})}},
    {K::DeleteAfterUnlink, {log({m(msg::unlink), t})}},
    {K::Converted, {log({m(msg::converted), t, m(msg::files)})}},
    {K::LoadingRobots, {log({m(msg::loadingRobotsTxtIgnore)})}},
    {K::RobotsNoteHead, {set(Line, {t, s(":")})}},
    {K::RobotsNoteText, {setR(Line, {Line, s("."), t}), log({Line})}},
    {K::ProxyHostNotFound, {set(Reason, {m(msg::couldNotFindProxy)}), log({Reason})}},
    {K::ProxyUrlError, {set(Line, {m(msg::errorParsingProxyUrl), t})}},
    {K::ProxyUrlErrorText, {setR(Line, {Line, s("."), t}), log({Line})}},
    {K::ProxyNotHttp, {set(Reason, {m(msg::errorProxyUrl), t, m(msg::mustHttp)}), log({Reason})}},
    {K::NoteHead, {set(Line, {t, s(":")})}},
    {K::NoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
    {K::RedirectsExceeded, {set(Reason, {s(" "), t, m(msg::redirectionsExceeded)}), log({Reason})}},
    {K::RedirectCycle, {set(Reason, {s(" "), t, m(msg::redirectionCycleDetected)}), log({Reason})}},
    {K::BackupRemoving, {log({m(msg::removing), t})}},
    {K::BackupUnlink, {log({m(msg::unlink), t})}},
    {K::GivingUp,
     {setR(Done, {m(msg::givingUp)}), setR(Size, {m(msg::givingUp)}), setR(Speed, {m(msg::givingUp)}),
      setR(Time, {m(msg::givingUp)}), log({m(msg::givingUp)})}},
    {K::Retrying,
     {setR(Done, {m(msg::retrying)}), setR(Size, {m(msg::retrying)}), setR(Speed, {m(msg::retrying)}),
      setR(Time, {m(msg::retrying)}), log({m(msg::retrying)})}},
    {K::Percent, {set(Done, {s("("), t, s("%)")}), call(effect::percentage)}},
    {K::BytesSoFar, {call(effect::byteCount)}},
    {K::SpeedValue, {call(effect::speedValue)}},
    {K::SpeedUnit, {setR(Speed, {Speed, s(" "), t}), call(effect::parentSpeed)}},
    {K::LeftHours, {set(Time, {t, m(msg::h)})}},
    {K::LeftMinutesAfterHours, {set(Time, {Time, t, m(msg::min)})}},
    {K::LeftSecondsAfterMinutes, {setR(Time, {Time, t, m(msg::sec)})}},
    {K::LeftMinutes, {set(Time, {t, m(msg::min)})}},
    {K::LeftSeconds, {setR(Time, {Time, t, m(msg::sec)})}},
    {K::NoRanges, {call(effect::noRanges), log({m(msg::serverDoesNotSupport)})}},
    {K::ProbeDone, {log({m(msg::gotAllInformationNeeded)}), call(effect::probeReady)}},
    {K::FileComplete, {call(effect::fileNote)}},
    {K::ProbeValidator, {call(effect::probeValidator)}},
    {K::FileChanged, {log({m(segmentText::fileChanged), s(": "), t}), setR(Info, {m(segmentText::fileChanged)})}},
    {K::Failed,
     {call(effect::finishFailed), setR(Info, {m(msg::downloadFailed)}), log({m(msg::downloadFailed)}),
      call(effect::runFailureCommand)}},
    {K::Succeeded,
     {call(effect::finishSucceeded), setR(Info, {m(msg::downloadSuccessfullyFinished)}),
      log({m(msg::downloadSuccessfullyFinished)}), call(effect::afterSuccess)}},
  };
}

// The kind of Succeeded, and the upper bound of the index in findKindEffect. A row with a higher
// kind needs this raised first: the index is filled without a range check, so kind 1000 would be
// written past the end of the array.
constexpr std::int32_t kHighestKind = 999;

}  // namespace

// Hands out a reference to the one shared table, which stays valid until the program ends.
// findKindEffect returns pointers into the same rows, so callers can keep either without copying.
const std::vector<KindEffect>& kindEffects() {
  // Built at the first call rather than at load, because the rows copy the piece constants above
  // and those must be initialized by then. The language lets one thread build it while others
  // wait. As it is const, the vector never grows or moves, which keeps the addresses of its rows
  // fixed.
  static const std::vector<KindEffect> table = buildTable();
  return table;
}

// The result is null in two cases: a number outside 0 to kHighestKind, such as -1 or 1000, and a
// number inside it that has no row. Callers have to test for null before they use the steps.
const KindEffect* findKindEffect(std::int32_t kind) {
  // The lambda runs once, at the first lookup, and builds the table as well if nothing has asked
  // for it yet. Later lookups cost two comparisons and one array access, instead of a search
  // through the rows.
  static const auto byKind = [] {
    // One slot for each number from 0 to 999, hence the + 1. The empty braces set every slot to
    // null, and a slot that no row fills keeps that null as its answer.
    std::array<const KindEffect*, kHighestKind + 1> index{};
    // The loop variable has to be a reference: its address is stored, and the address of a copy
    // would dangle after each turn. The slot is chosen by the row's kind, so lookups do not depend
    // on the order of the rows. Inside the loop the name effect means the row and hides the
    // namespace of the same name.
    for (const KindEffect& effect : kindEffects()) index[static_cast<std::size_t>(effect.kind)] = &effect;
    return index;
  }();
  // Must come before the array access, which checks nothing itself. The kind is a signed number
  // taken from a report, so both ends are tested: 999 passes, while 1000 and any negative number
  // do not.
  if (kind < 0 || kind > kHighestKind) return nullptr;
  // May still be null here, for a number in range that no row uses.
  return byKind[kind];
}

}  // namespace pullvex
