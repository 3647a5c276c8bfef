// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/prefs_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/message_ids.h"
#include "core/message_table.h"
#include "ui/pen_chooser.h"
#include "ui/profile_list_group.h"
#include "ui/save_use_cancel_row.h"
#include "ui/schedule_group.h"
#include "ui/seconds_slider.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {
namespace {

// Qt reads a single '&' in a check box label as the mark of a shortcut letter and hides it.
// Doubling it shows the character itself: "Save & quit" becomes "Save && quit" and is displayed as
// written. The text comes in by value, so the replacement works on a copy.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The help bubble of a row: on the row and on every gadget in it.
void setHelp(QWidget* row, const QString& help) {
  // findChildren searches all levels below the row, so nested gadgets get the help too. Only
  // widgets that already sit in the row are reached: call this after rowOf, not before.
  row->setToolTip(help);
  for (QWidget* child : row->findChildren<QWidget*>()) child->setToolTip(help);
}

// Puts the widgets side by side without margins and makes the row their parent, which is why
// callers may create gadgets without one. stretchAt is the position of the widget that takes the
// spare width: for {check box, line edit} and 1 the line edit grows. With -1 no widget is
// favoured. The caller still has to add the row to its own layout.
QWidget* rowOf(QWidget* parent, std::initializer_list<QWidget*> widgets, int stretchAt = -1) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  int index = 0;
  for (QWidget* widget : widgets) {
    widget->setParent(row);
    layout->addWidget(widget, index == stretchAt ? 1 : 0);
    ++index;
  }
  return row;
}

// Ties a field's enabled state to a check box. The state is set once by hand because toggled fires
// only on a change, so an unchecked box would otherwise leave its field enabled until the first
// click.
void checkEnables(QCheckBox* check, QWidget* field) {
  field->setEnabled(check->isChecked());
  QObject::connect(check, &QCheckBox::toggled, field, &QWidget::setEnabled);
}

}  // namespace

// Builds the gadgets but neither fills them nor listens for changes that go to the settings. The
// owner calls setFromSettings and then connectGadgetsOnce before showing the window, as
// openPrefsWindow does.
PrefsWindow::PrefsWindow(const MessageTable& messages, ProgramSettings& settings, const ProfileNameTable& profiles,
                         ErrorReporter& errors, const PrefsServices& services, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_settings(settings), m_profiles(profiles), m_errors(errors),
      m_services(services) {
  setWindowTitle(text(msg::pullvexPreferences));
  setObjectName(QStringLiteral("PrefsWindow"));
  setModal(false);

  auto* heading = new QLabel(text(msg::pullvexPreferences), this);
  heading->setAlignment(Qt::AlignCenter);
  heading->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setMargin(4);

  auto* register_ = new QTabWidget(this);
  register_->addTab(buildGeneralPage(), text(msg::general));
  auto* downloadPage = new QWidget(register_);
  auto* downloadLayout = new QVBoxLayout(downloadPage);
  m_profileGroup = new ProfileListGroup(messages, errors, downloadPage);
  // The service is looked up at the moment of the click, and an empty one makes the request do
  // nothing.
  m_profileGroup->openProfileEditor = [this](const std::string& name) {
    if (m_services.openProfileEditor) m_services.openProfileEditor(name);
  };
  downloadLayout->addWidget(m_profileGroup);
  register_->addTab(downloadPage, text(msg::downloadPrefsPage));

  // The row's flag reaches storeSettings unchanged. Cancel takes the same way out as the close
  // button and the Escape key, closePrefsWindow.
  const SaveUseCancelRow row = makeSaveUseCancelRow(
    this, text(msg::savePrefs), text(msg::usePrefs), text(msg::cancelPrefs),
    [this](bool permanent) { storeSettings(permanent); }, [this] { closePrefsWindow(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  // The tabs have the only stretch factor, so extra window height goes to them and not to the
  // heading or the buttons.
  layout->addWidget(register_, 1);
  layout->addWidget(row.bar);
  layout->addLayout(row.buttons);
  resize(640, 440);
}

QString PrefsWindow::text(int id) const { return messageText(m_messages, id); }

QWidget* PrefsWindow::buildGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QHBoxLayout(page);
  m_pageList = new QListWidget(page);
  // The order of these titles must match the order in which the pages are added below, since
  // showPrefsPage uses the list row directly as the page index. A new page needs its title at the
  // same position.
  for (const int id : {35, 36, 37, 392, msg::desktopSchedule}) m_pageList->addItem(text(id));
  m_pageList->setMaximumWidth(180);
  m_pages = new QStackedWidget(page);
  m_pages->addWidget(buildClipboardGroup());
  m_pages->addWidget(buildListGroup());
  m_pages->addWidget(buildProgramGroup());
  m_pages->addWidget(buildSpeedometerGroup());
  m_schedule = new ScheduleGroup(m_messages, this);
  m_pages->addWidget(m_schedule);
  // Connected once all pages are in the stack, so that selecting row 0 on the next line already
  // finds its page.
  connect(m_pageList, &QListWidget::currentRowChanged, this, &PrefsWindow::showPrefsPage);
  m_pageList->setCurrentRow(0);
  layout->addWidget(m_pageList, 1);
  layout->addWidget(m_pages, 2);
  return page;
}

QWidget* PrefsWindow::buildClipboardGroup() {
  auto* group = new QGroupBox(text(msg::clipboard), this);
  auto* layout = new QVBoxLayout(group);
  m_clipboardSupport = new QCheckBox(literal(text(msg::clipboardSupport)));
  m_clipboardPattern = new QLineEdit;
  auto* useDefault = new QPushButton(withShortcut(text(msg::defaultPatternButton), QLatin1Char('d')));
  // Push buttons in a QDialog are auto-default: without this, Enter in a line edit could press the
  // button and overwrite the user's pattern.
  useDefault->setAutoDefault(false);
  // setText emits textChanged, so once the gadgets are connected the default pattern is sent on
  // just like typed text.
  connect(useDefault, &QPushButton::clicked, this,
          [this] { m_clipboardPattern->setText(toQString(kDefaultClipboardPattern)); });
  // The pattern is long: it gets a row of its own, the window's width.
  QWidget* row = rowOf(group, {m_clipboardSupport, useDefault}, 0);
  // The pattern field lies outside the row, so it is tied to the check box here by itself and
  // needs its own setHelp call below.
  checkEnables(m_clipboardSupport, m_clipboardPattern);
  setHelp(row, text(msg::monitorsClipboardUrls));
  setHelp(m_clipboardPattern, text(msg::monitorsClipboardUrls));
  layout->addWidget(row);
  layout->addWidget(m_clipboardPattern);
  // Takes up the height left over, which keeps the gadgets together at the top of the page.
  layout->addStretch(1);
  return group;
}

QWidget* PrefsWindow::buildListGroup() {
  auto* group = new QGroupBox(text(msg::list), this);
  auto* layout = new QVBoxLayout(group);
  m_removeSuccessful = new QCheckBox(literal(text(msg::removeSuccesfulDownloads)), group);
  m_removeSuccessful->setToolTip(text(msg::automaticallyRemovesSuccesfulDownloads));
  layout->addWidget(m_removeSuccessful);

  m_runAfterSuccess = new QCheckBox(literal(text(msg::executeAfterSuccess)));
  m_successCommand = new QLineEdit;
  // Stretch position 1 is the command field: it gets the width that the check box leaves.
  QWidget* success = rowOf(group, {m_runAfterSuccess, m_successCommand}, 1);
  checkEnables(m_runAfterSuccess, m_successCommand);
  // The variables the commands get are the program's own: told beside each help.
  setHelp(success,
          text(msg::commandExecuteAfterSuccessful) + QStringLiteral("\n\n") + text(msg::commandFindsItsEnvironment));
  layout->addWidget(success);

  m_runAfterFailure = new QCheckBox(literal(text(msg::executeAfterFailure)));
  m_failureCommand = new QLineEdit;
  QWidget* failure = rowOf(group, {m_runAfterFailure, m_failureCommand}, 1);
  checkEnables(m_runAfterFailure, m_failureCommand);
  setHelp(failure,
          text(msg::commandExecuteAfterFailed) + QStringLiteral("\n\n") + text(msg::commandFindsItsEnvironment));
  layout->addWidget(failure);

  m_updateFrequency = new SecondsSlider(0, kMaxUpdateFrequency, text(msg::realTime));
  QWidget* frequency = rowOf(group, {new QLabel(text(msg::updateFrequency)), m_updateFrequency}, 1);
  setHelp(frequency, text(msg::updateFrequencyListUse));
  layout->addWidget(frequency);
  layout->addStretch(1);
  return group;
}

QWidget* PrefsWindow::buildProgramGroup() {
  auto* group = new QGroupBox(text(msg::program), this);
  auto* layout = new QVBoxLayout(group);
  m_checkForUpdates = new QCheckBox(literal(text(msg::checkPullvexUpdate)), group);
  m_checkForUpdates->setToolTip(text(msg::automagicalCheckNewerVersion));
  m_cutLongStrings = new QCheckBox(literal(text(msg::cutLongStrings)), group);
  m_cutLongStrings->setToolTip(text(msg::cutFileNamesUrls));
  m_askBeforeQuit = new QCheckBox(literal(text(msg::askBeforeQuittingWhile)), group);
  m_askBeforeQuit->setObjectName(QStringLiteral("askBeforeQuit"));
  m_askBeforeQuit->setToolTip(text(msg::quitAsksWhetherStop));
  layout->addWidget(m_checkForUpdates);
  layout->addWidget(m_cutLongStrings);
  layout->addWidget(m_askBeforeQuit);
  m_askBeforeDelete = new QCheckBox(literal(text(msg::askBeforeDeleting)), group);
  m_askBeforeDelete->setObjectName(QStringLiteral("askBeforeDelete"));
  m_askBeforeDelete->setToolTip(text(msg::deleteDownloadNotFinished));
  layout->addWidget(m_askBeforeDelete);

  auto* hide = new QGroupBox(text(msg::hideFields), group);
  auto* hideLayout = new QGridLayout(hide);
  // Each pair is the label's message id and the help's. The position counts as well:
  // setFromSettings and connectGadgets take 0 as the file name, 1 as the gauge, 2 as the
  // speed-o-meter and 3 as the info, so reordering the pairs would put labels on the wrong
  // settings.
  const int labels[4][2] = {{422, 423}, {424, 425}, {426, 427}, {428, 429}};
  for (int i = 0; i < 4; ++i) {
    m_hide[i] = new QCheckBox(literal(text(labels[i][0])), hide);
    m_hide[i]->setToolTip(text(labels[i][1]));
    // Fills a grid of two columns row by row: i = 2 lands in row 1, column 0, and i = 3 in row 1,
    // column 1.
    hideLayout->addWidget(m_hide[i], i / 2, i % 2);
  }
  layout->addWidget(hide);

  auto* toolbar = new QGroupBox(text(msg::toolbarPreferences), group);
  auto* toolbarLayout = new QVBoxLayout(toolbar);
  m_toolbarAppearance = new QComboBox;
  // The item's index is the stored value, so the order has to stay that of toolbarAppearance: 0
  // images and text, 1 images, 2 text.
  for (const int id : {54, 55, 56}) m_toolbarAppearance->addItem(text(id));
  QWidget* appearance = rowOf(toolbar, {new QLabel(text(msg::toolbarAppearance)), m_toolbarAppearance}, 1);
  setHelp(appearance, text(msg::toolbarAppearanceImagesText));
  toolbarLayout->addWidget(appearance);
  m_toolbarBorderless = new QCheckBox(literal(text(msg::borderless)), toolbar);
  m_toolbarBorderless->setToolTip(text(msg::borderlessHelp));
  m_toolbarRaised = new QCheckBox(literal(text(msg::raised)), toolbar);
  m_toolbarRaised->setToolTip(text(msg::raisedHelp));
  toolbarLayout->addWidget(rowOf(toolbar, {m_toolbarBorderless, m_toolbarRaised}));
  layout->addWidget(toolbar);

  // How the queue runs once the user starts it.
  m_simultaneous = new QSpinBox;
  m_simultaneous->setObjectName(QStringLiteral("simultaneousDownloads"));
  // The minimum of 1 lifts the spin box from its initial 0. That change is not sent to the
  // settings, because valueChanged is connected only in connectGadgets.
  m_simultaneous->setRange(1, kMaxSimultaneousDownloads);
  QWidget* simultaneous = rowOf(group, {new QLabel(text(msg::simultaneousDownloads)), m_simultaneous}, 0);
  setHelp(simultaneous, text(msg::numberDownloadsDoneSame));
  layout->addWidget(simultaneous);
  m_queueRetries = new QCheckBox(literal(text(msg::retryDownloadsFailedNetwork)), group);
  m_queueRetryCount = new QSpinBox;
  m_queueRetryCount->setRange(1, kMaxQueueRetries);
  m_queueRetryCount->setToolTip(text(msg::howManyTimesOne));
  QWidget* retries = rowOf(group, {m_queueRetries, new QLabel(text(msg::queueRetries)), m_queueRetryCount}, 0);
  setHelp(retries, text(msg::downloadFailedNetworkReason));
  layout->addWidget(retries);
  m_startQueueAtStartup = new QCheckBox(literal(text(msg::startQueueWhenPullvex)), group);
  m_startQueueAtStartup->setToolTip(text(msg::startsQueueOnceList));
  layout->addWidget(m_startQueueAtStartup);
  m_speedLimitOn = new QCheckBox(literal(text(msg::limitAllDownloadsTogether)), group);
  m_speedLimitOn->setObjectName(QStringLiteral("speedLimitOn"));
  m_speedLimit = new QSpinBox;
  m_speedLimit->setObjectName(QStringLiteral("speedLimit"));
  // Nothing ties this field to its check box, so the limit can be edited while the switch is off.
  // Box and number are two separate settings.
  m_speedLimit->setRange(1, kMaxSpeedLimit);
  m_speedLimit->setSuffix(text(msg::kibPerSecond));
  QWidget* speedLimit = rowOf(group, {m_speedLimitOn, m_speedLimit}, 0);
  setHelp(speedLimit, text(msg::speedLimitSwitchHelp));
  layout->addWidget(speedLimit);
  m_closeToTray = new QCheckBox(literal(text(msg::closeTray)), group);
  m_closeToTray->setObjectName(QStringLiteral("closeToTray"));
  m_closeToTray->setToolTip(text(msg::closingMainWindowKeeps));
  layout->addWidget(m_closeToTray);
  m_desktopNotifications = new QCheckBox(literal(text(msg::desktopNotifications)), group);
  m_desktopNotifications->setObjectName(QStringLiteral("desktopNotifications"));
  m_desktopNotifications->setToolTip(text(msg::showDesktopNotificationWhen));
  layout->addWidget(m_desktopNotifications);
  layout->addStretch(1);
  return group;
}

QWidget* PrefsWindow::buildSpeedometerGroup() {
  auto* group = new QGroupBox(text(msg::speedOMeter), this);
  auto* form = new QFormLayout(group);
  m_curvePen = new PenChooser(text(msg::selectSpeedOMeter), group);
  m_backgroundPen = new PenChooser(text(msg::selectSpeedOMeterBackground), group);
  form->addRow(text(msg::speedOMeterPen), m_curvePen);
  form->addRow(text(msg::speedOMeterBackground), m_backgroundPen);
  return group;
}

// Copies the settings into the gadgets. It belongs before connectGadgetsOnce: with the connections
// in place, filling the gadgets would send values back as if the user had changed them. The links
// made by checkEnables exist already, so the command and pattern fields are enabled or disabled
// along the way. Flags are integers, and any value other than 0 shows as checked.
void PrefsWindow::setFromSettings() {
  const ProgramSettings& s = m_settings;
  m_clipboardSupport->setChecked(s.clipboardSupport != 0);
  m_clipboardPattern->setText(toQString(s.clipboardPattern));
  // setText leaves the cursor at the end, which would scroll a long pattern so that its beginning
  // is hidden.
  m_clipboardPattern->setCursorPosition(0);  // its start in view
  m_removeSuccessful->setChecked(s.removeSuccessful != 0);
  m_runAfterSuccess->setChecked(s.runAfterSuccess != 0);
  m_successCommand->setText(toQString(s.successCommand));
  m_runAfterFailure->setChecked(s.runAfterFailure != 0);
  m_failureCommand->setText(toQString(s.failureCommand));
  m_updateFrequency->setValue(s.updateFrequency);
  m_checkForUpdates->setChecked(s.checkForUpdates != 0);
  m_cutLongStrings->setChecked(s.cutLongStrings != 0);
  m_hide[0]->setChecked(s.hideFileName != 0);
  m_hide[1]->setChecked(s.hideGauge != 0);
  m_hide[2]->setChecked(s.hideSpeedometer != 0);
  m_hide[3]->setChecked(s.hideInfo != 0);
  // Keeps an out-of-range number from clearing the selection: 7 selects item 2, and -1 selects
  // item 0. Only the display is corrected; the setting keeps its number until the user picks an
  // item.
  m_toolbarAppearance->setCurrentIndex(std::clamp(s.toolbarAppearance, 0, 2));
  m_toolbarBorderless->setChecked(s.toolbarBorderless != 0);
  m_toolbarRaised->setChecked(s.toolbarRaised != 0);
  m_simultaneous->setValue(simultaneousLimit(s.simultaneousDownloads));
  m_queueRetries->setChecked(s.queueRetries != 0);
  m_queueRetryCount->setValue(std::clamp(s.queueRetryCount, 1, kMaxQueueRetries));
  // Set by hand because the link between this box and its count is made only in connectGadgets,
  // after the box has been filled.
  m_queueRetryCount->setEnabled(s.queueRetries != 0);
  m_startQueueAtStartup->setChecked(s.startQueueAtStartup != 0);
  m_speedLimitOn->setChecked(s.speedLimitOn != 0);
  // A stored 0 is shown as 1, the lowest limit the field accepts. Whether the limit applies is
  // told by speedLimitOn, not by a zero here.
  m_speedLimit->setValue(std::clamp(s.speedLimit, 1, kMaxSpeedLimit));
  m_closeToTray->setChecked(s.closeToTray != 0);
  m_desktopNotifications->setChecked(s.desktopNotifications != 0);
  m_askBeforeQuit->setChecked(s.askBeforeQuit != 0);
  m_askBeforeDelete->setChecked(s.askBeforeDelete != 0);
  m_curvePen->setPenText(s.speedometerPen);
  m_backgroundPen->setPenText(s.speedometerBackground);
  // From here on the group holds the working list of names; storeSettings reads it back from
  // there.
  m_profileGroup->setNames(m_profiles.names());
  m_schedule->setFromSettings(s);
}

// Passes on a change at once, not only when the user saves. A given service takes the place of the
// direct write: this method then leaves m_settings alone, and only without the service does it
// call settingChanged itself.
void PrefsWindow::sendInteger(SettingCode code, std::int32_t value) {
  if (m_services.integerChanged)
    m_services.integerChanged(code, value);
  else
    settingChanged(m_settings, code, SettingValue{value});
}

// The counterpart of sendInteger for texts. Line edits call it on every textChanged, so each
// keystroke sends the whole text, half-typed commands and patterns included.
void PrefsWindow::sendText(SettingCode code, const QString& value) {
  if (m_services.textChanged)
    m_services.textChanged(code, toStdString(value));
  else
    settingChanged(m_settings, code, SettingValue{toStdString(value)});
}

// A second round of connections would send every change twice, so later calls return at once.
void PrefsWindow::connectGadgetsOnce() {
  if (m_connected) return;
  m_connected = true;
  connectGadgets();
}

// Routes the gadgets' changes to sendInteger or sendText under their setting code. A gadget that
// is filled in setFromSettings but left out here would show its setting without ever changing it.
void PrefsWindow::connectGadgets() {
  // The inner lambda copies the code because it runs long after this helper has returned. Check
  // boxes are sent as 1 or 0.
  const auto check = [this](QCheckBox* box, SettingCode code) {
    connect(box, &QCheckBox::toggled, this, [this, code](bool on) { sendInteger(code, on ? 1 : 0); });
  };
  const auto field = [this](QLineEdit* edit, SettingCode code) {
    connect(edit, &QLineEdit::textChanged, this, [this, code](const QString& value) { sendText(code, value); });
  };
  check(m_clipboardSupport, SettingCode::clipboardSupport);
  field(m_clipboardPattern, SettingCode::clipboardPattern);
  check(m_removeSuccessful, SettingCode::removeSuccessful);
  check(m_runAfterSuccess, SettingCode::runAfterSuccess);
  field(m_successCommand, SettingCode::successCommand);
  check(m_runAfterFailure, SettingCode::runAfterFailure);
  field(m_failureCommand, SettingCode::failureCommand);
  check(m_checkForUpdates, SettingCode::checkForUpdates);
  connect(m_simultaneous, &QSpinBox::valueChanged, this,
          [this](int value) { sendInteger(SettingCode::simultaneousDownloads, value); });
  check(m_queueRetries, SettingCode::queueRetries);
  connect(m_queueRetries, &QCheckBox::toggled, m_queueRetryCount, &QWidget::setEnabled);
  connect(m_queueRetryCount, &QSpinBox::valueChanged, this,
          [this](int value) { sendInteger(SettingCode::queueRetryCount, value); });
  check(m_startQueueAtStartup, SettingCode::startQueueAtStartup);
  check(m_speedLimitOn, SettingCode::speedLimitOn);
  check(m_closeToTray, SettingCode::closeToTray);
  connect(m_speedLimit, &QSpinBox::valueChanged, this,
          [this](int value) { sendInteger(SettingCode::speedLimit, value); });
  check(m_desktopNotifications, SettingCode::desktopNotifications);
  check(m_askBeforeQuit, SettingCode::askBeforeQuit);
  check(m_askBeforeDelete, SettingCode::askBeforeDelete);
  // The schedule group makes its own connections and gets only this callback, so its values take
  // the same path as the other integers.
  m_schedule->connectGadgets([this](SettingCode code, std::int32_t value) { sendInteger(code, value); });
  connect(m_updateFrequency, &SecondsSlider::valueChanged, this,
          [this](int value) { sendInteger(SettingCode::updateFrequency, value); });
  // The pen text passes through QString and back to std::string in sendText; being plain ASCII
  // such as "r00010001,ffffffff,00000000", it arrives unchanged.
  connect(m_curvePen, &PenChooser::penChanged, this,
          [this](const std::string& pen) { sendText(SettingCode::speedometerPen, toQString(pen)); });
  connect(m_backgroundPen, &PenChooser::penChanged, this,
          [this](const std::string& pen) { sendText(SettingCode::speedometerBackground, toQString(pen)); });
  connect(m_toolbarAppearance, &QComboBox::currentIndexChanged, this,
          [this](int value) { sendInteger(SettingCode::toolbarAppearance, value); });
  check(m_cutLongStrings, SettingCode::cutLongStrings);
  check(m_toolbarBorderless, SettingCode::toolbarBorderless);
  check(m_toolbarRaised, SettingCode::toolbarRaised);
  check(m_hide[0], SettingCode::hideFileName);
  check(m_hide[1], SettingCode::hideGauge);
  check(m_hide[2], SettingCode::hideSpeedometer);
  check(m_hide[3], SettingCode::hideInfo);
}

// The list reports row -1 when no item is current; the page shown then stays.
void PrefsWindow::showPrefsPage(int index) {
  if (index < 0 || index >= m_pages->count()) return;
  m_pages->setCurrentIndex(index);
}

// Storing has to come before closing, because closePrefsWindow loads the stored settings again and
// would otherwise drop the changes just made. The profile names travel along as an argument, since
// they live in the group. m_services is still read after the close, so the window object must
// outlast that call.
void PrefsWindow::storeSettings(bool save) {
  if (m_closed) return;
  if (m_services.storeSettings) m_services.storeSettings(save, m_profileGroup->names());
  closePrefsWindow();
  if (m_services.armRefreshTimer) m_services.armRefreshTimer();
}

// The single way out for Save, Use, Cancel, Escape and the close button. The flag is set before
// anything else, so that a call coming back in through closeEvent or a handler of closed() ends at
// the first line, and the reload and the signal happen once.
void PrefsWindow::closePrefsWindow() {
  if (m_closed) return;
  m_closed = true;
  hide();
  // Undoes what was changed since the last store, and applies what was stored.
  if (m_services.loadStoredSettings) m_services.loadStoredSettings();
  // Emitted while the gadgets still exist: the handler in openPrefsWindow reads the selected
  // profile row from them.
  emit closed();
  closeToolWindow(this);
}

// The close button must also undo unsaved changes, so it goes through closePrefsWindow. When that
// method has already run, the call does nothing more.
void PrefsWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  closePrefsWindow();
}

// QDialog calls this on Escape. Its own version would merely hide the dialog, leaving changes
// already sent in force and closed() unsent.
void PrefsWindow::reject() { closePrefsWindow(); }

PrefsWindows::PrefsWindows(const MessageTable& messages, ProgramSettings& settings, const ProfileNameTable& profiles,
                           ErrorReporter& errors, PrefsServices services, QWidget* parent)
    : m_messages(messages), m_settings(settings), m_profiles(profiles), m_errors(errors),
      m_services(std::move(services)), m_parent(parent) {}

// The guarded pointer is null when the window is closed or was destroyed along with its parent,
// and deleting null has no effect, so the window is not deleted twice.
PrefsWindows::~PrefsWindows() { delete m_window.data(); }

// The live selection while the window is open, otherwise the row remembered at the last close.
int PrefsWindows::profileRow() const {
  return m_window ? m_window->profileGroup()->list()->currentRow() : m_profileRow;
}

// Keeps to one window: a second call brings the open one to the front with its unsaved changes
// intact. A new window goes through a fixed order: load the stored settings, fill the gadgets,
// restore the profile row, connect, show.
void PrefsWindows::openPrefsWindow() {
  if (m_window) {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return;
  }
  auto* window = new PrefsWindow(m_messages, m_settings, m_profiles, m_errors, m_services, m_parent);
  m_window = window;
  // Clearing m_window here lets the next call build a fresh window even if the closed object has
  // not been destroyed yet.
  QObject::connect(window, &PrefsWindow::closed, [this, window] {
    m_profileRow = window->profileGroup()->list()->currentRow();
    m_window = nullptr;
  });
  if (m_services.loadStoredSettings) m_services.loadStoredSettings();
  window->setFromSettings();
  // The list may be shorter than when the row was remembered: with row 4 kept and three profiles
  // left, the selection stays as the group made it. A negative row means that none was remembered.
  if (m_profileRow >= 0 && m_profileRow < window->profileGroup()->list()->count()) {
    window->profileGroup()->list()->setCurrentRow(m_profileRow);
  }
  // Only from here on does a change in a gadget count as the user's.
  window->connectGadgetsOnce();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace pullvex
