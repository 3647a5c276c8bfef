// SPDX-License-Identifier: GPL-3.0-or-later
// The profile editor: every property of one download profile on eleven pages. Each
// field is bound to its property, so the profile always equals what the window shows;
// nothing reaches the disk before "Save" or "Use".
#pragma once

#include <array>
#include <string>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "profiles/download_profile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace pullvex {

class ErrorReporter;
class MessageTable;

class ProfileEditor : public QWidget {
  Q_OBJECT
 public:
  static constexpr int pageCount = 11;

  // Builds the pages, loads the profile called name and shows it (the opening order:
  // initial texts, load, dependencies, first page, fields from the profile, binding,
  // then the two exclusive pairs settled).
  ProfileEditor(const MessageTable& messages, ErrorReporter& errors, std::string name, QWidget* parent = nullptr);

  void showPage(int index);
  // saveProfile with the editor's profile; true when it was written.
  bool save(bool permanent);

  [[nodiscard]] const DownloadProfile& profile() const { return m_profile; }
  [[nodiscard]] const std::string& name() const { return m_name; }
  [[nodiscard]] QCheckBox* check(ProfileProperty p) const { return m_checks[slot(p)]; }
  [[nodiscard]] QLineEdit* field(ProfileProperty p) const { return m_fields[slot(p)]; }
  [[nodiscard]] QComboBox* cycle(ProfileProperty p) const { return m_cycles[slot(p)]; }
  [[nodiscard]] QListWidget* pageList() const { return m_pageList; }
  [[nodiscard]] QStackedWidget* pages() const { return m_pages; }
  [[nodiscard]] QLabel* keyWarning() const { return m_keyWarning; }

  struct Row;  // one row of a page, defined with the page table

 private:
  static std::size_t slot(ProfileProperty p) { return static_cast<std::size_t>(p) - 1; }
  QWidget* buildPage(int page);
  QWidget* buildRow(const Row& row, QWidget* parent);
  QLineEdit* makeField(const Row& row, QWidget* parent, QWidget** holder);
  void wireDependencies();
  void setFromProfile();
  void bindToProfile();
  void settlePairs();
  QWidget* makeKeyWarning(QWidget* parent);
  void checkKeyFile(const QString& path);

  const MessageTable& m_messages;
  ErrorReporter& m_errors;
  std::string m_name;
  DownloadProfile m_profile;
  std::array<QCheckBox*, kLastProfileProperty> m_checks{};
  std::array<QLineEdit*, kLastProfileProperty> m_fields{};
  std::array<QWidget*, kLastProfileProperty> m_fieldHolders{};
  std::array<QComboBox*, kLastProfileProperty> m_cycles{};
  std::array<QString, kLastProfileProperty> m_initialTexts{};
  QLabel* m_keyWarning = nullptr;
  QListWidget* m_pageList = nullptr;
  QStackedWidget* m_pages = nullptr;
};

// The window around one editor: heading, editor, "Save", "Use", "Cancel".
class ProfileEditorWindow : public QDialog {
  Q_OBJECT
 public:
  ProfileEditorWindow(const MessageTable& messages, ErrorReporter& errors, const std::string& name, int windowNumber,
                      QWidget* parent = nullptr);

  [[nodiscard]] ProfileEditor* editor() const { return m_editor; }
  void saveAndClose(bool permanent);
  void closeEditor();

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  ProfileEditor* m_editor;
  bool m_closed = false;
};

// Opens editor windows; any number at once, also for the same profile.
class ProfileEditors {
 public:
  ProfileEditors(const MessageTable& messages, ErrorReporter& errors, QWidget* parent = nullptr);
  ~ProfileEditors();

  // Nothing happens for an empty name.
  ProfileEditorWindow* openProfileEditor(const std::string& name);
  [[nodiscard]] int openCount() const { return m_openCount; }
  [[nodiscard]] QList<ProfileEditorWindow*> openWindows() const;

 private:
  const MessageTable& m_messages;
  ErrorReporter& m_errors;
  QPointer<QWidget> m_parent;
  QList<QPointer<ProfileEditorWindow>> m_windows;
  int m_openCount = 0;
};

}  // namespace pullvex
