// SPDX-License-Identifier: GPL-3.0-or-later
// When the queue file is written between quits: shortly after the queue changed (a row
// added, deleted or edited, a download that starts, stops or ends, or begins its file), at most once every
// two seconds, so that a download of 999 segments does not write the file 999 times and
// a crash loses at most the last moments. The event loop asks once a second.
#pragma once

#include <cstdint>
#include <vector>

#include "core/download_list.h"

namespace pullvex {

class QueueAutosave {
 public:
  static constexpr std::int64_t kMinimumGapMilliseconds = 2000;

  // The list as it is now is the one in the file (just loaded or saved).
  void markSaved(const DownloadList& list, std::int64_t nowMilliseconds);
  // A save was tried and failed: the next try waits the same gap.
  void markAttempt(std::int64_t nowMilliseconds) {
    m_lastAttempt = nowMilliseconds;
    m_attempted = true;
  }
  // The stored rows or their states differ from the last save, and that save (or
  // attempt) is at least the gap ago.
  [[nodiscard]] bool saveDue(const DownloadList& list, std::int64_t nowMilliseconds) const;

 private:
  // What a change of the queue changes: which rows there are, in which order, and
  // whether each waits, runs or has ended.
  struct RowShape {
    RowId row = noRow;
    std::int32_t state = 0;
    std::int32_t running = 0;
    std::int32_t finished = 0;
    std::uint64_t ownFile = 0;  // the inode of the row's own partial file, once it has one
    friend bool operator==(const RowShape&, const RowShape&) = default;
  };
  [[nodiscard]] static bool shapeEquals(const DownloadList& list, const std::vector<RowShape>& shape);
  [[nodiscard]] static std::vector<RowShape> shapeOf(const DownloadList& list);
  [[nodiscard]] static RowShape shapeOfRow(RowId row, const DownloadEntry& entry);

  std::vector<RowShape> m_saved;
  std::int64_t m_lastAttempt = 0;
  bool m_attempted = false;
};

}  // namespace pullvex
