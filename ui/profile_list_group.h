// SPDX-License-Identifier: GPL-3.0-or-later
// The "Select profile" group of the preferences: the list of profile names with
// "Add", "Delete", "Copy" and "Edit", and the small "Name profile:" / "Copy as"
// windows. The list changes at once; Copy and Delete change the files at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QPointer>

class QLineEdit;
class QListWidget;

namespace pullvex {

class ErrorReporter;
class MessageTable;

// "Name profile:" (Add) or "Copy as" (Copy): a name field with "Ok" and "Cancel".
class ProfileNameWindow : public QDialog {
  Q_OBJECT
 public:
  enum class Purpose { add, copy };
  ProfileNameWindow(const MessageTable& messages, Purpose purpose, QWidget* parent = nullptr);

  [[nodiscard]] Purpose purpose() const { return m_purpose; }
  [[nodiscard]] QLineEdit* nameField() const { return m_name; }
  void closeWindow();

 signals:
  void okPressed(pullvex::ProfileNameWindow* window);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  Purpose m_purpose;
  QLineEdit* m_name;
};

class ProfileListGroup : public QGroupBox {
  Q_OBJECT
 public:
  ProfileListGroup(const MessageTable& messages, ErrorReporter& errors, QWidget* parent = nullptr);
  ~ProfileListGroup() override;

  void setNames(const std::vector<std::string>& names);
  [[nodiscard]] std::vector<std::string> names() const;
  [[nodiscard]] QListWidget* list() const { return m_list; }
  [[nodiscard]] QList<ProfileNameWindow*> openNameWindows() const;

  // The buttons' actions.
  ProfileNameWindow* openAddWindow();
  ProfileNameWindow* openCopyWindow();
  void deleteSelected();
  void editSelected();
  // "Ok" of a naming window.
  void nameAccepted(ProfileNameWindow* window);

  // Called with the name to edit ("Edit" or a double click).
  std::function<void(const std::string& name)> openProfileEditor;

 private:
  [[nodiscard]] bool contains(const QString& name) const;
  [[nodiscard]] QString selectedName(bool* found) const;
  void appendName(const QString& name);
  ProfileNameWindow* openNameWindow(int purpose);

  const MessageTable& m_messages;
  ErrorReporter& m_errors;
  QListWidget* m_list;
  QList<QPointer<ProfileNameWindow>> m_windows;
};

}  // namespace pullvex
