// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/profile_list_group.h"

#include <filesystem>
#include <system_error>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/copy_file.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "profiles/profile_file.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {
namespace {

// Keeps a list of profile names in step with the two files a name can have: adding saves a default
// profile, copying duplicates both files and deleting removes them, as soon as the user acts.
// Naming runs through modeless windows, whose Ok arrives as okPressed in nameAccepted; that checks
// the name, does the file work, lists the name and only then closes the window. A refusal leaves
// the window open for another try. Copying takes the row selected when Ok is pressed, not the one
// selected when the window opened.
void removeFileIfThere(const ProfilePath& path) {
  if (!path.ok()) return;
  std::error_code ignored;
  // The error_code overload does not throw, so a missing or locked file does not stop
  // deleteSelected from going on to the second file and the list row.
  std::filesystem::remove(path.path, ignored);
}

// The result is dropped, so nameAccepted lists the new name whether or not there was a file to
// copy.
void copyProfileFile(const ProfilePath& source, const ProfilePath& destination) {
  if (!source.ok() || !destination.ok()) return;
  (void)copyFile(source.path, destination.path);  // a source never saved is no error
}

}  // namespace

// The message numbers form two runs of four, in the order title, field label, Ok, Cancel: 76 to 79
// for adding, 403 to 406 for copying.
ProfileNameWindow::ProfileNameWindow(const MessageTable& messages, Purpose purpose, QWidget* parent)
    : QDialog(parent), m_purpose(purpose), m_name(new QLineEdit(this)) {
  const bool add = purpose == Purpose::add;
  setWindowTitle(messageText(messages, add ? 76 : 403));
  setModal(false);
  auto* nameRow = new QHBoxLayout;
  auto* label = new QLabel(messageText(messages, add ? 77 : 404), this);
  label->setBuddy(m_name);
  nameRow->addWidget(label);
  nameRow->addWidget(m_name, 1);
  auto* ok = new QPushButton(withShortcut(messageText(messages, add ? 78 : 405), QLatin1Char('o')), this);
  auto* cancel = new QPushButton(withShortcut(messageText(messages, add ? 79 : 406), QLatin1Char('c')), this);
  // Enter in the name field presses the default button. Cancel gives up auto-default so that it
  // does not become the default when it gets the focus.
  ok->setDefault(true);
  cancel->setAutoDefault(false);
  // Ok does not close the window: the receiver does so through closeWindow once it has accepted
  // the name.
  connect(ok, &QPushButton::clicked, this, [this] { emit okPressed(this); });
  connect(cancel, &QPushButton::clicked, this, &ProfileNameWindow::closeWindow);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addLayout(buttons);
  setMinimumWidth(300);
  m_name->setFocus();
}

void ProfileNameWindow::closeWindow() { closeToolWindow(this); }

void ProfileNameWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  closeWindow();
}

// QDialog calls this for Escape; the override takes the same way out as Cancel.
void ProfileNameWindow::reject() { closeWindow(); }

ProfileListGroup::ProfileListGroup(const MessageTable& messages, ErrorReporter& errors, QWidget* parent)
    : QGroupBox(messageText(messages, msg::selectProfile), parent), m_messages(messages), m_errors(errors),
      m_list(new QListWidget(this)) {
  m_list->setObjectName(QStringLiteral("profileList"));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { editSelected(); });

  auto* add = new QPushButton(withShortcut(messageText(messages, msg::addProfile), QLatin1Char('a')), this);
  auto* remove = new QPushButton(withShortcut(messageText(messages, msg::deleteProfile), QLatin1Char('d')), this);
  auto* copy = new QPushButton(withShortcut(messageText(messages, msg::copy), QLatin1Char('p')), this);
  auto* edit = new QPushButton(withShortcut(messageText(messages, msg::editProfile), QLatin1Char('e')), this);
  // Inside a dialog an auto-default button can become the one that Enter presses, and here that
  // could delete a profile.
  for (QPushButton* button : {add, remove, copy, edit}) button->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { openAddWindow(); });
  connect(remove, &QPushButton::clicked, this, &ProfileListGroup::deleteSelected);
  connect(copy, &QPushButton::clicked, this, [this] { openCopyWindow(); });
  connect(edit, &QPushButton::clicked, this, &ProfileListGroup::editSelected);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add, remove, copy, edit}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);
}

// The name windows are children of the top-level window, not of this group, so they would outlive
// it. Those already destroyed have become null in their QPointer, and deleting null does nothing.
ProfileListGroup::~ProfileListGroup() {
  for (const auto& window : m_windows) delete window.data();
}

void ProfileListGroup::setNames(const std::vector<std::string>& names) {
  m_list->clear();
  for (const std::string& name : names) appendName(toQString(name));
  // Selecting the first row gives Copy, Delete and Edit something to act on at once.
  if (m_list->count() > 0) m_list->setCurrentRow(0);
}

std::vector<std::string> ProfileListGroup::names() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(m_list->count()));
  for (int i = 0; i < m_list->count(); ++i) names.push_back(toStdString(m_list->item(i)->text()));
  return names;
}

void ProfileListGroup::appendName(const QString& name) {
  // Constructing the item with the list as its parent appends it and makes the list its owner.
  auto* item = new QListWidgetItem(name, m_list);
  item->setTextAlignment(Qt::AlignCenter);
}

bool ProfileListGroup::contains(const QString& name) const {
  for (int i = 0; i < m_list->count(); ++i) {
    if (m_list->item(i)->text() == name) return true;  // exact and case-sensitive
  }
  return false;
}

// The flag is needed beside the name because "Copy as" can list an empty name, so an empty result
// alone does not mean that nothing is selected. An item can also stay current after it was
// deselected, hence the isSelected test.
QString ProfileListGroup::selectedName(bool* found) const {
  const QListWidgetItem* item = m_list->currentItem();
  *found = item != nullptr && item->isSelected();
  return *found ? item->text() : QString();
}

ProfileNameWindow* ProfileListGroup::openNameWindow(int purpose) {
  auto* window = new ProfileNameWindow(m_messages, static_cast<ProfileNameWindow::Purpose>(purpose), this->window());
  connect(window, &ProfileNameWindow::okPressed, this, &ProfileListGroup::nameAccepted);
  // Windows destroyed since the last call have left null pointers behind; they are dropped here so
  // the list does not grow with each opening.
  m_windows.removeAll(nullptr);
  m_windows.append(window);
  window->show();
  window->raise();
  window->activateWindow();
  window->nameField()->setFocus();
  return window;
}

ProfileNameWindow* ProfileListGroup::openAddWindow() {
  return openNameWindow(static_cast<int>(ProfileNameWindow::Purpose::add));
}

ProfileNameWindow* ProfileListGroup::openCopyWindow() {
  return openNameWindow(static_cast<int>(ProfileNameWindow::Purpose::copy));
}

QList<ProfileNameWindow*> ProfileListGroup::openNameWindows() const {
  QList<ProfileNameWindow*> open;
  for (const auto& window : m_windows) {
    // A window can be hidden and still exist, so a pointer that is set is not enough to count it
    // as open.
    if (window && window->isVisible()) open.append(window.data());
  }
  return open;
}

void ProfileListGroup::nameAccepted(ProfileNameWindow* window) {
  QString name = window->nameField()->text();
  const bool copying = window->purpose() == ProfileNameWindow::Purpose::copy;
  bool haveSource = false;
  const QString source = copying ? selectedName(&haveSource) : QString();
  // Without a selected row there is nothing to copy: no message appears and the window stays open.
  if (copying && !haveSource) return;
  // The replacement goes through the same checks as a typed name, so a second Add with an empty
  // field is refused while the first unnamed profile is still listed.
  if (!copying && name.isEmpty()) {
    name = messageText(m_messages, msg::unnamed);
    window->nameField()->setText(name);
  }
  // This stands before the file work, so a name already in the list never reaches the copy or the
  // save below.
  if (contains(name)) {
    m_errors.showErrorWindow(m_messages.text(msg::profileNameAlreadyExists));
    return;
  }
  // A name becomes part of a file path: one that would leave the profile directory is
  // refused here rather than later, when its files are written. The empty name of
  // "Copy as" stays allowed; it simply has no files.
  const std::string stdName = toStdString(name);
  if (!stdName.empty() && !isUsableProfileName(stdName)) {
    m_errors.showErrorWindow(profileNameProblem(stdName));
    return;
  }
  if (copying) {
    const std::string from = toStdString(source);
    copyProfileFile(envProfilePath(from), envProfilePath(stdName));
    copyProfileFile(envarcProfilePath(from), envarcProfilePath(stdName));
  } else if (saveProfile(DownloadProfile{}, stdName, true, m_messages, m_errors) != ProfileFileStatus::ok) {
    return;  // "Couldn't save config!" is shown; the name is not listed
  }
  appendName(name);
  window->closeWindow();
}

void ProfileListGroup::deleteSelected() {
  bool found = false;
  const QString name = selectedName(&found);
  if (!found) return;
  const std::string stdName = toStdString(name);
  removeFileIfThere(envProfilePath(stdName));
  removeFileIfThere(envarcProfilePath(stdName));
  // selectedName has made sure that the current row is the selected one. takeItem hands the item
  // over to the caller, so it must be deleted here.
  delete m_list->takeItem(m_list->currentRow());
}

// Does nothing for an empty name or while no editor callback is set.
void ProfileListGroup::editSelected() {
  bool found = false;
  const QString name = selectedName(&found);
  if (!found || name.isEmpty() || !openProfileEditor) return;
  openProfileEditor(toStdString(name));
}

}  // namespace pullvex
