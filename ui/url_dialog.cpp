// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/url_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "platform/clip_bytes.h"
#include "platform/clip_reader.h"
#include "platform/cookie_files.h"
#include "profiles/profile_file.h"
#include "ui/path_field.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"
#include "worker_shared/curl_url.h"

namespace pullvex {
namespace {

// Builds the form for adding or editing a download and manages the open forms. UrlDialogs opens a
// dialog for a DialogFill, or queues a one-at-a-time fill while another such dialog has the turn.
// A dialog is built, filled, then shown; submit gathers the widgets into a DownloadRequest for
// addDownload and closes the dialog only if the download was added. Cancel, Escape, the window's
// close button and a successful submit meet in closeUrlDialog, which removes a cookie file not
// handed on, reports the outcome once and emits closed. UrlDialogs listens to that signal to lower
// its count and open the next waiting fill.
constexpr int kUrlFieldChars = 44;

// A check box text must not turn the "&" of "FTP user&pass" into a shortcut.
QString literal(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Hands the two line edits back through the reference parameters; the group owns them. It starts
// disabled to match its unchecked check box, and wireRules enables it when the box is checked.
QWidget* credentialGroup(const MessageTable& messages, int userId, int passId, QLineEdit*& user, QLineEdit*& password,
                         QWidget* parent) {
  auto* group = new QWidget(parent);
  auto* form = new QFormLayout(group);
  form->setContentsMargins(20, 0, 0, 0);
  user = new QLineEdit(group);
  password = new QLineEdit(group);
  password->setEchoMode(QLineEdit::Password);
  form->addRow(messageText(messages, userId), user);
  form->addRow(messageText(messages, passId), password);
  group->setEnabled(false);
  return group;
}

}  // namespace

// Messages, profiles and services are kept by reference and must outlive the dialog. buildRows has
// to run before wireRules, which connects the widgets it creates.
UrlDialog::UrlDialog(const MessageTable& messages, const ProfileNameTable& profiles, const UrlDialogServices& services,
                     int windowNumber, QWidget* parent)
    : QDialog(parent), m_profiles(profiles), m_services(services), m_messages(messages) {
  setWindowTitle(messageText(messages, msg::addEditUrl));
  setObjectName(QStringLiteral("UrlDialog%1").arg(windowNumber));
  setModal(false);
  setSizeGripEnabled(true);
  buildRows(messages);
  wireRules();
  resize(std::max(560, sizeHint().width()), sizeHint().height());
}

void UrlDialog::buildRows(const MessageTable& messages) {
  auto* grid = new QGridLayout;
  int row = 0;

  m_url = new QLineEdit(this);
  // Room for a URL whatever the length of the button's text beside it (a translated
  // "Paste from clipboard" is long): the dialog grows instead.
  m_url->setMinimumWidth(m_url->fontMetrics().averageCharWidth() * kUrlFieldChars);
  auto* paste = new QPushButton(withShortcut(messageText(messages, msg::pasteClipboard), QLatin1Char('p')), this);
  // Buttons in a QDialog are auto-default, so Enter could press a focused one. It is turned off
  // here and on the other side buttons to leave Enter to Download.
  paste->setAutoDefault(false);
  connect(paste, &QPushButton::clicked, this, &UrlDialog::pasteUrl);
  auto* urlLabel = new QLabel(messageText(messages, msg::url), this);
  urlLabel->setBuddy(m_url);
  grid->addWidget(urlLabel, row, 0);
  grid->addWidget(m_url, row, 1);
  grid->addWidget(paste, row++, 2);

  m_useInputFile = new QCheckBox(literal(messageText(messages, msg::readUrlsFile)), this);
  m_inputFile = new PathField(PathField::Kind::file, messageText(messages, msg::selectFile), this);
  m_inputFile->setEnabled(false);
  grid->addWidget(m_useInputFile, row, 0);
  grid->addWidget(m_inputFile, row++, 1, 1, 2);

  m_saveDir = new PathField(PathField::Kind::directory, messageText(messages, msg::selectFolder), this);
  grid->addWidget(new QLabel(messageText(messages, msg::savedir), this), row, 0);
  grid->addWidget(m_saveDir, row++, 1, 1, 2);

  auto* credentials = new QHBoxLayout;
  auto* ftpHalf = new QVBoxLayout;
  m_ftpAuth = new QCheckBox(literal(messageText(messages, msg::ftpUserPass)), this);
  m_ftpGroup = credentialGroup(messages, 11, 12, m_ftpUser, m_ftpPassword, this);
  ftpHalf->addWidget(m_ftpAuth);
  ftpHalf->addWidget(m_ftpGroup);
  auto* httpHalfWidget = new QWidget(this);
  httpHalfWidget->setToolTip(messageText(messages, msg::specifyUsernameUserPassword));
  auto* httpHalf = new QVBoxLayout(httpHalfWidget);
  httpHalf->setContentsMargins(0, 0, 0, 0);
  m_httpAuth = new QCheckBox(literal(messageText(messages, msg::httpUserPass)), httpHalfWidget);
  m_httpGroup = credentialGroup(messages, 15, 16, m_httpUser, m_httpPassword, httpHalfWidget);
  httpHalf->addWidget(m_httpAuth);
  httpHalf->addWidget(m_httpGroup);
  credentials->addLayout(ftpHalf, 1);
  credentials->addWidget(httpHalfWidget, 1);

  m_priorityRow = new QWidget(this);
  auto* priorityLayout = new QHBoxLayout(m_priorityRow);
  priorityLayout->setContentsMargins(0, 0, 0, 0);
  m_priority = new QSlider(Qt::Horizontal, m_priorityRow);
  m_priority->setRange(-128, 128);
  priorityLayout->addWidget(new QLabel(messageText(messages, msg::downloadPriority), m_priorityRow));
  priorityLayout->addWidget(m_priority, 1);
  // The row stays hidden, but the slider still carries the fill's priority through to the request.
  m_priorityRow->setVisible(false);

  auto* profileRow = new QHBoxLayout;
  m_profile = new QComboBox(this);
  for (const std::string& name : m_profiles.names()) m_profile->addItem(toQString(name));
  auto* edit = new QPushButton(withShortcut(messageText(messages, msg::editProfileButton), QLatin1Char('e')), this);
  edit->setAutoDefault(false);
  connect(edit, &QPushButton::clicked, this, [this] {
    const std::string name = toStdString(m_profile->currentText());
    // The name is empty when the chooser has no profile, and then there is nothing to edit.
    if (!name.empty() && m_services.openProfileEditor) m_services.openProfileEditor(name);
  });
  auto* profileLabel = new QLabel(messageText(messages, msg::selectDownloadProfile), this);
  profileLabel->setBuddy(m_profile);
  profileRow->addWidget(profileLabel);
  profileRow->addWidget(m_profile, 1);
  profileRow->addWidget(edit);

  auto* limitRow = new QHBoxLayout;
  m_rateLimit = new QSpinBox(this);
  m_rateLimit->setObjectName(QStringLiteral("rateLimit"));
  m_rateLimit->setRange(0, kMaxSpeedLimit);
  m_rateLimit->setSuffix(messageText(messages, msg::kibPerSecond));
  // A spin box shows this text in place of its minimum, so 0 reads as the profile's own limit.
  m_rateLimit->setSpecialValueText(messageText(messages, msg::profileSpeedLimit));
  auto* limitLabel = new QLabel(messageText(messages, msg::speedLimitLabel), this);
  limitLabel->setBuddy(m_rateLimit);
  limitRow->addWidget(limitLabel);
  limitRow->addWidget(m_rateLimit);
  limitRow->addStretch(1);

  auto* checksumRow = new QHBoxLayout;
  m_checksum = new QLineEdit(this);
  m_checksum->setObjectName(QStringLiteral("checksum"));
  m_checksum->setToolTip(messageText(messages, msg::checksumFieldHelp));
  m_checksum->setPlaceholderText(QStringLiteral("sha256:"));
  m_checksumLookup = new QCheckBox(literal(messageText(messages, msg::lookChecksumFile)), this);
  auto* checksumLabel = new QLabel(messageText(messages, msg::checksumLabel), this);
  checksumLabel->setBuddy(m_checksum);
  checksumRow->addWidget(checksumLabel);
  checksumRow->addWidget(m_checksum, 1);
  checksumRow->addWidget(m_checksumLookup);

  auto* bar = new QFrame(this);
  bar->setFrameShape(QFrame::HLine);
  bar->setFrameShadow(QFrame::Sunken);

  auto* buttons = new QHBoxLayout;
  auto* download = new QPushButton(withShortcut(messageText(messages, msg::downloadButton), QLatin1Char('d')), this);
  auto* addToList = new QPushButton(withShortcut(messageText(messages, msg::addList), QLatin1Char('p')), this);
  auto* cancel = new QPushButton(withShortcut(messageText(messages, msg::cancelUrlDialog), QLatin1Char('c')), this);
  download->setDefault(true);
  addToList->setAutoDefault(false);
  cancel->setAutoDefault(false);
  connect(download, &QPushButton::clicked, this, [this] { submit(true); });
  connect(addToList, &QPushButton::clicked, this, [this] { submit(false); });
  connect(cancel, &QPushButton::clicked, this, &UrlDialog::closeUrlDialog);
  buttons->addWidget(download);
  buttons->addStretch(1);
  buttons->addWidget(addToList);
  buttons->addStretch(1);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(credentials);
  layout->addWidget(m_priorityRow);
  layout->addLayout(profileRow);
  layout->addLayout(limitRow);
  layout->addLayout(checksumRow);
  layout->addWidget(bar);
  layout->addLayout(buttons);
  m_waitingNote = new QLabel(this);
  m_waitingNote->setObjectName(QStringLiteral("waitingNote"));
  m_waitingNote->setVisible(false);
  layout->addWidget(m_waitingNote);
}

// A count of 0 hides the note and leaves its old text, which is replaced before the note is shown
// again.
void UrlDialog::showWaiting(std::size_t count) {
  m_waitingNote->setVisible(count > 0);
  if (count > 0)
    m_waitingNote->setText(QString::number(count) + toQString(m_messages.countedText(msg::oneMoreWaiting, count)));
}

void UrlDialog::wireRules() {
  connect(m_useInputFile, &QCheckBox::toggled, this, [this](bool on) {
    m_inputFile->setEnabled(on);
    m_url->setEnabled(!on);
  });
  connect(m_ftpAuth, &QCheckBox::toggled, this, [this](bool on) {
    m_ftpGroup->setEnabled(on);
    // Unchecking HTTP fires its own toggled signal, which disables the HTTP group as well.
    // Checking HTTP leaves FTP as it is, so the order in which fill sets the two boxes matters.
    if (on) m_httpAuth->setChecked(false);
  });
  connect(m_httpAuth, &QCheckBox::toggled, m_httpGroup, &QWidget::setEnabled);
}

// Runs once from fill and then on each change in the chooser. An index of -1 means no profile is
// chosen; a profile without a stored directory leaves the field as it was.
void UrlDialog::profileChosen(int index) {
  if (index < 0) return;
  const std::string name = toStdString(m_profile->itemText(index));
  const auto saveDir = m_services.readSaveDir ? m_services.readSaveDir(name) : readProfileSaveDir(name);
  if (saveDir) m_saveDir->setText(toQString(*saveDir));
}

// Meant to run once, before the dialog is shown, since it connects the chooser's change signal at
// its end. Setting the check boxes goes through the rules in wireRules, which enable the matching
// fields.
void UrlDialog::fill(const DialogFill& fill) {
  if (!fill.url.empty()) m_url->setText(toQString(fill.url));
  if (fill.useInputFile == 1) {
    m_useInputFile->setChecked(true);
    if (!fill.inputFile.empty()) m_inputFile->setText(toQString(fill.inputFile));
  }
  if (fill.ftpAuth == 1) {
    m_ftpAuth->setChecked(true);
    m_ftpUser->setText(toQString(fill.ftpUser));
    m_ftpPassword->setText(toQString(fill.ftpPassword));
  }
  // HTTP must come after FTP: checking FTP unchecks HTTP, so in the other order a fill with both
  // would lose its HTTP login.
  if (fill.httpAuth == 1) {
    m_httpAuth->setChecked(true);
    m_httpUser->setText(toQString(fill.httpUser));
    m_httpPassword->setText(toQString(fill.httpPassword));
  }
  m_priority->setValue(fill.priority);
  // The fill counts bytes a second and the field KiB: 204800 becomes 200, and request multiplies
  // it back to 204800. The clamp keeps the value within the field's range.
  m_rateLimit->setValue(std::clamp(fill.rateLimit / 1024, 0, kMaxSpeedLimit));
  m_checksum->setText(toQString(fill.checksum));
  m_checksumLookup->setChecked(fill.checksumLookup != 0);
  // These values have no widget; they are kept so that request can return them unchanged with what
  // the user entered.
  m_editMode = fill.editMode;
  m_editedRow = fill.editedRow;
  m_referer = fill.referer;
  m_cookieFile = fill.cookieFile;
  m_fileName = fill.fileName;
  m_closedNotice = fill.closed;

  int chosen = 0;
  if (!fill.profileName.empty()) {
    const int found = m_profiles.indexOf(fill.profileName);
    // An unknown profile name falls back to the first entry, index 0.
    if (found >= 0 && found < m_profile->count()) chosen = found;
  }
  m_profile->setCurrentIndex(chosen);
  // Called directly because setCurrentIndex emits nothing when the index stays the same, as it
  // does for the first profile.
  profileChosen(chosen);
  // From now on a change of the profile brings its save directory.
  connect(m_profile, &QComboBox::currentIndexChanged, this, &UrlDialog::profileChosen);
  // Must come after profileChosen, so that a directory given by the fill wins over the one the
  // profile stores.
  if (!fill.saveDir.empty()) m_saveDir->setText(toQString(fill.saveDir));
}

// No value means the clipboard holds no text, which is distinct from an empty text.
std::optional<std::string> systemClipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  if (data == nullptr || !data->hasText()) return std::nullopt;
  return toStdString(data->text());
}

// When there is nothing usable to paste, the URL already in the field stays.
void UrlDialog::pasteUrl() {
  const std::optional<std::string> clipboard =
    m_services.clipboardText ? m_services.clipboardText() : systemClipboardText();
  if (!clipboard) return;
  // Read as the clipboard monitor reads it: the clip's first text, zero bytes left out.
  const std::optional<std::string> text = firstClipText(clipFromText(*clipboard));
  if (!text || text->empty()) return;
  m_url->setText(toQString(*text));
  m_url->setFocus();
}

DownloadRequest UrlDialog::request(bool startNow) const {
  DownloadRequest request;
  request.fromDialog = 1;
  request.startNow = startNow ? 1 : 0;
  // This is -1, with an empty name, when the chooser has no entries.
  request.profileIndex = m_profile->currentIndex();
  request.profileName = toStdString(m_profile->currentText());
  request.url = toStdString(m_url->text());
  request.useInputFile = m_useInputFile->isChecked() ? 1 : 0;
  request.inputFile = toStdString(m_inputFile->text());
  request.ftpAuth = m_ftpAuth->isChecked() ? 1 : 0;
  request.ftpUser = toStdString(m_ftpUser->text());
  request.ftpPassword = toStdString(m_ftpPassword->text());
  request.httpAuth = m_httpAuth->isChecked() ? 1 : 0;
  request.httpUser = toStdString(m_httpUser->text());
  request.httpPassword = toStdString(m_httpPassword->text());
  request.priority = m_priority->value();
  request.saveDir = toStdString(m_saveDir->text());
  request.rateLimit = m_rateLimit->value() * 1024;
  // Blanks around a pasted checksum are dropped; the other texts go out as typed.
  request.checksum = toStdString(m_checksum->text().trimmed());
  request.checksumLookup = m_checksumLookup->isChecked() ? 1 : 0;
  request.editMode = m_editMode;
  request.editedRow = m_editedRow;
  request.referer = m_referer;
  request.cookieFile = m_cookieFile;
  request.fileName = m_fileName;
  return request;
}

// A refused download leaves the dialog open with its values, so the user can correct them and try
// again.
void UrlDialog::submit(bool startNow) {
  if (!m_services.addDownload) return;
  if (m_services.addDownload(request(startNow)) != AddResult::added) return;
  // Clearing the name keeps closeUrlDialog from removing the file that the download now needs.
  m_cookieFile.clear();  // the download owns it now
  // The outcome has to be told before closeUrlDialog, whose own notice of cancelled then finds
  // nothing left to call.
  tellClosed(startNow ? DialogOutcome::started : DialogOutcome::listed);
  closeUrlDialog();
}

void UrlDialog::closeUrlDialog() {
  // Hiding and disposing of the window can lead back here through closeEvent, and the flag makes
  // any second call do nothing.
  if (m_closed) return;
  m_closed = true;
  removeCookieFile(m_cookieFile);
  tellClosed(DialogOutcome::cancelled);
  // Listeners run while the dialog is still alive; closeToolWindow leaves the disposal to the
  // event loop.
  emit closed(this);
  closeToolWindow(this);
}

void UrlDialog::tellClosed(DialogOutcome outcome) {
  if (!m_closedNotice) return;
  // The notice is moved out before the call, so a callback that leads back here finds none. The
  // explicit nullptr is needed because a moved-from std::function has an unspecified state.
  const auto notice = std::move(m_closedNotice);
  m_closedNotice = nullptr;
  notice(outcome);
}

void UrlDialog::closeEvent(QCloseEvent* event) {
  event->accept();
  closeUrlDialog();
}

// QDialog calls this for Escape, and its own version would only hide the dialog without cleaning
// up or emitting closed.
void UrlDialog::reject() { closeUrlDialog(); }

UrlDialogs::UrlDialogs(const MessageTable& messages, const ProfileNameTable& profiles, ErrorReporter& errors,
                       UrlDialogServices services, QWidget* parent)
    : m_messages(messages), m_profiles(profiles), m_errors(errors), m_services(std::move(services)), m_parent(parent) {
  // What is no download URL stays in the dialog, with the reason.
  m_services.addDownload = [this, add = std::move(m_services.addDownload)](const DownloadRequest& request) {
    if (request.useInputFile != 1 && !request.url.empty() && !worker::isDownloadUrl(request.url)) {
      m_errors.showErrorWindow(m_messages.text(msg::notHttpHttpsFtp) + request.url);
      return AddResult::refused;
    }
    return add ? add(request) : AddResult::refused;
  };
}

UrlDialogs::~UrlDialogs() {
  // The dialogs refer to m_services, so they are deleted here, before the members go. A QPointer
  // to a dialog already gone is null, and deleting null does nothing.
  for (const auto& dialog : m_dialogs) delete dialog.data();
}

// Fills without oneAtATime open right away, beside whatever is open. The others share one turn:
// the first opens and the rest wait in order of arrival.
void UrlDialogs::openUrlDialog(const DialogFill& fill) {
  if (fill.oneAtATime && m_turn) {
    if (m_waiting.size() < kMaxWaiting) {
      m_waiting.push_back(fill);
    } else {
      removeCookieFile(fill.cookieFile);  // no dialog will ever hand it on
      if (fill.closed) fill.closed(DialogOutcome::cancelled);
    }
    m_turn->showWaiting(m_waiting.size());
    return;
  }
  UrlDialog* dialog = open(fill);
  if (dialog == nullptr || !fill.oneAtATime) return;
  m_turn = dialog;
  // Shows what is still queued: if a dialog closes with 3 waiting, the next one opens with 2 in
  // its note.
  dialog->showWaiting(m_waiting.size());
  QObject::connect(dialog, &UrlDialog::closed, dialog, [this] {
    // The closing dialog still exists at this point, so the turn must be cleared by hand or
    // openNextWaiting would return at once.
    m_turn = nullptr;
    openNextWaiting();
  });
}

void UrlDialogs::openNextWaiting() {
  if (m_turn || m_waiting.empty()) return;
  // The fill is moved out and its entry popped before opening, because openUrlDialog takes it by
  // reference and may change the queue.
  DialogFill next = std::move(m_waiting.front());
  m_waiting.pop_front();
  openUrlDialog(next);
}

UrlDialog* UrlDialogs::open(const DialogFill& fill) {
  // Runs before the check below and before the dialog fills its chooser, so both see the refreshed
  // profile names.
  if (m_services.loadStoredSettings) m_services.loadStoredSettings();
  if (m_profiles.empty()) {
    m_errors.showErrorWindow(m_messages.text(msg::couldntFindAnyDownload));
    removeCookieFile(fill.cookieFile);
    if (fill.closed) fill.closed(DialogOutcome::cancelled);
    return nullptr;
  }
  auto* dialog = new UrlDialog(m_messages, m_profiles, m_services, m_openCount, m_parent);
  ++m_openCount;
  // Drops the pointers of dialogs the event loop has disposed of since the last opening.
  m_dialogs.removeAll(nullptr);
  m_dialogs.append(dialog);
  // Connected before the handler for the turn in openUrlDialog. Slots run in connection order, so
  // the count is already lowered when the next waiting fill opens.
  QObject::connect(dialog, &UrlDialog::closed, [this] { --m_openCount; });
  dialog->fill(fill);
  if (m_parent && m_parent->isMinimized()) m_parent->showNormal();
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  dialog->urlField()->setFocus();
  return dialog;
}

QList<UrlDialog*> UrlDialogs::openDialogs() const {
  QList<UrlDialog*> open;
  for (const auto& dialog : m_dialogs) {
    // A closed dialog stays in the list, hidden, until the event loop disposes of it, so
    // visibility tells the open ones apart.
    if (dialog && dialog->isVisible()) open.append(dialog.data());
  }
  return open;
}

}  // namespace pullvex
