// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/download_end_watch.h"

#include <optional>

#include "core/download_entry.h"
#include "core/message_ids.h"

namespace pullvex {
namespace fs = std::filesystem;

namespace {

std::string lastPathPart(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DownloadNotice downloadNotice(const DownloadEntry& download, bool succeeded, const MessageTable& messages) {
  DownloadNotice notice;
  notice.succeeded = succeeded;
  notice.summary = messages.text(succeeded ? msg::downloadFinished : msg::desktopDownloadFailed);
  // A job of many files is named for its own URL or file of URLs, not its last file.
  if (!download.savedFile.empty() && download.manyFiles == 0) {
    notice.file = fs::path(download.savedFile);
    if (notice.file.is_relative() && !download.saveDir.empty()) notice.file = fs::path(download.saveDir) / notice.file;
    notice.folder = notice.file.parent_path();
    notice.body = notice.file.filename().string();
  } else {
    notice.folder = download.saveDir;
    notice.body = download.useInputFile != 0
                    ? fs::path(download.inputFile).filename().string()
                    : lastPathPart(download.nodeName.empty() ? download.urlText : download.nodeName);
  }
  if (notice.body.empty()) notice.body = download.urlText;
  if (!succeeded && !download.infoText.empty()) notice.body += "\n" + shownInfoText(download);
  return notice;
}

DownloadEndWatch::DownloadEndWatch(DownloadList& list, const MessageTable& messages, std::function<bool()> enabled,
                                   Notify notify, RetryAhead retryAhead)
    : m_list(list), m_messages(messages), m_enabled(std::move(enabled)), m_notify(std::move(notify)),
      m_retryAhead(std::move(retryAhead)) {
  m_list.addObserver(this);
  for (const RowId row : m_list.children(noRow)) look(row, false);
}

DownloadEndWatch::~DownloadEndWatch() { m_list.removeObserver(this); }

// Ended when finished, or when a segmented parent's segments have all stopped and one
// of them failed (the parent waits for a Start of its missing segments).
std::optional<bool> DownloadEndWatch::endOf(const DownloadEntry& download) {
  if (download.isUpdateCheck != 0 || download.downloadId == 0) return std::nullopt;
  if (download.finished != 0) return download.state == stateDone;
  if (download.running == 0 && download.state == stateFailed) return false;
  return std::nullopt;
}

void DownloadEndWatch::look(RowId row, bool announce) {
  if (m_list.parentOf(row) != noRow) return;
  const DownloadEntry* download = m_list.entry(row);
  if (download == nullptr) return;
  const std::optional<bool> ended = endOf(*download);
  if (!ended) return;
  if (!*ended && announce && m_retryAhead && m_retryAhead(row)) return;
  if (!m_seen.insert({row, download->downloadId, *ended}).second) return;
  if (announce && m_notify && (!m_enabled || m_enabled())) m_notify(downloadNotice(*download, *ended, m_messages));
}

// A row that comes in finished (the stored queue, a failed launch) has nothing to tell.
void DownloadEndWatch::rowAdded(RowId row) { look(row, false); }
void DownloadEndWatch::rowAboutToBeRemoved(RowId row) { look(row, true); }
void DownloadEndWatch::rowChanged(RowId row) {
  const RowId parent = m_list.parentOf(row);
  look(parent == noRow ? row : parent, true);
}
void DownloadEndWatch::allRowsChanged() {
  for (const RowId row : m_list.children(noRow)) look(row, true);
}

}  // namespace pullvex
