// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/queue_autosave.h"

namespace pullvex {
namespace {

// Segments and the update check are not stored; both hang below or beside the rows
// that are, so only top-level rows count.
bool isStoredRow(const DownloadEntry& entry) { return entry.isUpdateCheck != 1 && entry.segMode != segModeSegment; }

}  // namespace

QueueAutosave::RowShape QueueAutosave::shapeOfRow(RowId row, const DownloadEntry& entry) {
  return {row, entry.state, entry.running, entry.finished, entry.ownFile.inode};
}

std::vector<QueueAutosave::RowShape> QueueAutosave::shapeOf(const DownloadList& list) {
  std::vector<RowShape> shape;
  for (const RowId row : list.children(noRow)) {
    const DownloadEntry* entry = list.entry(row);
    if (entry && isStoredRow(*entry)) shape.push_back(shapeOfRow(row, *entry));
  }
  return shape;
}

bool QueueAutosave::shapeEquals(const DownloadList& list, const std::vector<RowShape>& shape) {
  std::size_t at = 0;
  for (const RowId row : list.children(noRow)) {
    const DownloadEntry* entry = list.entry(row);
    if (!entry || !isStoredRow(*entry)) continue;
    if (at == shape.size() || !(shape[at] == shapeOfRow(row, *entry))) return false;
    ++at;
  }
  return at == shape.size();
}

void QueueAutosave::markSaved(const DownloadList& list, std::int64_t nowMilliseconds) {
  m_saved = shapeOf(list);
  markAttempt(nowMilliseconds);
}

bool QueueAutosave::saveDue(const DownloadList& list, std::int64_t nowMilliseconds) const {
  // After an attempt at 10000, a call at 11999 is refused and one at 12000 compares the rows.
  if (m_attempted && nowMilliseconds - m_lastAttempt < kMinimumGapMilliseconds) return false;
  return !shapeEquals(list, m_saved);
}

}  // namespace pullvex
