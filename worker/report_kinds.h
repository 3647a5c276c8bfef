// SPDX-License-Identifier: GPL-3.0-or-later
// The report kinds this worker sends and the text each one carries. Pullvex rebuilds
// readable log lines and columns from them; the right-hand comment is the line it makes
// ("Line" is its working line, t the text sent). This is the one place that says which
// event of a transfer becomes which kind.
#pragma once

#include <cstdint>

namespace pullvex::worker {

enum class Kind : std::int32_t {
  // End of a run over several URLs (-i).
  RunFinishedAt = 5,       // t = "HH:MM:SS"          → Time "Finished at t"
  RunTotalBytes = 6,       // t = digits              → Size, Done
  RunFileCount = 7,        // t = count               → "t file(s) downloaded"
  QuotaExceeded = 8,       // t = quota in bytes      → "Download quota (t bytes) exceeded"

  // Connecting over TCP (HTTP): 9, 10, 11 build one line, 12 or 13 end it.
  ConnectHost = 9,         // t = host                → Line = "Connecting to t"
  ConnectAddress = 10,     // t = address             → Line + " [t]"
  ConnectPort = 11,        // t = port                → Line + ":t ... ", logged
  Connected = 12,          //                         → relog Line + " connected!"
  ConnectFailed = 13,      //                         → relog Line + " connection failed"
  ErrorWritingTo = 21,     // t = file name           → Line = "Error writing to \"t"
  ErrorWritingReason = 22, // t = reason              → Line + "\" (t)", logged

  // FTP control connection.
  FtpConnectHost = 25,     // t = host                → Line = "Connecting to t"
  FtpConnectPort = 26,     // t = port                → Line + ":t... ", logged
  FtpPassword = 28,        //                         → "PASS Quorva rules!" (never the password)

  // Name resolution: 41 logs "Resolving t...", 43 appends " done", 42 logs a failure.
  Resolving = 41,          // t = host
  ResolveFailed = 42,      // t = " " + host
  ResolveDone = 43,

  ReusingHost = 54,        // t = host                → Line = "Reusing connection to t"
  ReusingPort = 55,        // t = port                → Line + ":t ", logged
  RequestSent = 57,        // t = "HTTP"              → "t request sent, awaiting response..."
  StatusGotIt = 62,        // t = "200 OK"            → Line + "got it - t " and the status flags
  StatusDone = 63,         // t = ""                  → relog Line + "- t "
  LocationOf = 66,         // t = masked URL          → Line = "Location t"
  LocationNote = 67,       // t = "[following]"       → Line + " t ", logged
  RefusingTruncate = 68,   // t = file name           → "Continued download failed on this file. Refusing..."
  RemainingLength = 69,    // t = digits              → resumeOffset = total − t
  LengthLine = 70,         // t = "digits [type]"     → "Length t"
  ContentType = 71,        // t = type                → Type column, "File seems to be t"
  StartedAt = 75,          // t = "HH:MM:SS"          → "Starting download process at t", counters reset
  StartedUrl = 76,         // t = masked URL          → URL column, "Starting download of t"
  SavingAs = 78,           // t = local path          → Info "Saving as: t", savedFile
  CannotWriteTo = 79,      // t = file name           → Line = "Cannot write to t"
  CannotWriteReason = 80,  // t = reason              → Line + " (t)", logged
  RedirectNoLocation = 82, // t = status code + ")"   → "ERROR: Redirection (t without location."
  NotNewer = 87,           // t = file name           → "Server file not newer than local file \"t\" -- not retrieving"
  SizesDiffer = 88,        // t = "size) --"          → "The sizes do not match (local t retrieving"
  RemoteNewer = 89,        // t = ""                  → "Remote file is newer, retrieving."
  FinishedAt = 92,         // t = "HH:MM:SS"          → Time "Finished at t"
  AverageSpeed = 93,       // t = "12.5 K/s"          → Speed, "Average speed t"
  SavedAs = 94,            // t = local path          → "Saved as: t"
  AuthFailed = 100,        //                         → "Authorization failed"
  UnknownAuthScheme = 101, //                         → "Unknown authentication scheme"
  AlreadyComplete = 102,   //                         → "The file is already fully retrieved; nothing to do."
  TotalLength = 103,       // t = digits              → totalBytes, Size; plans segments after a probe
  NoLastModified = 105,    //                         → "Last-modified header missing -- time-stamps turned off."
  BadLastModified = 106,   //                         → "Last-modified header invalid -- time-stamp ignored."

  // The FTP dialogue, as observed on the control connection.
  FtpLoggingIn = 107,      // t = user                → "FTP Logging in as t"
  FtpBadGreeting = 109,    //                         → Info "Error in server greeting"
  FtpLoginRefused = 111,   //                         → Info "The server refuses login"
  FtpLoginIncorrect = 112, //                         → Info "Login incorrect"
  FtpLoggedIn = 113,       //                         → Info "Logged in!"
  FtpSyst = 114,           //                         → "==> SYST ... "
  FtpSystDone = 117,       //                         → relog + "SYST done"
  FtpPwd = 118,            //                         → "==> PWD ... "
  FtpPwdDone = 120,        //                         → relog + "PWD done"
  FtpType = 121,           // t = "I"                 → "==> TYPE t ... "
  FtpTypeDone = 125,       //                         → relog + "TYPE done"
  FtpCwd = 127,            // t = directory           → "==> CWD t ... "
  FtpNoSuchDirectory = 130,// t = directory           → Line + "No such directory \"t\""
  FtpCwdDone = 131,        //                         → relog + "CWD done"
  FtpSize = 133,           // t = file                → "==> SIZE t ... "
  FtpSizeDone = 135,       //                         → relog + "SIZE done"
  FtpPasv = 136,           //                         → relog "==> PASV ... "
  FtpPasvDone = 144,       //                         → relog + "PASV done"
  FtpPort = 145,           //                         → relog "==> PORT ... "
  FtpPortDone = 150,       //                         → relog + "PASV done" (its text)
  FtpRest = 151,           // t = offset              → "==> REST t ... "
  FtpRestFailedScratch = 156, //                      → "REST failed, starting from scratch."
  FtpRestDone = 157,       //                         → relog + "REST done"
  FtpRetr = 158,           // t = file                → "==> RETR t ... "
  FtpNoSuchFile = 161,     // t = file                → relog + "No such file \"t\""
  FtpRetrDone = 162,       //                         → relog + "RETR done"

  AlreadyThere = 190,      // t = file name           → "File \"t\" already there, will not retrieve."
  FtpNotNewer = 208,       // t = file name           → "Remote file not newer than local file ..."
  FtpNewer = 209,          // t = file name           → "Remote file is newer than local file ..."
  FtpSizesDiffer = 210,    // t = "size) --"          → "The sizes do not match (local t retrieving."

  // A free line "a: b" for what has no kind of its own (errors, warnings, -S headers).
  NoteHead = 281,          // t = a                   → Line = "t:"
  NoteText = 282,          // t = b                   → Line + " t", logged
  RedirectsExceeded = 283, // t = count               → " t redirections exceeded."
  RedirectCycle = 284,     // t = masked URL + ": "   → " tRedirection cycle detected."
  GivingUp = 287,          //                         → "Giving up" in the columns and the log
  Retrying = 288,          //                         → "Retrying" in the columns and the log

  // Progress, at most ten sets a second and one at the end.
  Percent = 315,           // t = 0..100
  BytesSoFar = 316,        // t = digits (of the whole file, resumed part included)
  SpeedValue = 317,        // t = "12.5"
  SpeedUnit = 318,         // t = "B/s" | "K/s" | "M/s" | "G/s"
  LeftHours = 319,         // t = hours                → Time = "th"
  LeftMinutesAfterHours = 320,
  LeftSecondsAfterMinutes = 321,
  LeftMinutes = 322,       // without hours
  LeftSeconds = 323,

  NoRanges = 901,          // the probe found no byte ranges
  ProbeDone = 902,         // the probe has all it needs
  FileComplete = 903,      // the local file is complete (Pullvex sets its note)
  Failed = 998,
  Succeeded = 999,
};

}  // namespace pullvex::worker
