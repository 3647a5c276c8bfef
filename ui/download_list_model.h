// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt view of the core's download list. It owns no entry: every index carries the
// row's handle, every cell is read through displayEntry when the view paints it (a read
// never writes the entry), and a changed row repaints only that row.
//
// Changed rows are announced once per turn of the event loop, before the view paints:
// reports change a row many times in one turn (and a split download's row with every
// report of each of its segments), and each dataChanged costs the view a measure of the
// row's texts.
#pragma once

#include <unordered_set>
#include <vector>

#include <QAbstractItemModel>
#include <QLocale>

#include "core/download_list.h"
#include "ui/image_library.h"

namespace pullvex {

class MessageTable;
struct ProgramSettings;

class DownloadListModel : public QAbstractItemModel, public DownloadListObserver {
  Q_OBJECT
 public:
  // list, messages and settings must outlive the model; the model observes list
  // from construction to destruction.
  DownloadListModel(DownloadList& list, const MessageTable& messages, const ProgramSettings& settings,
                    const ImageLibrary& images, QObject* parent = nullptr);
  ~DownloadListModel() override;

  [[nodiscard]] QModelIndex indexOfRow(RowId row, int column = 0) const;
  [[nodiscard]] static RowId rowOf(const QModelIndex& index);
  [[nodiscard]] DownloadList& list() const { return m_list; }
  // True while rows are being inserted or removed: a view's own current-row moves in
  // that time are not the user's choice (and the list must not be changed then).
  [[nodiscard]] bool changingRows() const { return m_changingRows; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;

  // DownloadListObserver
  void rowAboutToBeAdded(RowId parent, int index) override;
  void rowAdded(RowId row) override;
  void rowAboutToBeRemoved(RowId row) override;
  void rowRemoved(RowId parent, int index) override;
  void rowChanged(RowId row) override;
  void allRowsChanged() override;
  void activeRowChanged(RowId row) override;

  static constexpr int stateImageSize = 16;

 signals:
  void activeRowMoved(pullvex::RowId row);
  void nodeAdded(const QModelIndex& index);
  void wholeListChanged();

 private:
  void announceChangedRows();
  // "6 files": how many files a job of many files has written.
  [[nodiscard]] QString jobFilesText(const DownloadEntry& entry, const QLocale& locale) const;

  DownloadList& m_list;
  const MessageTable& m_messages;
  const ProgramSettings& m_settings;
  const ImageLibrary& m_images;
  bool m_changingRows = false;
  std::vector<RowId> m_changedRows;
  std::unordered_set<RowId> m_changedSet;
};

}  // namespace pullvex
