// SPDX-License-Identifier: GPL-3.0-or-later
// Sees each download end once, whichever way it ends: the final report of a plain
// download, the join of a segmented one, a lost worker, a parent whose segments
// failed. It watches the list rather than the reports, so a row removed right after
// its success ("Remove successful") is seen on its way out, and a segment never counts
// as a download of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "core/download_list.h"
#include "core/message_table.h"

namespace pullvex {

struct DownloadNotice {
  bool succeeded = false;
  std::string summary;           // "Download finished" / "Download failed"
  std::string body;              // the file's name (or the URL), then the Info text of a failure
  std::filesystem::path file;    // the saved file; empty when none is known
  std::filesystem::path folder;  // where the file is, or the save directory
};

[[nodiscard]] DownloadNotice downloadNotice(const DownloadEntry& download, bool succeeded,
                                            const MessageTable& messages);

class DownloadEndWatch final : public DownloadListObserver {
 public:
  using Notify = std::function<void(const DownloadNotice&)>;
  // Whether a failed row will be tried again (the queue's retries): its failure is not
  // its end then, and only the last one is told.
  using RetryAhead = std::function<bool(RowId row)>;
  // enabled is asked at each end, so a changed preference counts at once.
  DownloadEndWatch(DownloadList& list, const MessageTable& messages, std::function<bool()> enabled, Notify notify,
                   RetryAhead retryAhead = {});
  ~DownloadEndWatch() override;
  DownloadEndWatch(const DownloadEndWatch&) = delete;
  DownloadEndWatch& operator=(const DownloadEndWatch&) = delete;

  void rowAdded(RowId row) override;
  void rowAboutToBeRemoved(RowId row) override;
  void rowChanged(RowId row) override;
  void allRowsChanged() override;

 private:
  // One end: the row, the launch (download id) and how it ended.
  using EndKey = std::tuple<RowId, std::int32_t, bool>;
  [[nodiscard]] static std::optional<bool> endOf(const DownloadEntry& download);
  void look(RowId row, bool announce);

  DownloadList& m_list;
  const MessageTable& m_messages;
  std::function<bool()> m_enabled;
  Notify m_notify;
  RetryAhead m_retryAhead;
  std::set<EndKey> m_seen;
};

}  // namespace pullvex
