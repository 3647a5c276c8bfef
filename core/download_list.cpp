// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_list.h"

#include <algorithm>

namespace pullvex {

namespace {

// Stores the rows in a hash map from handle to node, while the top-level vector and each node's
// children vector hold the order. Inserting and removing keep four things in step: the node map,
// the sibling vectors, each node's stored index, and the lookup indexes by downloadId and
// segIndex. Observers hear of a change before and after it, so the "about to" notices go out while
// the old state is still intact. Code that edits a key field of an entry in place must reindex the
// row, or lookups go on using the old key.
const std::vector<RowId> noRows;

// Keeps handles ascending even when an older row is indexed late: 5 put into {3, 8} gives {3, 5,
// 8}.
void insertSorted(std::vector<RowId>& rows, RowId row) {
  rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

template <typename Map> void eraseFromIndex(Map& index, int32_t key, RowId row) {
  auto it = index.find(key);
  if (it == index.end()) return;
  auto& rows = it->second;
  auto pos = std::lower_bound(rows.begin(), rows.end(), row);
  if (pos != rows.end() && *pos == row) rows.erase(pos);
  // A key left without rows must go, because the find methods call front() on whatever list they
  // find.
  if (rows.empty()) index.erase(it);
}

}  // namespace

DownloadList::DownloadList() = default;
DownloadList::~DownloadList() = default;

void DownloadList::addObserver(DownloadListObserver* observer) {
  // A second registration is ignored, as it would deliver each notice twice.
  if (observer != nullptr && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
    m_observers.push_back(observer);
}

void DownloadList::removeObserver(DownloadListObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

template <typename Visit> void DownloadList::notify(Visit&& visit) {
  // A copy, so that an observer may detach itself while being notified.
  const auto observers = m_observers;
  for (DownloadListObserver* observer : observers) visit(*observer);
}

DownloadList::Node* DownloadList::node(RowId row) {
  auto it = m_nodes.find(row);
  return it == m_nodes.end() ? nullptr : &it->second;
}

const DownloadList::Node* DownloadList::node(RowId row) const {
  auto it = m_nodes.find(row);
  return it == m_nodes.end() ? nullptr : &it->second;
}

// Rows are appended in order of addition, so within one index key the ascending row
// handles are the list order, and the first entry of a key is the first row in the list.
void DownloadList::addToIndex(RowId row, Node& n) {
  // indexedKey remembers the key the row is filed under, so it can be found again after the
  // entry's own field has changed. A top-level id of 0 is not filed, while a segIndex of 0 is.
  if (n.parent == noRow) {
    n.indexedKey = n.entry->downloadId;
    if (n.indexedKey != 0) insertSorted(m_topByDownloadId[n.indexedKey], row);
  } else {
    n.indexedKey = n.entry->segIndex;
    insertSorted(m_nodes.at(n.parent).childrenBySegIndex[n.indexedKey], row);
  }
}

void DownloadList::removeFromIndex(RowId row, const Node& n) {
  if (n.parent == noRow) {
    if (n.indexedKey != 0) eraseFromIndex(m_topByDownloadId, n.indexedKey, row);
  } else if (Node* parent = node(n.parent)) {
    eraseFromIndex(parent->childrenBySegIndex, n.indexedKey, row);
  }
}

RowId DownloadList::insertRow(std::unique_ptr<DownloadEntry> entry, RowId parent) {
  if (!entry) return noRow;
  std::vector<RowId>* siblings = &m_topLevel;
  if (parent != noRow) {
    Node* p = node(parent);
    if (p == nullptr || p->parent != noRow) return noRow;
    // This pointer into the parent's node survives the insertion below, since unordered_map keeps
    // its elements in place when it rehashes.
    siblings = &p->children;
  }
  const int index = static_cast<int>(siblings->size());
  notify([&](DownloadListObserver& o) { o.rowAboutToBeAdded(parent, index); });

  // Handles only count up and are not reused, which keeps the sorted indexes in list order.
  const RowId row = m_nextRow++;
  Node& n = m_nodes[row];
  // Read from entry before the move on the next line empties it. The flag is not updated if
  // segmented changes later.
  n.canHoldChildren = parent == noRow && entry->segmented != 0;
  n.entry = std::move(entry);
  n.parent = parent;
  n.index = index;
  siblings->push_back(row);
  addToIndex(row, n);

  notify([&](DownloadListObserver& o) { o.rowAdded(row); });
  return row;
}

RowId DownloadList::insertFromTemplate(const DownloadEntry& templ, const MessageTable& messages, RowId parent) {
  if (parent != noRow) {
    // Checked here as well as in insertRow, so that no entry is constructed for a parent that
    // would be refused.
    const Node* p = node(parent);
    if (p == nullptr || p->parent != noRow) return noRow;
  }
  return insertRow(constructEntry(templ, messages), parent);
}

bool DownloadList::removeRow(RowId row) {
  Node* n = node(row);
  if (n == nullptr) return false;
  notify([&](DownloadListObserver& o) { o.rowAboutToBeRemoved(row); });

  const RowId parent = n->parent;
  const int index = n->index;
  // Worked out while the nodes still exist: the active row goes if it is this row or one of its
  // children.
  const bool activeGoes = m_activeRow == row || (m_activeRow != noRow && parentOf(m_activeRow) == row);

  // Children get no notices of their own and need no unindexing, since their segIndex index
  // disappears with this node. They have no children themselves, as insertRow refuses a third
  // level.
  for (RowId child : n->children) {
    destroyEntry(std::move(m_nodes.at(child).entry));
    m_nodes.erase(child);
  }
  removeFromIndex(row, *n);
  destroyEntry(std::move(n->entry));
  m_nodes.erase(row);

  std::vector<RowId>& siblings = parent == noRow ? m_topLevel : m_nodes.at(parent).children;
  // Later siblings move up one place and must be renumbered: removing index 1 of four rows turns 2
  // and 3 into 1 and 2.
  siblings.erase(siblings.begin() + index);
  for (std::size_t i = static_cast<std::size_t>(index); i < siblings.size(); ++i)
    m_nodes.at(siblings[i]).index = static_cast<int>(i);

  notify([&](DownloadListObserver& o) { o.rowRemoved(parent, index); });
  // Done last, so that activeRowChanged reaches observers when the removal is complete.
  if (activeGoes) setActiveRow(noRow);
  return true;
}

void DownloadList::clear() {
  // Row by row from the end, so that a view sees each removal and nothing renumbers.
  while (!m_topLevel.empty()) removeRow(m_topLevel.back());
}

bool DownloadList::contains(RowId row) const { return node(row) != nullptr; }

DownloadEntry* DownloadList::entry(RowId row) {
  Node* n = node(row);
  return n == nullptr ? nullptr : n->entry.get();
}

const DownloadEntry* DownloadList::entry(RowId row) const {
  const Node* n = node(row);
  return n == nullptr ? nullptr : n->entry.get();
}

RowId DownloadList::parentOf(RowId row) const {
  const Node* n = node(row);
  return n == nullptr ? noRow : n->parent;
}

const std::vector<RowId>& DownloadList::children(RowId row) const {
  if (row == noRow) return m_topLevel;
  const Node* n = node(row);
  return n == nullptr ? noRows : n->children;
}

RowId DownloadList::childAt(RowId parent, int index) const {
  const auto& rows = children(parent);
  // The negative test comes first, because a cast of -1 to size_t would be a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return noRow;
  return rows[static_cast<std::size_t>(index)];
}

int DownloadList::childCount(RowId parent) const { return static_cast<int>(children(parent).size()); }

int DownloadList::siblingIndex(RowId row) const {
  const Node* n = node(row);
  return n == nullptr ? -1 : n->index;
}

int DownloadList::displayIndex(RowId row) const {
  const Node* n = node(row);
  if (n == nullptr) return -1;
  const RowId top = n->parent == noRow ? row : n->parent;
  const int topIndex = m_nodes.at(top).index;
  int position = 0;
  // Each earlier download counts for itself plus its segments. With two downloads of 2 and 0
  // segments ahead, the third stands at 3 + 1 = 4, and its segment with index 1 at 4 + 1 + 1 = 6.
  for (int i = 0; i < topIndex; ++i)
    position += 1 + static_cast<int>(m_nodes.at(m_topLevel[static_cast<std::size_t>(i)]).children.size());
  return n->parent == noRow ? position : position + 1 + n->index;
}

bool DownloadList::isNode(RowId row) const {
  const Node* n = node(row);
  return n != nullptr && (n->canHoldChildren || !n->children.empty());
}

int DownloadList::rowCount() const { return static_cast<int>(m_nodes.size()); }

void DownloadList::forEachRow(const std::function<void(RowId row, DownloadEntry& entry)>& visit) {
  // Visits a snapshot, so that a visitor may remove the row it is given.
  for (RowId row : rowsInDisplayOrder()) {
    // Looked up again because removing a download also removes its segments, whose handles are
    // still in the snapshot.
    if (Node* n = node(row)) visit(row, *n->entry);
  }
}

std::vector<RowId> DownloadList::rowsInDisplayOrder() const {
  std::vector<RowId> rows;
  rows.reserve(m_nodes.size());
  for (RowId top : m_topLevel) {
    rows.push_back(top);
    const auto& kids = m_nodes.at(top).children;
    rows.insert(rows.end(), kids.begin(), kids.end());
  }
  return rows;
}

RowId DownloadList::findByDownloadId(int32_t downloadId) const {
  if (downloadId == 0) return noRow;
  auto it = m_topByDownloadId.find(downloadId);
  return it == m_topByDownloadId.end() ? noRow : it->second.front();
}

RowId DownloadList::findSegment(RowId parent, int32_t segIndex) const {
  const Node* p = node(parent);
  if (p == nullptr) return noRow;
  auto it = p->childrenBySegIndex.find(segIndex);
  return it == p->childrenBySegIndex.end() ? noRow : it->second.front();
}

void DownloadList::reindex(RowId row) {
  Node* n = node(row);
  if (n == nullptr) return;
  // Must run before addToIndex, which overwrites the indexedKey needed here. If downloadId went
  // from 5 to 9, the row leaves key 5 and then joins key 9.
  removeFromIndex(row, *n);
  addToIndex(row, *n);
}

// Sends no notice; a view learns of the new id only through notifyRowChanged or
// notifyAllRowsChanged.
void DownloadList::setDownloadId(RowId row, int32_t downloadId) {
  if (DownloadEntry* e = entry(row)) {
    e->downloadId = downloadId;
    reindex(row);
  }
}

void DownloadList::setActiveRow(RowId row) {
  // noRow itself also takes this path, as handles start at 1.
  if (!contains(row)) row = noRow;
  if (row == m_activeRow) return;
  m_activeRow = row;
  notify([&](DownloadListObserver& o) { o.activeRowChanged(row); });
}

void DownloadList::notifyRowChanged(RowId row) {
  if (contains(row)) notify([&](DownloadListObserver& o) { o.rowChanged(row); });
}

void DownloadList::notifyAllRowsChanged() {
  notify([](DownloadListObserver& o) { o.allRowsChanged(); });
}

void cutLongTextsOfEveryRow(DownloadList& list) {
  // The entries are cut without a notice for each row; one allRowsChanged follows for the whole
  // list.
  list.forEachRow([](RowId, DownloadEntry& entry) { cutLongEntryTexts(entry); });
  list.notifyAllRowsChanged();
}

}  // namespace pullvex
