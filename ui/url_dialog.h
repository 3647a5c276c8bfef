// SPDX-License-Identifier: GPL-3.0-or-later
// The Add/Edit URL dialog: URL or file of URLs, save directory, FTP and HTTP
// credentials, and the download profile. "Download" and "Add to list" hand the values
// to addDownload; several dialogs may be open at once, each on its own.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QDialog>
#include <QList>
#include <QPointer>

#include "engine/engine_views.h"
#include "engine/worker_launcher.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace pullvex {

class ErrorReporter;
class MessageTable;
class PathField;
class ProfileNameTable;

struct UrlDialogServices {
  // Loads the stored settings again, which refreshes the profile names.
  std::function<void()> loadStoredSettings;
  // "Download" / "Add to list"; the dialog closes when the download was added.
  std::function<AddResult(const DownloadRequest&)> addDownload;
  // "Edit": the profile editor for the profile shown in the chooser.
  std::function<void(const std::string& profileName)> openProfileEditor;
  // The save directory a profile stores, if any (default: readProfileSaveDir).
  std::function<std::optional<std::string>(std::string_view profileName)> readSaveDir;
  // The clipboard's text, nothing when it holds no text (default: the system clipboard).
  std::function<std::optional<std::string>()> clipboardText;
};

// The clipboard's text as Qt gives it; none when it holds no text.
[[nodiscard]] std::optional<std::string> systemClipboardText();

class UrlDialog : public QDialog {
  Q_OBJECT
 public:
  UrlDialog(const MessageTable& messages, const ProfileNameTable& profiles, const UrlDialogServices& services,
            int windowNumber, QWidget* parent = nullptr);

  // Steps 4 to 8 of opening: fill the gadgets, choose the profile, the save directory.
  void fill(const DialogFill& fill);
  void pasteUrl();
  void closeUrlDialog();
  // The request "Download" (startNow 1) or "Add to list" (startNow 0) would send.
  [[nodiscard]] DownloadRequest request(bool startNow) const;
  void submit(bool startNow);
  void tellClosed(DialogOutcome outcome);

  [[nodiscard]] QLineEdit* urlField() const { return m_url; }
  [[nodiscard]] QCheckBox* inputFileCheck() const { return m_useInputFile; }
  [[nodiscard]] PathField* inputFileField() const { return m_inputFile; }
  [[nodiscard]] PathField* saveDirField() const { return m_saveDir; }
  [[nodiscard]] QCheckBox* ftpCheck() const { return m_ftpAuth; }
  [[nodiscard]] QWidget* ftpGroup() const { return m_ftpGroup; }
  [[nodiscard]] QCheckBox* httpCheck() const { return m_httpAuth; }
  [[nodiscard]] QWidget* httpGroup() const { return m_httpGroup; }
  [[nodiscard]] QComboBox* profileChooser() const { return m_profile; }
  [[nodiscard]] QWidget* priorityRow() const { return m_priorityRow; }
  // "3 more waiting" under the buttons; hidden for none.
  void showWaiting(std::size_t count);
  [[nodiscard]] QLabel* waitingNote() const { return m_waitingNote; }
  [[nodiscard]] QSpinBox* rateLimitField() const { return m_rateLimit; }
  [[nodiscard]] QLineEdit* checksumField() const { return m_checksum; }
  [[nodiscard]] QCheckBox* checksumLookupCheck() const { return m_checksumLookup; }

 signals:
  void closed(pullvex::UrlDialog* dialog);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void buildRows(const MessageTable& messages);
  void wireRules();
  void profileChosen(int index);

  const ProfileNameTable& m_profiles;
  const UrlDialogServices& m_services;
  bool m_closed = false;
  std::int32_t m_editMode = 0;
  RowId m_editedRow = noRow;
  std::string m_referer;
  std::string m_cookieFile;  // removed when the dialog closes without handing it on
  std::string m_fileName;
  std::function<void(DialogOutcome)> m_closedNotice;  // told once how the dialog ended

  QLineEdit* m_url = nullptr;
  QCheckBox* m_useInputFile = nullptr;
  PathField* m_inputFile = nullptr;
  PathField* m_saveDir = nullptr;
  QCheckBox* m_ftpAuth = nullptr;
  QWidget* m_ftpGroup = nullptr;
  QLineEdit* m_ftpUser = nullptr;
  QLineEdit* m_ftpPassword = nullptr;
  QCheckBox* m_httpAuth = nullptr;
  QWidget* m_httpGroup = nullptr;
  QLineEdit* m_httpUser = nullptr;
  QLineEdit* m_httpPassword = nullptr;
  QWidget* m_priorityRow = nullptr;
  QSlider* m_priority = nullptr;
  QSpinBox* m_rateLimit = nullptr;  // KiB a second; 0: the profile's
  QLineEdit* m_checksum = nullptr;
  QCheckBox* m_checksumLookup = nullptr;
  QComboBox* m_profile = nullptr;
  QLabel* m_waitingNote = nullptr;
  const MessageTable& m_messages;
};

// Opens the dialogs and keeps the count of open ones.
class UrlDialogs : public UrlDialogOpener {
 public:
  UrlDialogs(const MessageTable& messages, const ProfileNameTable& profiles, ErrorReporter& errors,
             UrlDialogServices services, QWidget* parent = nullptr);
  ~UrlDialogs() override;

  void openUrlDialog(const DialogFill& fill) override;
  void setParentWindow(QWidget* parent) { m_parent = parent; }
  UrlDialogServices& services() { return m_services; }

  [[nodiscard]] int openCount() const { return m_openCount; }
  [[nodiscard]] QList<UrlDialog*> openDialogs() const;
  // Script dialogs waiting for the open one to close.
  [[nodiscard]] std::size_t waitingCount() const { return m_waiting.size(); }
  // At most this many wait; a fill beyond them is dropped with its cookie file.
  static constexpr std::size_t kMaxWaiting = 1000;

 private:
  UrlDialog* open(const DialogFill& fill);
  void openNextWaiting();

  const MessageTable& m_messages;
  const ProfileNameTable& m_profiles;
  ErrorReporter& m_errors;
  UrlDialogServices m_services;
  QPointer<QWidget> m_parent;
  QList<QPointer<UrlDialog>> m_dialogs;
  int m_openCount = 0;
  QPointer<UrlDialog> m_turn;  // the open dialog of the one-at-a-time fills
  std::deque<DialogFill> m_waiting;
};

}  // namespace pullvex
