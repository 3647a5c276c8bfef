// SPDX-License-Identifier: GPL-3.0-or-later
// Ids of the texts of segmented downloads and their reliability beyond the message
// table (core/program_texts.cpp, ids 630..649).
#pragma once

namespace pullvex::segmentText {

inline constexpr int noFdToWatchWorker = 630;  // inside "could not be started (" ... ")"
inline constexpr int fileChanged = 631;        // a segment got another version than its probe

}  // namespace pullvex::segmentText
