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
#include "engine/report_effects.h"
#include "engine/segment_texts.h"

namespace pullvex {
namespace {

using K = ReportKind;

Piece m(int id) { return {Piece::Kind::message, id, 0, {}, nullptr}; }
Piece s(std::string_view literal) { return {Piece::Kind::literal, 0, 0, literal, nullptr}; }
Piece files(int singularId, int pluralId) {
    return {Piece::Kind::filesDownloaded, singularId, pluralId, {}, nullptr};
}
Piece field(EntryText text) { return {Piece::Kind::field, 0, 0, {}, text}; }

const Piece t{Piece::Kind::reportText, 0, 0, {}, nullptr};
const Piece Q{Piece::Kind::quote, 0, 0, {}, nullptr};
const Piece groupedT{Piece::Kind::groupedText, 0, 0, {}, nullptr};
const Piece lengthT{Piece::Kind::lengthOfText, 0, 0, {}, nullptr};

const Piece Info = field(&DownloadEntry::infoText);
const Piece Url = field(&DownloadEntry::urlText);
const Piece Speed = field(&DownloadEntry::speedText);
const Piece Time = field(&DownloadEntry::timeText);
const Piece Done = field(&DownloadEntry::doneText);
const Piece Type = field(&DownloadEntry::typeText);
const Piece Size = field(&DownloadEntry::sizeText);
const Piece Line = field(&DownloadEntry::lineText);

Step set(const Piece& target, std::initializer_list<Piece> pieces) {
    return {Step::Op::assign, target.field, pieces, false, nullptr};
}
Step setR(const Piece& target, std::initializer_list<Piece> pieces) {
    return {Step::Op::assign, target.field, pieces, true, nullptr};
}
Step log(std::initializer_list<Piece> pieces) { return {Step::Op::log, nullptr, pieces, false, nullptr}; }
Step relog(std::initializer_list<Piece> pieces) { return {Step::Op::relog, nullptr, pieces, false, nullptr}; }
Step call(SpecialEffect special) { return {Step::Op::special, nullptr, {}, false, special}; }

std::vector<KindEffect> buildTable() {
    return {
        {K::Removing, {log({m(96), t})}},
        {K::Unlink, {log({m(97), t})}},
        {K::NoUrlsFound, {log({m(98), t})}},
        {K::RunFinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::RunTotalBytes, {set(Size, {groupedT}), set(Done, {groupedT}), log({Done})}},
        {K::RunFileCount, {setR(Info, {t, files(101, 100)}), log({Info})}},
        {K::QuotaExceeded, {setR(Done, {m(102), t, m(103)}), log({Done})}},
        {K::ConnectHost, {set(Line, {m(104), t})}},
        {K::ConnectAddress, {set(Line, {Line, s(" ["), t, s("]")})}},
        {K::ConnectPort, {set(Line, {Line, s(":"), t, s(" ... ")}), log({Line})}},
        {K::Connected, {set(Line, {Line, m(105)}), relog({Line})}},
        {K::ConnectFailed, {set(Line, {Line, m(106)}), relog({Line})}},
        {K::SetCookieFieldError, {log({m(107), t})}},
        {K::SetCookieSyntaxAt, {set(Line, {m(108), Q, t})}},
        {K::SetCookieSyntaxEnd, {set(Line, {Line, Q, m(384), t, s(" ")}), log({Line})}},
        {K::CookiesLoadFile, {set(Line, {m(109), t})}},
        {K::CookiesLoadReason, {set(Line, {Line, s("("), t, s(")")}), log({Line})}},
        {K::CookiesSaveFile, {set(Line, {m(109), t})}},
        {K::CookiesSaveReason, {set(Line, {Line, s("("), t, s(")")}), log({Line})}},
        {K::ErrorWritingTo, {set(Line, {m(110), Q, t})}},
        {K::ErrorWritingReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::ErrorClosing, {set(Line, {m(111), Q, t})}},
        {K::ErrorClosingReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::FtpConnectHost, {set(Line, {m(112), t})}},
        {K::FtpConnectPort, {set(Line, {Line, s(":"), t, s("... ")}), log({Line})}},
        {K::FtpCommandShown, {log({s("--> "), t})}},
        {K::FtpPassword, {log({m(113)})}},
        {K::FtpDataConnectError, {set(Line, {m(114), Q, t})}},
        {K::FtpDataConnectReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::FtpTransferError, {set(Line, {m(114), Q, t})}},
        {K::FtpTransferReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::FtpAccessError, {set(Line, {m(114), Q, t})}},
        {K::FtpAccessReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::FtpLocalFileError, {set(Line, {m(114), Q, t})}},
        {K::FtpLocalFileReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::UnsupportedListing, {log({m(115)})}},
        {K::FtpControlError, {set(Line, {m(114), Q, t})}},
        {K::FtpControlReason, {set(Line, {Line, Q, s(" ("), t, s(")")}), log({Line})}},
        {K::PrngSeedFailed, {log({m(116)})}},
        {K::Resolving, {set(Line, {m(117), t, s("...")}), log({Line})}},
        {K::ResolveFailed, {log({m(118), t})}},
        {K::ResolveDone, {set(Line, {Line, m(119)}), relog({Line})}},
        {K::IncompleteLink, {set(Line, {t, m(120)})}},
        {K::IncompleteLinkText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::HtmlLoadError, {set(Line, {m(121), t})}},
        {K::HtmlLoadReason, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::SslContextFailed, {log({m(122)})}},
        {K::CertificateLoadFailed, {log({m(123), t})}},
        {K::TryingWithoutCertificate, {log({m(124)})}},
        {K::CaCertificatesFailed, {log({m(125), t})}},
        {K::TryingWithoutCaCertificates, {log({m(124)})}},
        {K::SslConnectFailed, {log({m(126)})}},
        {K::ReusingHost, {set(Line, {m(127), t})}},
        {K::ReusingPort, {set(Line, {Line, s(":"), t, s(" ")}), log({Line})}},
        {K::RequestWriteFailed, {log({m(128), t})}},
        {K::RequestSent, {set(Line, {t, m(129)}), log({Line})}},
        {K::HeadersEnded, {log({m(130)})}},
        {K::HeadersReadError, {log({m(131), t, m(132)})}},
        {K::HeaderLineNumber, {set(Line, {t})}},
        {K::HeaderLineText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::StatusGotIt, {set(Line, {Line, m(133), t, s(" ")}), call(effect::statusFlags)}},
        {K::StatusDone, {set(Line, {Line, s("- "), t, s(" ")}), relog({Line})}},
        {K::FtpReplyNumber, {set(Line, {t})}},
        {K::FtpReplyText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::LocationOf, {set(Line, {m(134), t})}},
        {K::LocationNote, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::RefusingTruncate, {log({m(135), t})}},
        {K::RemainingLength, {call(effect::resumeOffset)}},
        {K::LengthLine, {log({m(136), t})}},
        {K::ContentType, {setR(Type, {t}), call(effect::parentType), log({m(137), t})}},
        {K::PresentFileName, {set(Line, {s(" "), t})}},
        {K::PresentFileNote, {set(Line, {Line, s(" : "), t, s(" ")}), log({Line})}},
        {K::AlreadyThereNamed, {set(Line, {m(138), t}), set(Line, {Line, s(" "), Q, t, Q, m(385)}), log({Line})}},
        {K::StartedAt, {log({m(139), t}), call(effect::resetByteCounters)}},
        {K::StartedUrl, {setR(Url, {t}), log({m(140), t}), call(effect::resetByteCounters)}},
        {K::ResetColumns, {setR(Done, {t}), setR(Size, {t}), setR(Speed, {t}), setR(Time, {t})}},
        {K::SavingAs, {setR(Info, {m(141), t}), call(effect::savedFileAlways), log({m(141), t})}},
        {K::CannotWriteTo, {set(Line, {m(142), t})}},
        {K::CannotWriteReason, {set(Line, {Line, s(" ("), t, s(")")}), log({Line})}},
        {K::SslConnectError, {log({m(143), t})}},
        {K::RedirectNoLocation, {log({m(144), t, m(145)})}},
        {K::IndentedLine, {set(Line, {s(" "), t})}},
        {K::NotNewer, {log({m(146), Q, t, Q, m(386)})}},
        {K::SizesDiffer, {log({m(147), t, m(148)})}},
        {K::RemoteNewer, {log({m(149), t})}},
        {K::SkippedLineHead, {set(Line, {s(" "), t})}},
        {K::SkippedLineText, {set(Line, {Line, s(" "), t, s(" ")}), log({Line})}},
        {K::FinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::AverageSpeed, {call(effect::localizeText), setR(Speed, {t}), log({m(150), t})}},
        {K::SavedAs, {log({m(151), t})}},
        {K::DoneBytes, {set(Done, {s("["), t})}},
        {K::DoneOfTotal, {setR(Done, {Done, s("/"), t, s("]")}), log({Done, m(152)}), call(effect::gaugeTextWhenShown)}},
        {K::UrlDownloaded, {setR(Url, {t, m(153)})}},
        {K::FilesDownloaded, {setR(Info, {t, files(155, 154)}), log({Info})}},
        {K::FtpAdd, {log({s("/ FTP-ADD / "), t})}},
        {K::AuthFailed, {log({m(156)})}},
        {K::UnknownAuthScheme, {log({m(157)})}},
        {K::AlreadyComplete, {log({m(158)})}},
        {K::TotalLength, {call(effect::totalLength), setR(Size, {lengthT})}},
        {K::HttpWildcards, {log({m(159)})}},
        {K::NoLastModified, {log({m(160)})}},
        {K::BadLastModified, {log({m(161)})}},
        {K::FtpLoggingIn, {log({m(162), t})}},
        {K::FtpResponseError, {setR(Info, {m(163)}), log({Info})}},
        {K::FtpBadGreeting, {setR(Info, {m(164)}), log({Info})}},
        {K::FtpWriteFailed, {log({m(165)})}},
        {K::FtpLoginRefused, {setR(Info, {m(166)}), log({Info})}},
        {K::FtpLoginIncorrect, {setR(Info, {m(167)}), log({Info})}},
        {K::FtpLoggedIn, {setR(Info, {m(168)}), log({Info})}},
        {K::FtpSyst, {set(Line, {s("==> SYST ... ")}), log({Line})}},
        {K::FtpSystResponseError, {log({m(163), t})}},
        {K::FtpSystUnknown, {log({m(169), t})}},
        {K::FtpSystDone, {set(Line, {Line, m(170)}), relog({Line})}},
        {K::FtpPwd, {set(Line, {s("==> PWD ... ")}), log({Line})}},
        {K::FtpPwdResponseError, {log({m(163), t})}},
        {K::FtpPwdDone, {set(Line, {Line, m(171)}), relog({Line})}},
        {K::FtpType, {set(Line, {s("==> TYPE "), t, s(" ... ")}), log({Line})}},
        {K::FtpTypeResponseError, {log({m(163), t})}},
        {K::FtpTypeWriteFailed, {log({m(165), t})}},
        {K::FtpUnknownType, {set(Line, {Line, m(172), Q, t, Q, m(387)})}},
        {K::FtpTypeDone, {set(Line, {Line, m(173)}), relog({Line})}},
        {K::FtpCwdNotNeeded, {log({m(174), t})}},
        {K::FtpCwd, {set(Line, {s("==> CWD "), t, s(" ... ")}), log({Line})}},
        {K::FtpCwdResponseError, {log({m(163), t})}},
        {K::FtpCwdWriteFailed, {log({m(165), t})}},
        {K::FtpNoSuchDirectory, {set(Line, {Line, m(175), Q, t, Q})}},
        {K::FtpCwdDone, {set(Line, {Line, m(176)}), relog({Line})}},
        {K::FtpCwdNotRequired, {log({m(177), t})}},
        {K::FtpSize, {set(Line, {s("==> SIZE "), t, s(" ... ")}), log({Line})}},
        {K::FtpSizeResponseError, {log({m(163), t})}},
        {K::FtpSizeDone, {set(Line, {Line, m(178)}), relog({Line})}},
        {K::FtpPasv, {set(Line, {s("==> PASV ... ")}), relog({Line})}},
        {K::FtpPasvResponseError, {log({m(163), t})}},
        {K::FtpPasvWriteFailed, {log({m(165), t})}},
        {K::FtpPasvCannotInitiate, {log({m(179), t})}},
        {K::FtpPasvUnparsable, {log({m(180), t})}},
        {K::FtpPasvConnectFailed, {set(Line, {Line, m(181), t, s(":")})}},
        {K::FtpPasvConnectPort, {set(Line, {Line, s(" "), t, s(":")})}},
        {K::FtpLineEnd, {set(Line, {Line, s(" "), t, s(" ")}), relog({Line})}},
        {K::FtpPasvDone, {set(Line, {Line, m(182)}), relog({Line})}},
        {K::FtpPort, {set(Line, {s("==> PORT ... ")}), relog({Line})}},
        {K::FtpPortResponseError, {log({m(163), t})}},
        {K::FtpPortWriteFailed, {log({m(165), t})}},
        {K::FtpPortSocketError, {set(Line, {Line, m(183), t, s(" ")}), relog({Line})}},
        {K::FtpPortBindError, {set(Line, {Line, m(184), t, s(" ")}), relog({Line})}},
        {K::FtpPortDone, {set(Line, {Line, m(182)}), relog({Line})}},
        {K::FtpRest, {set(Line, {s("==> REST "), t, s(" ... ")}), log({Line})}},
        {K::FtpRestResponseError, {log({m(163), t})}},
        {K::FtpRestWriteFailed, {log({m(165), t})}},
        {K::FtpRestRefusingTruncate, {set(Line, {Line, m(185), Q, t, Q}), relog({Line})}},
        {K::FtpRestFailedScratch, {log({m(186), t})}},
        {K::FtpRestDone, {set(Line, {Line, m(187)}), relog({Line})}},
        {K::FtpRetr, {set(Line, {s("==> RETR "), t, s(" ... ")}), log({Line})}},
        {K::FtpRetrResponseError, {log({m(163), t})}},
        {K::FtpRetrWriteFailed, {log({m(165), t})}},
        {K::FtpNoSuchFile, {set(Line, {Line, m(188), Q, t, Q}), relog({Line})}},
        {K::FtpRetrDone, {set(Line, {Line, m(189)}), relog({Line})}},
        {K::FtpList, {set(Line, {s("==> LIST ... ")}), relog({Line})}},
        {K::FtpListResponseError, {log({m(163), t})}},
        {K::FtpListWriteFailed, {log({m(165), t})}},
        {K::FtpListNoSuchFile, {log({m(188), t})}},
        {K::FtpListDone, {set(Line, {Line, m(190)}), relog({Line})}},
        {K::FtpAccept, {log({m(191), t})}},
        {K::FtpNoteHead, {set(Line, {t, s(":")})}},
        {K::FtpNoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {K::FtpTotalLength, {setR(Size, {lengthT})}},
        {K::FtpStartSpeed, {setR(Speed, {t})}},
        {K::FtpRestSpeed, {setR(Speed, {t})}},
        {K::FtpRetrSpeed, {setR(Speed, {t})}},
        {K::AlreadyThere, {log({m(138), Q, t, Q, m(385)})}},
        {K::FtpStartedAt, {log({m(139), t})}},
        {K::FtpStartedUrl, {setR(Url, {t}), log({m(140), t})}},
        {K::FtpSavingAs, {setR(Info, {m(141), t}), call(effect::savedFileWhenShown), log({Info})}},
        {K::FtpFinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::FtpAverageSpeed, {setR(Speed, {t})}},
        {K::FtpDoneLength, {setR(Done, {lengthT})}},
        {K::FtpListingFinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::FtpUrlDownloaded, {setR(Url, {t, m(153)})}},
        {K::FtpDoneText, {setR(Done, {t})}},
        {K::FtpFilesDownloaded, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {K::FtpRemoving, {log({m(96), t})}},
        {K::FtpUnlink, {log({m(97), t})}},
        {K::FtpUnlinkListing, {log({m(97), t})}},
        {K::Removed, {log({m(193), t})}},
        {K::FtpNotNewer, {log({m(194), Q, t, Q, m(388)})}},
        {K::FtpNewer, {log({m(195), Q, t, Q, m(389)})}},
        {K::FtpSizesDiffer, {log({m(196), t, m(197)})}},
        {K::InvalidSymlinkName, {log({m(198)})}},
        {K::SymlinkSkipped, {log({m(199), Q, t, Q})}},
        {K::SkippingDirectory, {log({m(200), Q, t, Q})}},
        {K::UnknownFileType, {log({t, m(201)})}},
        {K::CorruptTimestamp, {log({t, m(202)})}},
        {K::NotDescending, {log({m(203), Q, t, Q, m(390)})}},
        {K::Rejecting, {log({m(204), Q, t, Q})}},
        {K::CrawlNoteHead, {set(Line, {t, s(":")})}},
        {K::CrawlNoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {K::NoMatches, {log({m(205), Q, t, Q})}},
        {K::WroteHtmlIndex, {log({m(206), Q, t, Q})}},
        {K::WroteHtmlIndexWithText, {log({m(206), Q, t, Q})}},
        {K::GlobFinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::GlobAverageSpeed, {setR(Speed, {t})}},
        {K::GlobDoneLength, {setR(Done, {lengthT})}},
        {K::GlobUrlDownloaded, {setR(Url, {t, m(153)})}},
        {K::GlobFilesDownloaded, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {K::CrawlFinishedAt, {setR(Time, {m(99), t}), log({Time})}},
        {K::CrawlAverageSpeed, {setR(Speed, {t})}},
        {K::CrawlDoneBytes, {set(Done, {s("["), t})}},
        {K::CrawlDoneOfTotal, {setR(Done, {Done, s("/"), t, s("]")})}},
        {K::CrawlUrlDownloaded, {setR(Url, {t, m(153)})}},
        {K::CrawlFilesDownloaded, {setR(Info, {t, files(192, 154)}), log({Info})}},
        {K::DeleteAfterRemoving, {log({m(96), t})}},
        {K::RemovingRejected, {log({m(207), Q, t, Q, m(391)})}},
        {K::DeleteAfterUnlink, {log({m(97), t})}},
        {K::Converted, {log({m(208), t, m(209)})}},
        {K::LoadingRobots, {log({m(210)})}},
        {K::RobotsNoteHead, {set(Line, {t, s(":")})}},
        {K::RobotsNoteText, {setR(Line, {Line, s("."), t}), log({Line})}},
        {K::ProxyHostNotFound, {log({m(211)})}},
        {K::ProxyUrlError, {set(Line, {m(212), t})}},
        {K::ProxyUrlErrorText, {setR(Line, {Line, s("."), t}), log({Line})}},
        {K::ProxyNotHttp, {log({m(213), t, m(214)})}},
        {K::NoteHead, {set(Line, {t, s(":")})}},
        {K::NoteText, {setR(Line, {Line, s(" "), t}), log({Line})}},
        {K::RedirectsExceeded, {log({s(" "), t, m(215)})}},
        {K::RedirectCycle, {log({s(" "), t, m(216)})}},
        {K::BackupRemoving, {log({m(96), t})}},
        {K::BackupUnlink, {log({m(97), t})}},
        {K::GivingUp, {setR(Done, {m(217)}), setR(Size, {m(217)}), setR(Speed, {m(217)}), setR(Time, {m(217)}), log({m(217)})}},
        {K::Retrying, {setR(Done, {m(218)}), setR(Size, {m(218)}), setR(Speed, {m(218)}), setR(Time, {m(218)}), log({m(218)})}},
        {K::Percent, {set(Done, {s("("), t, s("%)")}), call(effect::percentage)}},
        {K::BytesSoFar, {call(effect::byteCount)}},
        {K::SpeedValue, {call(effect::speedValue)}},
        {K::SpeedUnit, {setR(Speed, {Speed, s(" "), t}), call(effect::parentSpeed)}},
        {K::LeftHours, {set(Time, {t, m(219)})}},
        {K::LeftMinutesAfterHours, {set(Time, {Time, t, m(220)})}},
        {K::LeftSecondsAfterMinutes, {setR(Time, {Time, t, m(221)})}},
        {K::LeftMinutes, {set(Time, {t, m(220)})}},
        {K::LeftSeconds, {setR(Time, {Time, t, m(221)})}},
        {K::NoRanges, {call(effect::markFailed), log({m(222)}), setR(Info, {m(223)})}},
        {K::ProbeDone, {log({m(224)})}},
        {K::FileComplete, {call(effect::fileNote)}},
        {K::ProbeValidator, {call(effect::probeValidator)}},
        {K::FileChanged, {log({m(segmentText::fileChanged), s(": "), t}), setR(Info, {m(segmentText::fileChanged)})}},
        {K::Failed, {call(effect::finishFailed), setR(Info, {m(225)}), log({m(225)}), call(effect::runFailureCommand)}},
        {K::Succeeded, {call(effect::finishSucceeded), setR(Info, {m(226)}), log({m(226)}), call(effect::afterSuccess)}},
    };
}

constexpr std::int32_t kHighestKind = 999;

}  // namespace

const std::vector<KindEffect>& kindEffects() {
    static const std::vector<KindEffect> table = buildTable();
    return table;
}

const KindEffect* findKindEffect(std::int32_t kind) {
    static const auto byKind = [] {
        std::array<const KindEffect*, kHighestKind + 1> index{};
        for (const KindEffect& effect : kindEffects()) index[static_cast<std::size_t>(effect.kind)] = &effect;
        return index;
    }();
    if (kind < 0 || kind > kHighestKind) return nullptr;
    return byKind[kind];
}

}  // namespace pullvex
