// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/download_list_model.h"

#include <algorithm>
#include <utility>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "ui/readable_sizes.h"
#include "ui/ui_text.h"

namespace pullvex {

// Presents the download list as a two-level tree, with downloads at the top and segments below
// them, and passes the list's notifications on as model signals. An index carries a row's handle
// in its internal id, so a lookup goes from index to handle to entry and no entry is copied here.
// Insertions and removals are passed on at once, in before and after pairs that must not be split.
// Changed rows are collected in m_changedRows and m_changedSet until announceChangedRows runs from
// the event loop.
DownloadListModel::DownloadListModel(DownloadList& list, const MessageTable& messages, const ProgramSettings& settings,
                                     const ImageLibrary& images, QObject* parent)
    : QAbstractItemModel(parent), m_list(list), m_messages(messages), m_settings(settings), m_images(images) {
  m_list.addObserver(this);
}

// Unregisters first of all, so the list cannot call into a model that is gone. The list must
// therefore still exist here.
DownloadListModel::~DownloadListModel() { m_list.removeObserver(this); }

// An invalid index becomes noRow, which is also the handle under which the list keeps its top
// rows. That is why index and rowCount can pass on a root parent without a special case.
RowId DownloadListModel::rowOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<RowId>(index.internalId()) : noRow;
}

// The position is asked from the list at every call, so a handle stays usable while rows around it
// come and go. A row the list no longer has yields an invalid index.
QModelIndex DownloadListModel::indexOfRow(RowId row, int column) const {
  const int position = m_list.siblingIndex(row);
  if (position < 0) return {};
  return createIndex(position, column, static_cast<quintptr>(row));
}

QModelIndex DownloadListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= pullvex::columnCount || parent.column() > 0) return {};
  const RowId child = m_list.childAt(rowOf(parent), row);
  if (child == noRow) return {};
  return createIndex(row, column, static_cast<quintptr>(child));
}

// The parent's index is made with column 0, matching index and rowCount, which give children to
// column 0 alone.
QModelIndex DownloadListModel::parent(const QModelIndex& child) const {
  const RowId parentRow = m_list.parentOf(rowOf(child));
  return parentRow == noRow ? QModelIndex() : indexOfRow(parentRow);
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  if (parent.isValid() && m_list.parentOf(rowOf(parent)) != noRow) return 0;  // segments are leaves
  return m_list.childCount(rowOf(parent));
}

int DownloadListModel::columnCount(const QModelIndex&) const { return pullvex::columnCount; }

bool DownloadListModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

// Answers the alignment without touching the list, then looks up the entry for text, tooltip and
// image. A handle without an entry gives an empty value.
QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::DecorationRole:
      break;
    case Qt::TextAlignmentRole:
      return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    default:
      return {};
  }
  const DownloadEntry* entry = std::as_const(m_list).entry(rowOf(index));
  if (entry == nullptr) return {};
  if (role == Qt::DecorationRole) {
    if (index.column() != 0) return {};
    const QString image = stateImageName(shownState(*entry, m_messages));
    if (image.isEmpty()) return {};
    return m_images.pixmap(image, QSize(stateImageSize, stateImageSize));
  }
  if (index.column() == 0 && role == Qt::ToolTipRole)
    return plainToolTip(toQString(entry->nodeName.empty() ? entry->urlText : entry->nodeName));
  if (index.column() == static_cast<int>(Column::info) && role == Qt::ToolTipRole)
    return plainToolTip(toQString(shownInfoText(*entry)));
  const std::string text = displayEntry(entry, m_messages)[static_cast<std::size_t>(index.column())];
  const Column column = static_cast<Column>(index.column());
  const QLocale locale;
  if (column == Column::done || column == Column::size) {
    // A text that cannot be read as a size gives no result and falls through to the plain text at
    // the end. When it can, the cell shows the short form and the tooltip the exact one.
    std::optional<ReadableText> size = readableSize(text, locale, toQString(m_messages.text(msg::windowBytes)));
    if (size && entry->manyFiles != 0) size->shown = jobFilesText(*entry, locale) + QStringLiteral(", ") + size->shown;
    if (size) return role == Qt::ToolTipRole ? QVariant(size->exact) : QVariant(size->shown);
  }
  if (column == Column::speed) {
    if (const std::optional<QString> speed = readableSpeed(text, locale)) return *speed;
  }
  return toQString(text);
}

// A negative count is treated as 0 before the conversion to unsigned, where -1 would turn into a
// huge number.
QString DownloadListModel::jobFilesText(const DownloadEntry& entry, const QLocale& locale) const {
  const auto files = static_cast<std::uint64_t>(std::max(entry.jobFiles, 0));
  return locale.toString(static_cast<qulonglong>(files)) + toQString(m_messages.countedText(msg::windowFile, files));
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= pullvex::columnCount) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  // Without an entry, displayEntry gives the column titles, so titles and cells share one column
  // order.
  const ColumnTexts titles = displayEntry(nullptr, m_messages);
  return toQString(titles[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags DownloadListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Qt needs beginInsertRows before the data changes and endInsertRows after it, so this relies on
// the list calling it before the insertion and rowAdded after it.
void DownloadListModel::rowAboutToBeAdded(RowId parent, int index) {
  m_changingRows = true;
  beginInsertRows(parent == noRow ? QModelIndex() : indexOfRow(parent), index, index);
}

void DownloadListModel::rowAdded(RowId row) {
  endInsertRows();
  m_changingRows = false;
  // Emitted after endInsertRows, when views know the new index and may act on it, for example by
  // expanding it.
  if (m_list.isNode(row)) emit nodeAdded(indexOfRow(row));
}

void DownloadListModel::rowAboutToBeRemoved(RowId row) {
  // Position and parent are read while the row is still in the list; afterwards its handle no
  // longer finds them.
  const int position = m_list.siblingIndex(row);
  m_changingRows = true;
  beginRemoveRows(parent(indexOfRow(row)), position, position);
}

void DownloadListModel::rowRemoved(RowId, int) {
  endRemoveRows();
  m_changingRows = false;
}

// The set drops repeats and the vector keeps the order of first change. Three reports on one row
// in a turn leave one entry and one queued call, because the call is posted when the vector grows
// from empty to one.
void DownloadListModel::rowChanged(RowId row) {
  if (!m_changedSet.insert(row).second) return;
  m_changedRows.push_back(row);
  if (m_changedRows.size() == 1)
    QMetaObject::invokeMethod(this, &DownloadListModel::announceChangedRows, Qt::QueuedConnection);
}

void DownloadListModel::announceChangedRows() {
  // Both containers are emptied before any signal goes out. A row changed by a receiver then
  // starts a new batch instead of altering the one being walked.
  const std::vector<RowId> rows = std::exchange(m_changedRows, {});
  m_changedSet.clear();
  for (const RowId row : rows) {
    const QModelIndex first = indexOfRow(row, 0);
    if (!first.isValid()) continue;  // removed meanwhile
    emit dataChanged(first, indexOfRow(row, pullvex::columnCount - 1),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
  }
}

void DownloadListModel::allRowsChanged() {
  m_changedRows.clear();  // announced with the whole list; the queued call finds none
  m_changedSet.clear();
  // The two corners of a dataChanged range must have the same parent, so the top rows and the
  // segments of each download are announced as separate ranges.
  const auto emitRange = [this](RowId parentRow, const QModelIndex& parentIndex) {
    const int count = m_list.childCount(parentRow);
    if (count == 0) return;
    emit dataChanged(index(0, 0, parentIndex), index(count - 1, pullvex::columnCount - 1, parentIndex));
  };
  emitRange(noRow, {});
  for (const RowId top : m_list.children(noRow)) {
    if (m_list.childCount(top) > 0) emitRange(top, indexOfRow(top));
  }
  emit wholeListChanged();
}

void DownloadListModel::activeRowChanged(RowId row) { emit activeRowMoved(row); }

}  // namespace pullvex
