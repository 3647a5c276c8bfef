// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_entry.h"

#include <algorithm>

#include "core/message_ids.h"
#include "core/message_table.h"

namespace pullvex {

namespace {

constexpr std::size_t cutKeep = 25;
constexpr std::string_view cutMark = "(...)";

}  // namespace

SegmentTables& DownloadEntry::ensureSegmentTables() {
  if (!segTables) segTables = std::make_unique<SegmentTables>();
  return *segTables;
}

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

  e.logText = messages.text(templ.running != 0 ? msg::callsWorker : msg::waitingForStartSignal);
  e.logStarted = 1;

  e.downloadId = templ.downloadId;
  e.percentPending = templ.percentPending;
  e.segMode = templ.segMode;
  e.segmented = templ.segmented;
  e.running = templ.running;
  e.profileIndex = templ.profileIndex;
  e.isUpdateCheck = templ.isUpdateCheck;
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

  // A parent gets its tables at once, so they never move while its segments report.
  if (templ.segmented != 0 || templ.segTables) e.ensureSegmentTables();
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
    if (startsCharacter(text[i]) && seen++ == count) return i;
  }
  return text.size();
}

bool isLongText(std::string_view text) { return characterCount(text) > longTextLimit; }

}  // namespace

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
}

std::string cutLongText(std::string_view text) {
  const std::size_t characters = characterCount(text);
  if (characters <= longTextLimit) return std::string(text);
  const std::size_t headEnd = offsetOfCharacter(text, cutKeep);
  const std::size_t tailStart = offsetOfCharacter(text, characters - cutKeep);
  std::string cut;
  cut.reserve(headEnd + cutMark.size() + text.size() - tailStart);
  cut += text.substr(0, headEnd);
  cut += cutMark;
  cut += text.substr(tailStart);
  return cut;
}

int32_t shownState(const DownloadEntry& entry, const MessageTable& messages) {
  if (entry.downloadId != 0 || entry.running != 0 || entry.state != stateWaiting) return entry.state;
  // Never started in this session: a row of the queue file, waiting again. What the
  // file kept tells how it had ended.
  const std::string& info = entry.infoText;
  if (info == messages.text(msg::downloadFailed) || info == messages.text(msg::segmentedDownloadFailed))
    return stateFailed;
  if (info == messages.text(msg::downloadSuccessfullyFinished) ||
      info == messages.text(msg::segmentedDownloadSuccessfullyFinished))
    return stateDone;
  if (entry.percent == 100 && info != messages.text(msg::downloadProcessStopped)) return stateDone;
  return stateWaiting;
}

ColumnTexts displayEntry(const DownloadEntry* entry, const MessageTable& messages) {
  ColumnTexts columns;
  if (entry == nullptr) {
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

std::string shownInfoText(const DownloadEntry& entry) {
  if (entry.state != stateFailed || entry.failReason.empty() || entry.infoText.empty()) return entry.infoText;
  return entry.infoText + ": " + entry.failReason;
}

void setEntryText(DownloadEntry& entry, std::string DownloadEntry::*field, std::string text, bool cutLongStrings) {
  const bool cutField = field == &DownloadEntry::urlText || field == &DownloadEntry::infoText;
  entry.*field = cutLongStrings && cutField && isLongText(text) ? cutLongText(text) : std::move(text);
}

void cutLongEntryTexts(DownloadEntry& entry) {
  setEntryText(entry, &DownloadEntry::urlText, std::move(entry.urlText), true);
  setEntryText(entry, &DownloadEntry::infoText, std::move(entry.infoText), true);
}

}  // namespace pullvex
