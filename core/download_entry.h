// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pullvex {

class MessageTable;

// Row state: also chooses the state image shown in front of the URL.
inline constexpr int32_t stateWaiting = 0;  // waiting or stopped
inline constexpr int32_t stateWorking = 1;
inline constexpr int32_t stateFailed = 2;
inline constexpr int32_t stateDone = 3;

// Segmentation mode of an entry.
inline constexpr int32_t segModePlain = 0;     // an ordinary download
inline constexpr int32_t segModeProbe = 1;     // first worker of a segmented download finds the length
inline constexpr int32_t segModeSplit = 2;     // the segments have been started
inline constexpr int32_t segModeSegment = -1;  // the entry is a segment (a child row)

inline constexpr int maxSegments = 999;
inline constexpr int segWorkerPlaces = 1000;  // indexes 0..998 are used
inline constexpr int rateHistoryLength = 64;
inline constexpr std::size_t longTextLimit = 50;

// The bookkeeping of a segmented download's parent. Allocated once, with every
// place, so that it never moves while the segments report.
struct SegmentTables {
  std::array<std::string, maxSegments> segFile{};        // saved file of segment i
  std::array<int32_t, maxSegments> segRunning{};         // 1 while segment i is to be waited for
  std::array<int64_t, maxSegments> segDone{};            // bytes downloaded by segment i
  std::array<int64_t, maxSegments> segSpeed{};           // bytes per second of segment i
  std::array<int32_t, segWorkerPlaces> segWorkerTask{};  // pid of the worker of segment i, 0 = none
};

// The file a row's worker created for the row, so that a later start continues that
// file and never another one. Kept (in the queue file too) until the download succeeds.
struct OwnFile {
  std::string path;       // empty: the row has begun no file
  std::string mark;       // also in the file's attribute user.pullvex.download, when it took one
  std::string validator;  // the server's ETag, else Last-Modified, of the bytes written
  int64_t bytes = 0;      // written so far, as last reported
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The record of one download: one row of the download list. Texts are empty when absent.
struct DownloadEntry {
  std::string infoText;
  std::string urlText;
  std::string speedText;
  std::string timeText;
  std::string doneText;
  std::string typeText;
  std::string sizeText;
  std::string logText;          // the entry's log lines joined by "\n"
  int64_t logLines = 0;         // lines added through the log primitives (about those in logText)
  int64_t logLinesDropped = 0;  // oldest lines given up to keep the log bounded
  std::string lineText;         // a log line being composed from several reports
  std::string savedFile;
  std::string commandLine;
  std::string cookieFile;  // a browser's cookies for this download (platform/cookie_files.h)
  // How the row had ended when the queue file was saved (a RowEnd), and the log line that
  // told why; only for a row of the file that has not started again in this session.
  int32_t storedEnd = 0;
  std::string storedReason;
  int32_t running = 0;
  int32_t logStarted = 0;
  int32_t downloadId = 0;  // 0 = never launched
  int32_t percentPending = 0;
  int32_t finished = 0;
  int32_t segMode = segModePlain;
  int32_t percent = 0;
  int64_t totalBytes = 0;
  // A segmented download's probe: the ETag, else Last-Modified, of the file it found;
  // every segment must get that version.
  std::string segValidator;
  int64_t doneBytes = 0;
  int64_t prevDoneBytes = 0;
  int32_t state = stateWaiting;
  int64_t segLength = 0;  // segment only: segLast - segFirst
  int32_t badStatus = 0;
  int64_t segFirst = 0;  // segment only: first byte, counted from 1
  int64_t segLast = 0;   // segment only: last byte, inclusive
  // Segment only: the last byte its worker was asked to end at instead, while no answer
  // came; 0 when none was asked.
  int64_t segCutAsked = 0;
  // Segment only: its speed in bytes per second as the engine measures it (0 until
  // known), from the bytes and time since the measure's origin.
  int64_t segPace = 0;
  int64_t segPaceOriginMs = 0;
  int64_t segPaceOriginDone = 0;
  // Parent only: segments that ended without another's rest to take over yet.
  int32_t segSplitSlots = 0;
  // Parent only: the probe's worker goes on as segment 0 (it said so with 902 before
  // the length), and how many segments are still to be planned once it has answered
  // where segment 0 ends.
  int32_t segProbeKeepsBlock = 0;
  int32_t segRestToPlan = 0;
  int32_t segParentId = 0;
  int32_t partialContent = 0;
  int64_t resumeOffset = 0;
  std::array<int64_t, rateHistoryLength> rateHistory{};  // oldest first, newest last
  std::string nodeName;
  int32_t useInputFile = 0;
  std::string inputFile;
  int32_t ftpAuth = 0;
  std::string ftpUser;
  std::string ftpPassword;
  int32_t httpAuth = 0;
  std::string httpUser;
  std::string httpPassword;
  int32_t priority = 0;
  int32_t profileIndex = 0;
  std::string profileName;
  std::string saveDir;
  std::string shortFile;
  int32_t segmented = 0;
  std::string proxyText;
  std::string segCountText;
  int32_t isUpdateCheck = 0;
  // One field with two uses: in a parent the number of segments, in a segment its index.
  union {
    int32_t segCount = 0;
    int32_t segIndex;
  };
  int32_t workerTask = 0;  // pid of the worker serving the entry, 0 = none
  // The download's own speed limit in bytes a second, over all its segments; 0: the
  // profile's --limit-rate holds.
  int32_t rateLimit = 0;
  // The expected digest as "algorithm:hex" (sha256, sha512, sha1, md5); empty: none.
  std::string checksum;
  // Look for the digest in URL.sha256 or SHA256SUMS beside the file on the server.
  int32_t checksumLookup = 0;
  int32_t httpStatus = 0;  // the last HTTP status the worker reported, 0 = none
  // Why the current launch went wrong, as the worker said it last ("404 Not Found",
  // "Login incorrect", "Connection refused"); empty while nothing has. Not stored.
  std::string failReason;
  // A download of many files (recursive, a file of URLs, ...), as its last run was
  // started: the row keeps its own URL, and Size and Done hold the bytes of the files
  // written (jobFiles of them). jobFileBytes holds each written file's bytes by name.
  int32_t manyFiles = 0;
  int32_t jobFiles = 0;
  int64_t jobBytes = 0;
  std::unordered_map<std::string, int64_t> jobFileBytes;
  std::string jobLastUrl;  // the URL of the file the job wrote last
  OwnFile ownFile;
  // The worker of this run writes one file of the row's own (see engine/own_file.h).
  bool ownFileRun = false;
  // Parent only; absent in every other entry (see ensureSegmentTables).
  std::unique_ptr<SegmentTables> segTables;

  DownloadEntry() = default;
  DownloadEntry(DownloadEntry&&) noexcept = default;
  DownloadEntry& operator=(DownloadEntry&&) noexcept = default;
  DownloadEntry(const DownloadEntry&) = delete;
  DownloadEntry& operator=(const DownloadEntry&) = delete;

  // Allocates the segment tables if the entry has none yet; existing tables stay where they are.
  SegmentTables& ensureSegmentTables();
  bool hasSegmentTables() const { return segTables != nullptr; }
};

// The list's own copy of a template (the fields that a new row takes over; the rest start empty).
[[nodiscard]] std::unique_ptr<DownloadEntry> constructEntry(const DownloadEntry& templ, const MessageTable& messages);

// Releases an entry and every text it owns. The entry's worker is not stopped here: the
// commands that remove running rows stop their workers first.
inline void destroyEntry(std::unique_ptr<DownloadEntry> entry) { entry.reset(); }

// Column indexes of the list, in display order.
enum class Column : int { url = 0, type, done, size, speed, time, info };
inline constexpr int columnCount = 7;
using ColumnTexts = std::array<std::string, columnCount>;

// The seven column texts of an entry as stored, or the column titles when entry is null.
// The state image of the URL column is the view's (shownState).
[[nodiscard]] ColumnTexts displayEntry(const DownloadEntry* entry, const MessageTable& messages);

// The Info text with the reason of a failure after it ("Download failed: 404 Not Found").
[[nodiscard]] std::string shownInfoText(const DownloadEntry& entry);

// Stores text into one text field of entry. With cutLongStrings on, a urlText or infoText
// longer than 50 characters is stored cut (cutLongText); every other field is stored whole.
void setEntryText(DownloadEntry& entry, std::string DownloadEntry::*field, std::string text, bool cutLongStrings);
// Cuts a long urlText and infoText of entry: "Cut long strings" has been switched on.
void cutLongEntryTexts(DownloadEntry& entry);

// First 25 characters, "(...)", last 25 characters; texts of 50 characters or fewer stay
// whole. Characters, not bytes: a UTF-8 letter is never cut in two.
[[nodiscard]] std::string cutLongText(std::string_view text);
[[nodiscard]] std::size_t characterCount(std::string_view text);

// How a row ended, in words of no language, so that the queue file tells it whatever
// language saved it and whatever language reads it.
enum class RowEnd : int32_t { none = 0, done = 1, failed = 2, stopped = 3 };

// The row's end: the stored one of a row of the queue file that has not started again,
// else what its state (or, for a stop, its Info text in this session's language) says.
// An older file without the stored end tells by its Info text.
[[nodiscard]] RowEnd rowEndOf(const DownloadEntry& entry, const MessageTable& messages);
// The log line that tells why the row ended: the last one that is not its Info text.
[[nodiscard]] std::string rowEndReasonOf(const DownloadEntry& entry);

// The state a row is shown with (its image). A row of the queue file, never started in
// this session, is waiting; one that had finished or failed shows that again, as its
// stored end, Info text or a full percentage tells. The entry's state itself stays as it is.
[[nodiscard]] int32_t shownState(const DownloadEntry& entry, const MessageTable& messages);

}  // namespace pullvex
