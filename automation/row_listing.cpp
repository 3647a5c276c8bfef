// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/row_listing.h"

#include <algorithm>

#include "core/download_entry.h"
#include "core/message_table.h"
#include "platform/file_note.h"
#include "platform/worker_messages.h"

namespace pullvex {

namespace {

// Turns the download list into text for scripts: entries become plain summaries, a summary becomes
// one line of tab-separated fields, and the lines are gathered up to the size of one message. Free
// texts have their tabs and line ends replaced on the way, so those characters only ever separate
// fields and rows. The list is read anew on each call.
std::string stateName(std::int32_t state) {
  switch (state) {
    case stateWorking:
      return "working";
    case stateFailed:
      return "failed";
    case stateDone:
      return "done";
    default:
      return "waiting";
  }
}

std::string oneLine(std::string text) {
  std::replace_if(
    text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

RowSummary summaryOf(RowId row, const DownloadEntry& entry, const MessageTable& messages) {
  RowSummary summary;
  summary.id = row;
  summary.url = urlWithoutCredentials(entry.nodeName.empty() ? entry.urlText : entry.nodeName);
  summary.file = entry.savedFile;
  summary.state = stateName(shownState(entry, messages));
  summary.bytes = entry.doneBytes;
  summary.size = entry.totalBytes;
  // A row that is not running reports 0, even when its history still ends in a rate.
  summary.speed = entry.running != 0 ? entry.rateHistory.back() : 0;
  summary.reason = shownInfoText(entry);
  return summary;
}

std::vector<RowSummary> listRows(const DownloadList& list, const MessageTable& messages) {
  std::vector<RowSummary> rows;
  for (const RowId row : list.children(noRow)) {
    if (const DownloadEntry* entry = list.entry(row)) rows.push_back(summaryOf(row, *entry, messages));
  }
  return rows;
}

std::string listingText(const DownloadList& list, const MessageTable& messages) {
  // The answer carries the result code and a blank before the text.
  constexpr std::size_t kRoom = kMaxMessageText - 16;
  std::string text;
  for (const RowSummary& summary : listRows(list, messages)) {
    std::string line = rowLine(summary) + '\n';
    // The first line that does not fit ends the listing, even if a shorter one follows, so the
    // result is an unbroken beginning of the list. With 10 bytes left, a line of 11 bytes stops
    // it.
    if (text.size() + line.size() > kRoom) break;
    text += line;
  }
  return text;
}

std::string rowLine(const RowSummary& s) {
  return std::to_string(s.id) + '\t' + oneLine(s.url) + '\t' + oneLine(s.file) + '\t' + s.state + '\t' +
         std::to_string(s.bytes) + '\t' + std::to_string(s.size) + '\t' + std::to_string(s.speed) + '\t' +
         oneLine(s.reason);
}

}  // namespace pullvex
