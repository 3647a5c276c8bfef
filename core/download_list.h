// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/download_entry.h"

namespace pullvex {

class MessageTable;

// A row's handle: stays valid (and never names another row) until the row is removed.
// Handles grow in order of addition; 0 names no row (and, as a parent, the top level).
using RowId = uint64_t;
inline constexpr RowId noRow = 0;

// Change notices of the download list, for a view over it (the Qt model adapter).
// Callbacks must not change the list. Every method has an empty default.
class DownloadListObserver {
 public:
  virtual ~DownloadListObserver() = default;
  // Before a row is inserted as child number index of parent (noRow = top level).
  virtual void rowAboutToBeAdded(RowId parent, int index) {
    (void)parent;
    (void)index;
  }
  virtual void rowAdded(RowId row) { (void)row; }
  // Before a row and all its children are removed; the row is still fully readable.
  virtual void rowAboutToBeRemoved(RowId row) { (void)row; }
  // After the removal; parent and index are where the row was.
  virtual void rowRemoved(RowId parent, int index) {
    (void)parent;
    (void)index;
  }
  virtual void rowChanged(RowId row) { (void)row; }
  virtual void allRowsChanged() {}
  virtual void activeRowChanged(RowId row) { (void)row; }
};

// The download list: a tree of two levels (downloads, and the segments of a segmented
// download as their children) in order of addition. It owns every entry in it.
class DownloadList {
 public:
  DownloadList();
  ~DownloadList();
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  void addObserver(DownloadListObserver* observer);
  void removeObserver(DownloadListObserver* observer);

  // Appends a row at the end of the top level (parent noRow) or as the last child of a
  // top-level parent. Returns noRow (and takes nothing) for a missing parent or one that
  // is itself a child. An entry with segmented != 0 becomes a node that holds children.
  RowId insertRow(std::unique_ptr<DownloadEntry> entry, RowId parent = noRow);
  // The same with the list's own copy of a template (constructEntry).
  RowId insertFromTemplate(const DownloadEntry& templ, const MessageTable& messages, RowId parent = noRow);

  // Removes a row with its children and destroys their entries. False if no such row.
  bool removeRow(RowId row);
  void clear();  // removes every row, with the notices of each removal

  [[nodiscard]] bool contains(RowId row) const;
  [[nodiscard]] DownloadEntry* entry(RowId row);
  [[nodiscard]] const DownloadEntry* entry(RowId row) const;
  [[nodiscard]] RowId parentOf(RowId row) const;  // noRow for a top-level row or no row
  // The children of a row; children(noRow) is the top level. Empty for a missing row.
  [[nodiscard]] const std::vector<RowId>& children(RowId row) const;
  [[nodiscard]] RowId childAt(RowId parent, int index) const;  // noRow out of range
  [[nodiscard]] int childCount(RowId parent) const;
  // Position among its siblings (the row number a tree view uses), -1 for no row.
  [[nodiscard]] int siblingIndex(RowId row) const;
  // Position in display order (each download followed by its segments), -1 for no row.
  [[nodiscard]] int displayIndex(RowId row) const;
  [[nodiscard]] bool isNode(RowId row) const;  // can hold children (shown opened)
  [[nodiscard]] int rowCount() const;          // all rows, both levels
  [[nodiscard]] bool empty() const { return rowCount() == 0; }

  // Visits every row in display order: each top-level row, then its children.
  void forEachRow(const std::function<void(RowId row, DownloadEntry& entry)>& visit);
  [[nodiscard]] std::vector<RowId> rowsInDisplayOrder() const;

  // The first top-level row (in list order) whose entry has this downloadId; noRow when
  // none or for id 0 (never launched). Constant time.
  [[nodiscard]] RowId findByDownloadId(int32_t downloadId) const;
  // The first child of parent whose entry has this segIndex; noRow when none.
  [[nodiscard]] RowId findSegment(RowId parent, int32_t segIndex) const;
  // Call after changing a row's downloadId (top level) or segIndex (child) in place.
  void reindex(RowId row);
  void setDownloadId(RowId row, int32_t downloadId);

  [[nodiscard]] RowId activeRow() const { return m_activeRow; }
  void setActiveRow(RowId row);  // noRow (or a missing row) clears the selection

  void notifyRowChanged(RowId row);
  void notifyAllRowsChanged();

 private:
  struct Node {
    std::unique_ptr<DownloadEntry> entry;
    RowId parent = noRow;
    int index = 0;  // among its siblings
    bool canHoldChildren = false;
    int32_t indexedKey = 0;  // downloadId (top level) or segIndex (child) as indexed
    std::vector<RowId> children;
    std::unordered_map<int32_t, std::vector<RowId>> childrenBySegIndex;
  };

  Node* node(RowId row);
  const Node* node(RowId row) const;
  void addToIndex(RowId row, Node& n);
  void removeFromIndex(RowId row, const Node& n);
  template <typename Visit> void notify(Visit&& visit);

  std::unordered_map<RowId, Node> m_nodes;
  std::vector<RowId> m_topLevel;
  std::unordered_map<int32_t, std::vector<RowId>> m_topByDownloadId;  // each sorted ascending
  std::vector<DownloadListObserver*> m_observers;
  RowId m_nextRow = 1;
  RowId m_activeRow = noRow;
};

// "Cut long strings" has been switched on: cuts every row's long urlText and infoText
// and redraws the whole list.
void cutLongTextsOfEveryRow(DownloadList& list);

}  // namespace pullvex
