// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_entry.h"

#include <algorithm>

#include "core/message_ids.h"
#include "core/message_table.h"

namespace pullvex {

namespace {

// Builds the records of download rows, cuts their long texts and works out how each row is to be
// shown. constructEntry copies a template into a new entry, and loadedLog writes the log it starts
// with. Later, rowEndOf, rowEndReasonOf and shownState read an entry back: they prefer the stored
// end and reason while the row has not started in this session, and its live state, Info text and
// log afterwards. Since the Info text is compared with the message table, an end can be recognised
// only in the wording that table holds.
constexpr std::size_t cutKeep = 25;
constexpr std::string_view cutMark = "(...)";

std::string endText(RowEnd end, const MessageTable& messages) {
  switch (end) {
    case RowEnd::done:
      return messages.text(msg::downloadSuccessfullyFinished);
    case RowEnd::failed:
      return messages.text(msg::downloadFailed);
    case RowEnd::stopped:
      return messages.text(msg::downloadProcessStopped);
    case RowEnd::none:
      break;
  }
  // RowEnd::none and a stored number outside the enum, such as 7, both arrive here; loadedLog
  // takes the empty text as "no known end".
  return {};
}

// Only an exact match counts, so an Info text with anything appended or in another language gives
// RowEnd::none.
RowEnd endOfInfo(const std::string& info, const MessageTable& messages) {
  for (const int id : {msg::downloadFailed, msg::segmentedDownloadFailed})
    if (info == messages.text(id)) return RowEnd::failed;
  for (const int id : {msg::downloadSuccessfullyFinished, msg::segmentedDownloadSuccessfullyFinished})
    if (info == messages.text(id)) return RowEnd::done;
  if (info == messages.text(msg::downloadProcessStopped)) return RowEnd::stopped;
  return RowEnd::none;
}

// A row of the queue file that has not started in this session.
bool notStartedHere(const DownloadEntry& entry) {
  return entry.downloadId == 0 && entry.running == 0 && entry.state == stateWaiting;
}

// Checked before a stored number is cast to RowEnd: 0 means no end was stored, and rowEndOf then
// judges by the live fields.
bool isRowEnd(int32_t value) { return value >= 1 && value <= 3; }

// A row that ended before the program started shows why and how, the end in this
// session's words; any other row waits for its start.
std::string loadedLog(const DownloadEntry& templ, const MessageTable& messages) {
  // A running row is tested first, so its stored end is ignored.
  if (templ.running != 0) return messages.text(msg::callsWorker);
  const std::string end = endText(static_cast<RowEnd>(templ.storedEnd), messages);
  if (end.empty()) return messages.text(msg::waitingForStartSignal);
  return templ.storedReason.empty() ? end : templ.storedReason + "\n" + end;
}

}  // namespace

// The tables live on the heap, so moving the entry moves only the pointer and references to the
// tables stay valid.
SegmentTables& DownloadEntry::ensureSegmentTables() {
  if (!segTables) segTables = std::make_unique<SegmentTables>();
  return *segTables;
}

// DownloadEntry cannot be copied, so each field that a new row takes over is named here. A field
// left out, such as failReason or rateHistory, keeps its default, and so will a newly declared one
// until it is added.
std::unique_ptr<DownloadEntry> constructEntry(const DownloadEntry& templ, const MessageTable& messages) {
  auto entry = std::make_unique<DownloadEntry>();
  DownloadEntry& e = *entry;

  e.urlText = templ.urlText;
  e.infoText = templ.infoText;
  e.timeText = templ.timeText;
  e.doneText = templ.doneText;
  e.speedText = templ.speedText;
  e.sizeText = templ.sizeText;
  e.typeText = templ.typeText;
  e.commandLine = templ.commandLine;
  e.cookieFile = templ.cookieFile;
  e.savedFile = templ.savedFile;
  e.segCountText = templ.segCountText;
  e.proxyText = templ.proxyText;
  e.nodeName = templ.nodeName;
  e.inputFile = templ.inputFile;
  e.ftpUser = templ.ftpUser;
  e.ftpPassword = templ.ftpPassword;
  e.httpUser = templ.httpUser;
  e.httpPassword = templ.httpPassword;
  e.profileName = templ.profileName;
  e.saveDir = templ.saveDir;
  e.checksum = templ.checksum;
  e.checksumLookup = templ.checksumLookup;
  e.rateLimit = templ.rateLimit;

  e.storedEnd = templ.storedEnd;
  e.storedReason = templ.storedReason;
  e.logText = loadedLog(templ, messages);
  e.logStarted = 1;

  e.downloadId = templ.downloadId;
  e.percentPending = templ.percentPending;
  e.segMode = templ.segMode;
  e.segmented = templ.segmented;
  e.running = templ.running;
  e.profileIndex = templ.profileIndex;
  e.isUpdateCheck = templ.isUpdateCheck;
  // Shares its storage with segIndex, so for a segment this line carries over the index.
  e.segCount = templ.segCount;
  e.useInputFile = templ.useInputFile;
  e.httpAuth = templ.httpAuth;
  e.ftpAuth = templ.ftpAuth;
  e.priority = templ.priority;
  e.percent = templ.percent;
  e.totalBytes = templ.totalBytes;
  e.doneBytes = templ.doneBytes;
  e.state = templ.state;
  e.segLength = templ.segLength;
  e.segFirst = templ.segFirst;
  e.segLast = templ.segLast;
  e.segParentId = templ.segParentId;
  e.workerTask = templ.workerTask;
  e.ownFile = templ.ownFile;
  e.ownFileRun = templ.ownFileRun;
  e.manyFiles = templ.manyFiles;
  e.jobFiles = templ.jobFiles;
  e.jobBytes = templ.jobBytes;
  e.jobFileBytes = templ.jobFileBytes;
  e.jobLastUrl = templ.jobLastUrl;

  // A parent gets its tables at once, so they never move while its segments report.
  if (templ.segmented != 0 || templ.segTables) e.ensureSegmentTables();
  // Only the waiting flags are taken over; files, byte counts, speeds and worker pids start empty
  // or zero.
  if (templ.segTables) e.segTables->segRunning = templ.segTables->segRunning;
  return entry;
}

namespace {

// A UTF-8 character starts at every byte that is not a continuation byte; a byte of
// another encoding counts as one character of its own.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The byte offset where character number `count` starts (text.size() past the end).
std::size_t offsetOfCharacter(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The && keeps seen from advancing on continuation bytes. In "aéb" (4 bytes) with count 2,
    // bytes 0 and 1 raise seen to 2, byte 2 is skipped and byte 3 is returned.
    if (startsCharacter(text[i]) && seen++ == count) return i;
  }
  return text.size();
}

bool isLongText(std::string_view text) { return characterCount(text) > longTextLimit; }

}  // namespace

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

// With 60 characters the tail starts at character 35 and the result has 25 + 5 + 25 = 55. That is
// still over the limit, but cutting it again gives the same text, so repeated cuts do no harm.
std::string cutLongText(std::string_view text) {
  const std::size_t characters = characterCount(text);
  if (characters <= longTextLimit) return std::string(text);
  const std::size_t headEnd = offsetOfCharacter(text, cutKeep);
  // Cannot wrap below zero or overlap the head: at least 51 characters remain here, so the tail
  // starts at 26 or later.
  const std::size_t tailStart = offsetOfCharacter(text, characters - cutKeep);
  std::string cut;
  cut.reserve(headEnd + cutMark.size() + text.size() - tailStart);
  cut += text.substr(0, headEnd);
  cut += cutMark;
  cut += text.substr(tailStart);
  return cut;
}

RowEnd rowEndOf(const DownloadEntry& entry, const MessageTable& messages) {
  if (entry.running != 0) return RowEnd::none;
  // Must come before the state tests and the Info text, which would otherwise decide for a row
  // whose end was stored.
  if (notStartedHere(entry) && isRowEnd(entry.storedEnd)) return static_cast<RowEnd>(entry.storedEnd);
  if (entry.state == stateDone) return RowEnd::done;
  if (entry.state == stateFailed) return RowEnd::failed;
  // A stopped row has no state of its own, so only its Info text can tell it from one that is
  // waiting.
  return endOfInfo(entry.infoText, messages);
}

// Walks the log from its last line backwards. For "404 Not Found\nDownload failed\n" with the Info
// text "Download failed", it skips the empty piece and the Info line and returns "404 Not Found".
std::string rowEndReasonOf(const DownloadEntry& entry) {
  // Such a row's log is only what the program showed on loading it.
  if (notStartedHere(entry)) return entry.storedReason;
  std::string_view log = entry.logText;
  while (!log.empty()) {
    const std::size_t lineStart = log.rfind('\n');
    const std::string_view line = lineStart == std::string_view::npos ? log : log.substr(lineStart + 1);
    if (!line.empty() && line != entry.infoText) return std::string(line);
    if (lineStart == std::string_view::npos) break;
    // Drops the line just read together with its newline; a newline at offset 0 leaves an empty
    // view, which ends the loop.
    log = log.substr(0, lineStart);
  }
  return {};
}

int32_t shownState(const DownloadEntry& entry, const MessageTable& messages) {
  if (!notStartedHere(entry)) return entry.state;
  // Never started in this session: a row of the queue file, waiting again. What the
  // file kept tells how it had ended.
  const RowEnd end = rowEndOf(entry, messages);
  if (end == RowEnd::failed) return stateFailed;
  if (end == RowEnd::done) return stateDone;
  // A full percentage counts as done only when no end is known; a row stopped at 100 stays
  // waiting.
  if (entry.percent == 100 && end != RowEnd::stopped) return stateDone;
  return stateWaiting;
}

ColumnTexts displayEntry(const DownloadEntry* entry, const MessageTable& messages) {
  ColumnTexts columns;
  if (entry == nullptr) {
    // Relies on the title messages having consecutive ids in the order of Column.
    for (int i = 0; i < columnCount; ++i) columns[i] = messages.text(msg::columnTitleFirst + i);
    return columns;
  }
  columns[static_cast<int>(Column::url)] = entry->urlText;
  columns[static_cast<int>(Column::type)] = entry->typeText;
  columns[static_cast<int>(Column::done)] = entry->doneText;
  columns[static_cast<int>(Column::size)] = entry->sizeText;
  columns[static_cast<int>(Column::speed)] = entry->speedText;
  columns[static_cast<int>(Column::time)] = entry->timeText;
  columns[static_cast<int>(Column::info)] = shownInfoText(*entry);
  return columns;
}

// The reason is joined on for display only. infoText itself stays bare, because endOfInfo and
// rowEndReasonOf compare it whole.
std::string shownInfoText(const DownloadEntry& entry) {
  if (entry.state != stateFailed || entry.failReason.empty() || entry.infoText.empty()) return entry.infoText;
  return entry.infoText + ": " + entry.failReason;
}

void setEntryText(DownloadEntry& entry, std::string DownloadEntry::*field, std::string text, bool cutLongStrings) {
  const bool cutField = field == &DownloadEntry::urlText || field == &DownloadEntry::infoText;
  entry.*field = cutLongStrings && cutField && isLongText(text) ? cutLongText(text) : std::move(text);
}

void cutLongEntryTexts(DownloadEntry& entry) {
  // The by-value parameter takes the old text before the field is assigned, so one field can be
  // both source and target; a short text is moved back unchanged.
  setEntryText(entry, &DownloadEntry::urlText, std::move(entry.urlText), true);
  setEntryText(entry, &DownloadEntry::infoText, std::move(entry.infoText), true);
}

}  // namespace pullvex
