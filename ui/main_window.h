// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: toolbar with the logo, the download list, the three-line motto, a
// splitter, and below it the log list and the detail row (file name, gauge, speed with
// the speed-o-meter). It implements the engine's view of the lower part.
//
// Construction: MainWindow(list, messages, settings, progDir). All references must
// outlive the window. The window starts with the toolbar borderless and raised and
// every part shown; call applySettings once the stored settings are loaded, and
// setCommands to wire the toolbar, menus, selection and file drops.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "engine/engine_views.h"

class QAction;
class QMenu;
class QFrame;
class QLabel;
class QListWidget;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace pullvex {

class AboutWindow;
class DownloadListModel;
class GaugeBar;
class ImageLibrary;
class MessageTable;
class SpeedOMeter;
struct ProgramSettings;

// What the window's controls do; any empty function makes its control do nothing
// (an empty quit lets the close button close the window).
struct MainWindowCommands {
  std::function<void()> add;  // openUrlDialog with an empty fill
  std::function<void()> deleteSelected;
  std::function<void()> startSelected;
  std::function<void()> stopSelected;
  std::function<void()> cloneSelected;  // cloneOrEdit(0)
  std::function<void()> editSelected;   // cloneOrEdit(1)
  std::function<void()> openPrefs;      // toolbar "Preferences" and menu "Prefs..."
  std::function<void()> saveList;
  std::function<void()> quit;            // menu "Quit" and the close button
  std::function<void()> removeFinished;  // "Remove finished rows"
  // The list's active row changed (noRow: none); typically showSelectedEntry.
  std::function<void(RowId row)> activeRowChanged;
  // A local file was dropped on the window: offer its stored origin URL.
  std::function<void(const std::string& path)> fileDropped;
  // "Start queue" and "Stop queue": the Project menu and the queue's toolbar button.
  std::function<void()> startQueue;
  std::function<void()> stopQueue;
  // The status bar's switch: the limit for all downloads together on or off.
  std::function<void(bool on)> switchSpeedLimit;
  // "Speed limit...": the rows' own limit in bytes a second (0: the profile's).
  std::function<void(const std::vector<RowId>& rows, std::int32_t bytesPerSecond)> setRowSpeedLimit;
};

// The widths of the list's columns, index 0 the URL column. Widths in pixels.
using ColumnWidths = std::array<int, 7>;
struct ColumnFit {
  int available = 0;             // the list's inner width
  int urlMinimum = 0;            // what the URL column keeps at least
  std::array<bool, 7> manual{};  // sized by the user: content holds that width, kept as is
  ColumnWidths title{};          // the width that shows the column title
  ColumnWidths content{};        // the width that shows the widest text measured
  ColumnWidths current{};        // a width not to go below (0: may narrow)
};
// Every automatic column 1..6 shows its texts and its title whole; the URL column takes
// what they leave, down to urlMinimum, and the list scrolls sideways beyond that.
[[nodiscard]] ColumnWidths fitColumnWidths(const ColumnFit& fit);

// The motto under the list is shown on kernels of revision 6.1 and later: the release
// text of uname ("6.1.0-18-amd64") read as major * 10 + minor, compared with 61.
[[nodiscard]] bool mottoShownForKernel(std::string_view release);
[[nodiscard]] bool mottoShownOnThisKernel();

class MainWindow : public QMainWindow, public MainWindowView {
  Q_OBJECT
 public:
  // The URL column keeps at least urlMinimumChars average characters.
  static constexpr int urlMinimumChars = 28;
  // Short of room, a long type ("application/octet-stream") is cut to this width.
  static constexpr int typeMaximumChars = 14;
  MainWindow(DownloadList& list, const MessageTable& messages, const ProgramSettings& settings, const QString& progDir,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  void setCommands(MainWindowCommands commands);
  // The drop handler on its own, for the piece that reads the dropped file's note;
  // used when the commands bring no fileDropped of their own.
  void setFileDropHandler(std::function<void(const std::string& path)> handler);
  // A link dragged from a browser (see droppedWebUrl); the file drop stays as it is.
  void setUrlDropHandler(std::function<void(const std::string& url)> handler);
  // The close button hides the window instead of quitting while wanted() says so (the
  // tray holds the icon and "Close to tray" is on).
  void setHideOnClose(std::function<bool()> wanted) { m_hideOnClose = std::move(wanted); }
  // What the menu's "Quit" does: the quit command (which may ask first).
  void quitFromMenu();
  // The display settings: hide flags, toolbar look, speed-o-meter pens.
  void applySettings(const ProgramSettings& settings);
  // toolbarAppearance 0 images and text, 1 images, 2 text.
  void setToolbarLook(int appearance, bool borderless, bool raised);
  void openAboutWindow();
  // The queue: the toolbar button and the menu offer what the state allows; status is
  // the status line's text.
  void showQueueState(bool running, const QString& status);
  // A passing note in the status line ("The list of downloads is saved").
  void showNote(const QString& note);
  // The status bar's speed limit switch as the settings have it.
  void showSpeedLimit();
  // "Speed limit...": asks for the limit of the rows (the first one's as the start value).
  void askRowSpeedLimit(const std::vector<RowId>& rows);
  // Fits the automatic column widths now (mayNarrow false: only widens); the window
  // does so by itself at most twice a second and after every resize of the list.
  void fitColumns(bool mayNarrow = true);
  // The rows selected in the list, in display order (the active one among them).
  [[nodiscard]] std::vector<RowId> selectedRows() const;
  // Quit while downloads run: true when the user chose to quit and stop them.
  [[nodiscard]] bool confirmQuitWithRunningDownloads();
  // Delete of unfinished downloads: what becomes of the files they have fetched so far.
  enum class PartialFilesAnswer { deleteThem, keepThem, cancel };
  [[nodiscard]] PartialFilesAnswer askAboutPartialFiles(const std::vector<std::string>& files);
  // The widths the user gave the list's columns (0: automatic), for the stored layout.
  [[nodiscard]] ColumnWidths userColumnWidths() const;
  void setUserColumnWidths(const ColumnWidths& widths);
  // The context menu of the rows, as it opens at a row of the list (for tests).
  [[nodiscard]] QMenu* buildRowMenu(RowId row);
  // What the context menu's entries do.
  void openRowFile(RowId row) const;
  void openRowFolder(RowId row) const;
  void copyRowUrl(RowId row) const;

  // MainWindowView
  void setLogLines(const std::vector<std::string>& lines) override;
  void appendLogLine(std::string_view line) override;
  void removeLastLogLine() override;
  [[nodiscard]] int logLineCount() const override;
  [[nodiscard]] int firstVisibleLogLine() const override;
  [[nodiscard]] int visibleLogLineCount() const override;
  [[nodiscard]] bool showsLastLogLine() const override { return m_logFollows; }
  void scrollLogToLastLine() override;
  void setFileName(std::string_view text) override;
  void setGaugeValue(int percent) override;
  void setGaugeText(std::string_view text) override;
  void setSpeedText(std::string_view text) override;
  void setSpeedometerSeries(std::span<const std::int64_t> samples) override;
  void setPanelParts(bool fileName, bool gauge, bool speed, bool log) override;
  void beginPanelChange() override;
  void endPanelChange() override;

  // Parts, for the application and for tests.
  [[nodiscard]] const ImageLibrary& images() const { return *m_images; }
  [[nodiscard]] DownloadListModel* listModel() const { return m_model; }
  [[nodiscard]] QTreeView* listView() const { return m_listView; }
  [[nodiscard]] QListWidget* logList() const { return m_logList; }
  [[nodiscard]] QToolBar* toolbar() const { return m_toolbar; }
  [[nodiscard]] QWidget* fileNamePart() const { return m_fileNamePart; }
  [[nodiscard]] QWidget* gaugePart() const { return m_gaugePart; }
  [[nodiscard]] QWidget* speedPart() const { return m_speedPart; }
  [[nodiscard]] QWidget* detailRow() const { return m_detailRow; }
  [[nodiscard]] QWidget* logPart() const { return m_logPart; }
  [[nodiscard]] QLabel* fileNameText() const { return m_fileNameText; }
  [[nodiscard]] GaugeBar* progressGauge() const { return m_gauge; }
  [[nodiscard]] QLabel* speedDisplay() const { return m_speedDisplay; }
  [[nodiscard]] SpeedOMeter* speedometer() const { return m_speedometer; }
  [[nodiscard]] AboutWindow* aboutWindow() const;
  [[nodiscard]] const std::string& aboutText() const { return m_aboutText; }
  [[nodiscard]] QAction* toolbarAction(int index) const;  // 0..7 in toolbar order, 8 the queue
  [[nodiscard]] QAction* queueButton() const { return m_queueButton; }
  [[nodiscard]] QAction* startQueueItem() const { return m_startQueueItem; }
  [[nodiscard]] QAction* stopQueueItem() const { return m_stopQueueItem; }
  [[nodiscard]] QLabel* queueStatus() const { return m_queueStatus; }
  [[nodiscard]] QToolButton* speedLimitSwitch() const { return m_speedLimitSwitch; }
  [[nodiscard]] QSplitter* splitter() const { return m_splitter; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void fitToolbar();
  void showRowLog();
  void buildMenus();
  void buildToolbar();
  QWidget* buildUpperPart();
  QWidget* buildLowerPart();
  QWidget* buildDetailRow();
  void onActiveRowMoved(RowId row);
  // The panel follows the selected row live: lines its log gained, its file name, gauge.
  void followActiveRow();
  void followLog(const std::string& logText);
  void showRowMenu(const QPoint& position);
  void rowDoubleClicked(const QModelIndex& index);
  void wireLogFollowing();
  void clearPanel();
  void onCurrentChanged(const QModelIndex& current);
  void run(const std::function<void()>& command) const;
  [[nodiscard]] QString text(int id) const;

  DownloadList& m_list;
  const MessageTable& m_messages;
  const ProgramSettings& m_settings;
  std::unique_ptr<ImageLibrary> m_images;
  std::string m_aboutText;
  MainWindowCommands m_commands;
  std::function<void(const std::string& path)> m_fileDropHandler;
  std::function<void(const std::string& url)> m_urlDropHandler;

  DownloadListModel* m_model = nullptr;
  QToolBar* m_toolbar = nullptr;
  QWidget* m_logo = nullptr;
  QAction* m_logoAction = nullptr;
  QList<QAction*> m_toolbarActions;
  QAction* m_queueButton = nullptr;
  QAction* m_startQueueItem = nullptr;
  QAction* m_stopQueueItem = nullptr;
  QLabel* m_queueStatus = nullptr;
  std::function<bool()> m_hideOnClose;
  QToolButton* m_speedLimitSwitch = nullptr;
  bool m_queueRunning = false;
  QTreeView* m_listView = nullptr;
  QLabel* m_motto = nullptr;
  QSplitter* m_splitter = nullptr;
  QWidget* m_lowerPart = nullptr;
  QWidget* m_logPart = nullptr;
  QListWidget* m_logList = nullptr;
  QWidget* m_detailRow = nullptr;
  QWidget* m_fileNamePart = nullptr;
  QWidget* m_gaugePart = nullptr;
  QWidget* m_speedPart = nullptr;
  QLabel* m_fileNameText = nullptr;
  GaugeBar* m_gauge = nullptr;
  QLabel* m_speedDisplay = nullptr;
  SpeedOMeter* m_speedometer = nullptr;
  QTimer* m_columnFitTimer = nullptr;
  // Rows measured for the automatic widths: those on screen and their neighbours.
  static constexpr int fitMeasuredRows = 100;
  static constexpr int noteMilliseconds = 5000;
  std::array<bool, 7> m_manualWidth{};
  bool m_fittingColumns = false;
  bool m_fitMayNarrow = false;
  bool m_resizeFitPending = false;
  QPointer<AboutWindow> m_aboutWindow;
  QList<int> m_splitSizes;
  bool m_lowerPartShown = true;
  int m_panelChangeDepth = 0;
  bool m_followingSelection = false;
  // The log list shows its last line and keeps doing so as lines come.
  bool m_logFollows = true;
  bool m_scrollingLog = false;
};

}  // namespace pullvex
