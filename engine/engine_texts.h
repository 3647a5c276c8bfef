// SPDX-License-Identifier: GPL-3.0-or-later
// Ids of the download engine's own texts beyond the message table (core/program_texts.cpp,
// ids 440..499). Most are pieces that a run-time value completes.
#pragma once

namespace pullvex::engineText {

inline constexpr int couldNotStartWorker = 440;  // "Could not start the download worker!\n" + why
inline constexpr int noCommandLine = 441;
inline constexpr int commandLineHoldsNul = 442;
inline constexpr int workerNotStarted = 443;     // + program + ": " + reason + ")"
inline constexpr int noInitMessageWithin = 444;  // + seconds
inline constexpr int oneSecond = 445;
inline constexpr int seconds = 446;
inline constexpr int cannotWaitForWorker = 447;
inline constexpr int endedBeforeHandshake = 448;  // + status + ")"
inline constexpr int closedHandshake = 449;
inline constexpr int initMessageMalformed = 450;
inline constexpr int answerNotTaken = 451;
inline constexpr int exitCode = 452;        // + number
inline constexpr int killedBySignal = 453;  // + number
inline constexpr int reapedElsewhere = 454;
inline constexpr int endedWithoutFinalReport = 455;  // + status + ")"
inline constexpr int reportConnectionBroke = 456;
inline constexpr int segmentCountTextInvalid = 457;  // + the text + 458
inline constexpr int segmentCountTextInvalidEnd = 458;
inline constexpr int segmentCountInvalid = 459;
inline constexpr int fileShorterThanSegments = 460;  // + count + 470 (or its plural 461)
inline constexpr int segmentsAreUsed = 461;
inline constexpr int segmentsKeptIn = 462;  // + first block + 463 + last block
inline constexpr int segmentsKeptTo = 463;
inline constexpr int blockHolds = 464;  // block + 464 + size + 465 + planned
inline constexpr int bytesInsteadOf = 465;
inline constexpr int noBlockFileReported = 466;
inline constexpr int segmentHasNoRow = 467;  // "segment " + index + 468
inline constexpr int segmentHasNoRowEnd = 468;
inline constexpr int inputFileNotSegmented = 469;
inline constexpr int segmentIsUsed = 470;
inline constexpr int continuingOwnFile = 471;  // + path + 472 + bytes
inline constexpr int continuingFromByte = 472;
inline constexpr int ownFileGone = 473;  // + path + 474
inline constexpr int ownFileGoneEnd = 474;
inline constexpr int notThisDownloadsFile = 475;  // path + 475

}  // namespace pullvex::engineText
