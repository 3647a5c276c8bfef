// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/profile_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "platform/secret_file.h"
#include "profiles/profile_file.h"
#include "ui/path_field.h"
#include "ui/save_use_cancel_row.h"
#include "ui/tool_window.h"
#include "ui/ui_text.h"

namespace pullvex {

// Turns one table of pages and rows into the editor for a download profile, and wraps that editor
// in windows that can be opened side by side. Building a row files its gadgets in arrays indexed
// by property number minus one, and all later steps find them there. The constructor's order
// matters: build with initial texts, load the profile, wire the gadgets that depend on one
// another, copy the profile into the gadgets, bind the gadgets back to the profile, then settle
// the exclusive pairs. From then on a change in a gadget goes straight into the profile in memory,
// and saving hands that profile to saveProfile. The windows report their closing through one
// signal, which keeps the count of open editors right.
enum class EditorFieldKind { none, text, number, file, drawer, userPass, agent };
// Chooses the entries of the combo box beside a field. The first three tables of units come from
// the message table, while certificate is filled from kCertificateTypes in buildRow.
enum class EditorUnitTable { none, rate, time, size, certificate };

// One row of a page: an optional checkmark (its label is the row's label), or a plain
// label, then the row's fields; each field needs the checkmark when there is one.
struct ProfileEditor::Row {
  // Message number, as are help, unitHelp, subLabel and groupTitle; the texts are looked up when
  // the row is built. For the last three, 0 means that the row has none.
  int label;
  int help;
  int checkProperty;  // flag property number, 0 for a row without a checkmark
  // With none the row is just its checkmark: no field is made and the field, unit and text members
  // below are not read.
  EditorFieldKind kind = EditorFieldKind::none;
  // Must be 1 or more for a row that has a field, because makeField uses this number minus one as
  // an array index.
  int fieldProperty = 0;
  // Property set by the row's combo box: the unit, the certificate type or, for an agent row, the
  // choice in the list of agents. It is separate from fieldProperty because the two values are
  // stored separately.
  int unitProperty = 0;
  EditorUnitTable units = EditorUnitTable::none;
  int unitHelp = 0;
  // Shown before the profile is loaded and, when the profile has no value for the property, also
  // written into it. It is read as Latin-1.
  const char* initialText = "";
  int maxDigits = 0;   // number fields: 0 = any length
  int subLabel = 0;    // a label of its own below the checkmark ("# of segments")
  int groupTitle = 0;  // this row and the rest of the page go into a frame with this title
};

namespace {

using P = ProfileProperty;
// Shortens the table below. Property numbers start at 1, which leaves 0 free to mean "no property"
// in a row.
constexpr int n(P p) { return static_cast<int>(p); }

}  // namespace

// The eleven pages and their rows, in display order.
static const std::vector<std::pair<int, std::vector<ProfileEditor::Row>>>& editorPages() {
  using R = ProfileEditor::Row;
  using K = EditorFieldKind;
  // There must be exactly pageCount entries, since the constructor indexes the table up to that
  // number. As an example of a full row, the one for Segmented reads: labels 317 and 316, a number
  // field for SegmentCount, no unit, initial text "10", at most 3 digits, and label 318 of its own
  // on the line below the checkmark.
  static const std::vector<std::pair<int, std::vector<R>>> pages = {
    {241, {{263, 262, n(P::ForceHtml)}, {265, 264, n(P::UseBaseUrl), K::text, n(P::BaseUrl)}}},
    {242,
     {{267, 266, n(P::UseOutputDocument), K::file, n(P::OutputDocument)},
      {269, 268, n(P::ChangeSaveDir), K::drawer, n(P::SaveDir)},
      {271, 270, n(P::NoDirectories)},
      {273, 272, n(P::ForceDirectories)},
      {275, 274, n(P::NoHostDirectories)},
      {277, 276, n(P::UseCutDirs), K::number, n(P::CutDirs)}}},
    {243,
     {{279, 278, n(P::UseBindAddress), K::text, n(P::BindAddress)},
      {281, 280, 0, K::number, n(P::Retries), 0, EditorUnitTable::none, 0, "20"},
      {283, 282, 0, K::number, n(P::Timeout), 0, EditorUnitTable::none, 0, "900"},
      {285, 284, n(P::LimitSpeed), K::number, n(P::SpeedLimit), n(P::SpeedUnit), EditorUnitTable::rate, 286},
      {288, 287, n(P::UseWait), K::number, n(P::Wait), n(P::WaitUnit), EditorUnitTable::time, 289},
      {291, 290, n(P::UseWaitRetry), K::number, n(P::WaitRetry)},
      {293, 292, n(P::RandomWait)}}},
    {244,
     {{295, 294, n(P::UseProxy), K::text, n(P::ProxyAddress)},
      {297, 296, n(P::UseProxyAuth), K::userPass, n(P::ProxyUser)}}},
    {245,
     {{301, 300, n(P::DisableCookies)},
      {303, 302, n(P::UseLoadCookies), K::file, n(P::LoadCookiesFile)},
      {305, 304, n(P::UseSaveCookies), K::file, n(P::SaveCookiesFile)}}},
    {246,
     {{307, 306, n(P::NoClobber)},
      {309, 308, n(P::Continue)},
      {311, 310, n(P::TimeStamping)},
      {313, 312, n(P::PrintHeaders)},
      {315, 314, n(P::Spider)},
      {317, 316, n(P::Segmented), K::number, n(P::SegmentCount), 0, EditorUnitTable::none, 0, "10", 3, 318},
      {320, 319, n(P::UseQuota), K::number, n(P::Quota), n(P::QuotaUnit), EditorUnitTable::size, 321}}},
    {247,
     {{323, 322, n(P::AddHtmlExtension)},
      {325, 324, n(P::DisableCache)},
      {327, 326, n(P::IgnoreLength)},
      {329, 328, n(P::UseHeader), K::text, n(P::Header)},
      {331, 330, n(P::UseReferer), K::text, n(P::Referer)},
      {333, 332, n(P::SaveHeaders)},
      {msg::nameFilesServerSays, msg::takeFileNameServers, n(P::ServerNames)},
      {335, 334, 0, K::agent, n(P::OwnUserAgent), n(P::UserAgent)},
      {337, 336, n(P::FollowFtp)},
      {msg::caCertificatesFile, msg::checkServersCertificatesAlso, 0, K::file, n(P::CaCertificateFile), 0,
       EditorUnitTable::none, 0, "", 0, 0, msg::transferHttps},
      {msg::caCertificatesFolder, msg::checkServersCertificatesAlsoAgainst, 0, K::drawer, n(P::CaDirectory)},
      {msg::clientCertificate, msg::showCertificateServersAsk, 0, K::file, n(P::ClientCertificate),
       n(P::CertificateType), EditorUnitTable::certificate},
      {msg::privateKey, msg::clientCertificatesPrivateKey, 0, K::file, n(P::PrivateKeyFile)},
      {msg::dontCheckCertificates, msg::acceptAnyServerCertificate, n(P::NoCheckCertificate)}}},
    {248,
     {{339, 338, n(P::KeepListing)},
      {341, 340, n(P::UseWildcards)},
      {343, 342, n(P::PassiveFtp)},
      {345, 344, n(P::RetrSymlinks)}}},
    {249,
     {{347, 346, n(P::Recursive)},
      {349, 348, 0, K::number, n(P::MaxDepth), 0, EditorUnitTable::none, 0, "5"},
      {351, 350, n(P::DeleteAfter)},
      {353, 352, n(P::ConvertLinks)},
      {355, 354, n(P::BackupConverted)},
      {357, 356, n(P::Mirror)},
      {359, 358, n(P::PageRequisites)},
      {361, 360, n(P::SpanHosts)},
      {363, 362, n(P::RelativeOnly)},
      {365, 364, n(P::NoParent)}}},
    {250,
     {{367, 366, n(P::UseAcceptList), K::text, n(P::AcceptList)},
      {369, 368, n(P::UseIncludeDomains), K::text, n(P::IncludeDomains)},
      {371, 370, n(P::UseFollowTags), K::text, n(P::FollowTags)},
      {373, 372, n(P::UseIncludeDirs), K::text, n(P::IncludeDirs)}}},
    {251,
     {{375, 374, n(P::UseRejectList), K::text, n(P::RejectList)},
      {377, 376, n(P::UseExcludeDomains), K::text, n(P::ExcludeDomains)},
      {381, 380, n(P::UseIgnoreTags), K::text, n(P::IgnoreTags)},
      {379, 378, n(P::UseExcludeDirs), K::text, n(P::ExcludeDirs)}}},
  };
  // Built on the first call and shared by all editors, so wireDependencies walks the very rows
  // that buildPage made gadgets for.
  return pages;
}

namespace {

// A single ampersand in a checkbox text marks a shortcut key and is not drawn, so it is doubled:
// "A & B" becomes "A && B" and shows as "A & B". Row labels made as a QLabel have no buddy and
// need no doubling.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Gives the row and the widgets inside it the same help. A child that already has a tooltip keeps
// it, which is why buildRow calls this last, after the unit box got its own help.
void setHelp(QWidget* row, const QString& help) {
  row->setToolTip(help);
  for (QWidget* child : row->findChildren<QWidget*>()) {
    if (child->toolTip().isEmpty()) child->setToolTip(help);
  }
}

// The position in the returned list is the number stored in the profile, so changing the order
// would change the meaning of saved profiles. For rate, a stored 1 selects message 253.
std::vector<int> unitTexts(EditorUnitTable units) {
  switch (units) {
    case EditorUnitTable::rate:
      return {252, 253, 254};
    case EditorUnitTable::time:
      return {255, 256, 257, 258};
    case EditorUnitTable::size:
      return {259, 260, 261};
    case EditorUnitTable::certificate:
    case EditorUnitTable::none:
      break;
  }
  // Empty for certificate as well, whose entries are no messages; buildRow adds them itself.
  return {};
}

}  // namespace

// Builds the whole editor and loads its profile in one go. When it returns, the gadgets and the
// profile agree, including values that had to be corrected.
ProfileEditor::ProfileEditor(const MessageTable& messages, ErrorReporter& errors, std::string name, QWidget* parent)
    : QWidget(parent), m_messages(messages), m_errors(errors), m_name(std::move(name)) {
  m_pageList = new QListWidget(this);
  m_pages = new QStackedWidget(this);
  for (int page = 0; page < pageCount; ++page) {
    // The list row and the stack page are added in the same pass, so both have the same index and
    // showPage can use the row number directly.
    m_pageList->addItem(messageText(messages, editorPages()[static_cast<std::size_t>(page)].first));
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar a page has to fit the width it is given; this is why the list of
    // agents in buildRow is kept from growing to its longest entry.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildPage(page));
    m_pages->addWidget(scroll);
  }
  // Measured after the loop, because the width hint depends on the entries already in the list.
  m_pageList->setMinimumWidth(m_pageList->sizeHintForColumn(0) + 24);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(m_pageList);
  splitter->addWidget(m_pages);
  // Extra width goes to the pages; the list keeps its size when the window grows.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  splitter->setSizes({m_pageList->minimumWidth(), 4 * m_pageList->minimumWidth()});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
  connect(m_pageList, &QListWidget::currentRowChanged, this, &ProfileEditor::showPage);

  (void)loadProfile(m_name, m_profile, m_messages, m_errors);  // a missing file is no error
  // Has to come before setFromProfile: the checkmarks set there then switch their dependent fields
  // on through these connections. Binding comes after it, so that filling the gadgets does not
  // write back, and settlePairs comes after binding, so that a checkmark it clears is cleared in
  // the profile too.
  wireDependencies();
  m_pageList->setCurrentRow(0);
  setFromProfile();
  bindToProfile();
  settlePairs();
}

// Lays the rows out from top to bottom. The returned widget has no parent yet; the scroll area
// takes ownership of it.
QWidget* ProfileEditor::buildPage(int page) {
  auto* widget = new QWidget;
  auto* layout = new QVBoxLayout(widget);
  QVBoxLayout* rows = layout;
  QWidget* rowParent = widget;
  for (const Row& row : editorPages()[static_cast<std::size_t>(page)].second) {
    // From here on rows go into the frame, as the target is not set back. On the page with
    // transferHttps the row for the CA certificate file opens the frame and the four rows after it
    // follow inside.
    if (row.groupTitle != 0) {
      auto* group = new QGroupBox(messageText(m_messages, row.groupTitle), widget);
      layout->addWidget(group);
      rows = new QVBoxLayout(group);
      rowParent = group;
    }
    rows->addWidget(buildRow(row, rowParent));
    // Created in the same layout right after the key's row, so it sits directly below it and
    // inside the frame. wireDependencies relies on it existing before the first text change.
    if (row.fieldProperty == n(P::PrivateKeyFile)) rows->addWidget(makeKeyWarning(rowParent));
  }
  // Takes the spare height, so that the rows stay together at the top of a tall page.
  layout->addStretch(1);
  return widget;
}

// Said below the key field while the file named there is not the user's alone.
QWidget* ProfileEditor::makeKeyWarning(QWidget* parent) {
  // Starts hidden; checkKeyFile shows it as soon as a loaded or typed path calls for it.
  m_keyWarning = new QLabel(messageText(m_messages, msg::othersCanReadFile), parent);
  m_keyWarning->setWordWrap(true);
  m_keyWarning->setContentsMargins(24, 0, 0, 0);
  m_keyWarning->setVisible(false);
  return m_keyWarning;
}

// Runs on every change of the key's path, also when the profile is filled in. An empty path hides
// the warning; for any other path each state except Private shows it.
void ProfileEditor::checkKeyFile(const QString& path) {
  const bool shared = !path.isEmpty() && secretFileState(toStdString(path)) != SecretFileState::Private;
  m_keyWarning->setVisible(shared);
}

// Makes the line edit for a row and records it under its property. The edit carries the text,
// while holder receives the widget to place and to enable or disable: the whole PathField for a
// file or drawer, the edit itself for the rest.
QLineEdit* ProfileEditor::makeField(const Row& row, QWidget* parent, QWidget** holder) {
  QLineEdit* edit = nullptr;
  if (row.kind == EditorFieldKind::file || row.kind == EditorFieldKind::drawer) {
    auto* path = new PathField(row.kind == EditorFieldKind::file ? PathField::Kind::file : PathField::Kind::directory,
                               messageText(m_messages, row.kind == EditorFieldKind::file ? 7 : 9), parent);
    edit = path->edit();
    *holder = path;
  } else {
    edit = new QLineEdit(parent);
    *holder = edit;
  }
  // With maxDigits 3 the pattern is [0-9]{0,3}, without a limit it is [0-9]*. Both accept an empty
  // field. The validator guards typing; a text set by code is cut by the maximum length instead.
  if (row.kind == EditorFieldKind::number) {
    const QString pattern =
      row.maxDigits > 0 ? QStringLiteral("[0-9]{0,%1}").arg(row.maxDigits) : QStringLiteral("[0-9]*");
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    if (row.maxDigits > 0) {
      edit->setMaxLength(row.maxDigits);
      edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
    } else {
      edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 16);
    }
  }
  // Property 1 goes to place 0, the same rule as in slot(). The holder and the initial text are
  // kept at the same place for wireDependencies and setFromProfile.
  const std::size_t place = static_cast<std::size_t>(row.fieldProperty - 1);
  m_fields[place] = edit;
  m_fieldHolders[place] = *holder;
  m_initialTexts[place] = QString::fromLatin1(row.initialText);
  edit->setText(m_initialTexts[place]);
  return edit;
}

// Places a row on a grid: checkmark or label in column 0, field and unit beside it, and anything
// that needs its own line in grid row 1. Fields governed by a checkmark start disabled, and the
// created gadgets are registered for the later steps.
QWidget* ProfileEditor::buildRow(const Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* layout = new QGridLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString label = messageText(m_messages, row.label);
  QCheckBox* check = nullptr;
  if (row.checkProperty != 0) {
    check = new QCheckBox(literal(label), widget);
    m_checks[static_cast<std::size_t>(row.checkProperty - 1)] = check;
    layout->addWidget(check, 0, 0);
  } else {
    layout->addWidget(new QLabel(label, widget), 0, 0);
  }
  QWidget* holder = nullptr;
  switch (row.kind) {
    case EditorFieldKind::none:
      break;
    case EditorFieldKind::userPass: {
      auto* group = new QWidget(widget);
      auto* form = new QFormLayout(group);
      form->setContentsMargins(24, 0, 0, 0);
      QWidget* userHolder = nullptr;
      QLineEdit* user = makeField(row, group, &userHolder);
      // One table row yields two fields here. The copy differs just in its property, so makeField
      // files the password under ProxyPassword and not over the user name.
      Row passRow = row;
      passRow.fieldProperty = n(P::ProxyPassword);
      QWidget* passHolder = nullptr;
      QLineEdit* pass = makeField(passRow, group, &passHolder);
      pass->setEchoMode(QLineEdit::Password);
      form->addRow(messageText(m_messages, msg::proxyUserLabel), user);
      form->addRow(messageText(m_messages, msg::proxyPassLabel), pass);
      layout->addWidget(group, 1, 0, 1, 4);
      break;
    }
    case EditorFieldKind::agent: {
      auto* agents = new QComboBox(widget);
      // The box is sized for 24 characters, not for its longest entry, since agent strings can be
      // long and the page cannot scroll sideways.
      agents->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      agents->setMinimumContentsLength(24);
      for (const std::string_view agent : kUserAgents) agents->addItem(toQString(agent));
      // Added after the fixed agents, so their indexes match the positions in kUserAgents.
      agents->addItem(toQString(kOwnUserAgentLabel));
      m_cycles[static_cast<std::size_t>(row.unitProperty - 1)] = agents;
      layout->addWidget(agents, 0, 1, 1, 3);
      QLineEdit* own = makeField(row, widget, &holder);
      // Stays off until the list above is set to the user's own agent; wireDependencies connects
      // the two.
      own->setEnabled(false);
      layout->addWidget(holder, 1, 0, 1, 4);
      break;
    }
    default: {
      makeField(row, widget, &holder);
      if (row.subLabel != 0) {
        auto* sub = new QWidget(widget);
        auto* subLayout = new QHBoxLayout(sub);
        subLayout->setContentsMargins(24, 0, 0, 0);
        subLayout->addWidget(new QLabel(messageText(m_messages, row.subLabel), sub));
        // Moves the field from the row into the indented line, next to its own label.
        holder->setParent(sub);
        subLayout->addWidget(holder);
        subLayout->addStretch(1);
        layout->addWidget(sub, 1, 0, 1, 4);
      } else if (row.kind == EditorFieldKind::number) {
        layout->addWidget(holder, 0, 1, Qt::AlignLeft);
      } else {
        layout->addWidget(holder, 0, 1, 1, 3);
      }
      if (row.units != EditorUnitTable::none) {
        auto* units = new QComboBox(widget);
        units->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const int id : unitTexts(row.units)) units->addItem(messageText(m_messages, id));
        // Appended in table order, so the index stored for the certificate type is the position in
        // kCertificateTypes.
        if (row.units == EditorUnitTable::certificate)
          for (const std::string_view type : kCertificateTypes) units->addItem(toQString(type));
        if (row.unitHelp != 0) units->setToolTip(messageText(m_messages, row.unitHelp));
        m_cycles[static_cast<std::size_t>(row.unitProperty - 1)] = units;
        if (row.kind == EditorFieldKind::number) {
          layout->addWidget(units, 0, 2, Qt::AlignLeft);
        } else {
          // A file field with its form beside it.
          layout->addWidget(holder, 0, 1, 1, 3);
          layout->addWidget(units, 0, 4, Qt::AlignLeft);
        }
      }
      // An unchecked box emits no toggled signal when the profile also says off, so the field must
      // already be disabled to match it.
      if (check != nullptr) holder->setEnabled(false);
      break;
    }
  }
  // Both fields share one parent, the indented group. Disabling that group greys out the two
  // labels together with the fields.
  if (row.kind == EditorFieldKind::userPass) {
    for (const P p : {P::ProxyUser, P::ProxyPassword}) m_fieldHolders[slot(p)]->parentWidget()->setEnabled(false);
  }
  // The unit follows the checkmark like the field does. The certificate row has no checkmark, so
  // its box stays usable.
  if (row.units != EditorUnitTable::none && check != nullptr)
    m_cycles[static_cast<std::size_t>(row.unitProperty - 1)]->setEnabled(false);
  // The last column takes the spare width, which keeps short number fields and their units next to
  // the label.
  layout->setColumnStretch(3, 1);
  setHelp(widget, messageText(m_messages, row.help));
  return widget;
}

// Connects checkmarks to what they govern. It changes no state itself; the signals sent while
// setFromProfile fills the gadgets do that.
void ProfileEditor::wireDependencies() {
  for (const auto& page : editorPages()) {
    for (const Row& row : page.second) {
      // Without a checkmark nothing switches the field, and without a field there is nothing to
      // switch.
      if (row.checkProperty == 0 || row.kind == EditorFieldKind::none) continue;
      QCheckBox* box = m_checks[static_cast<std::size_t>(row.checkProperty - 1)];
      QList<QWidget*> dependents;
      if (row.kind == EditorFieldKind::userPass) {
        // The group is toggled as a whole, matching how buildRow disabled it.
        dependents.append(m_fieldHolders[slot(P::ProxyUser)]->parentWidget());
      } else {
        dependents.append(m_fieldHolders[static_cast<std::size_t>(row.fieldProperty - 1)]);
        if (row.unitProperty != 0) dependents.append(m_cycles[static_cast<std::size_t>(row.unitProperty - 1)]);
      }
      for (QWidget* dependent : dependents) connect(box, &QCheckBox::toggled, dependent, &QWidget::setEnabled);
    }
  }
  QComboBox* agents = m_cycles[slot(P::UserAgent)];
  QWidget* own = m_fieldHolders[slot(P::OwnUserAgent)];
  connect(agents, &QComboBox::currentIndexChanged, own, [own](int index) { own->setEnabled(index == kOwnUserAgent); });
  // While one box of a pair is on, the other cannot be clicked, so a user cannot turn both on. A
  // profile loaded with both on leaves both boxes disabled until settlePairs resolves it.
  const auto exclusive = [this](P first, P second) {
    QCheckBox* a = m_checks[slot(first)];
    QCheckBox* b = m_checks[slot(second)];
    connect(a, &QCheckBox::toggled, b, [b](bool on) { b->setEnabled(!on); });
    connect(b, &QCheckBox::toggled, a, [a](bool on) { a->setEnabled(!on); });
  };
  exclusive(P::NoClobber, P::TimeStamping);
  exclusive(P::Segmented, P::Recursive);
  // Connected before the profile is filled in, so a key path from the file is checked when the
  // editor opens.
  connect(m_fields[slot(P::PrivateKeyFile)], &QLineEdit::textChanged, this, &ProfileEditor::checkKeyFile);
}

// Goes through the property numbers and fills whichever gadget is registered for each. Nothing is
// bound yet, so corrections to the profile have to be written explicitly here.
void ProfileEditor::setFromProfile() {
  for (int number = 1; number <= kLastProfileProperty; ++number) {
    const P p = propertyAt(number);
    const std::size_t place = slot(p);
    if (QCheckBox* box = m_checks[place]) {
      box->setChecked(m_profile.isOn(p));
    } else if (QComboBox* cycle = m_cycles[place]) {
      // A choice out of range (a hand-made file) shows the first entry and takes it,
      // so that what the window shows is what a save writes.
      const int value = m_profile.integer(p);
      // Valid indexes run from 0 to count minus one. With three size units a stored 3 or -1 is out
      // of range and becomes 0.
      const bool inRange = value >= 0 && value < cycle->count();
      cycle->setCurrentIndex(inRange ? value : 0);
      if (!inRange) m_profile.setInteger(p, 0);
    } else if (QLineEdit* edit = m_fields[place]) {
      // A property without a value shows the field's initial text, and takes it,
      // so that what the window shows is what a save writes.
      // The same for a text the field cannot hold whole (more digits than it takes).
      const auto& text = m_profile.text(p);
      if (text) {
        edit->setText(toQString(*text));
        // Read back from the field because it may have been shortened: "12345" for the segment
        // count, which takes three digits, shows as "123", and "123" then replaces the stored
        // text.
        const std::string shown = toStdString(edit->text());
        if (shown != *text) m_profile.setText(p, shown);
      } else if (!m_initialTexts[place].isEmpty()) {
        m_profile.setText(p, toStdString(m_initialTexts[place]));
      }
    }
  }
}

// Makes later changes flow from gadget to profile. The signals used also fire when code changes a
// gadget, which settlePairs depends on.
void ProfileEditor::bindToProfile() {
  for (int number = 1; number <= kLastProfileProperty; ++number) {
    const P p = propertyAt(number);
    const std::size_t place = slot(p);
    if (QCheckBox* box = m_checks[place]) {
      // Stored as 1 or 0. The property is captured by value, since p changes with each pass of the
      // loop.
      connect(box, &QCheckBox::toggled, this, [this, p](bool on) { m_profile.setInteger(p, on ? 1 : 0); });
    } else if (QComboBox* cycle = m_cycles[place]) {
      connect(cycle, &QComboBox::currentIndexChanged, this, [this, p](int index) { m_profile.setInteger(p, index); });
    } else if (QLineEdit* edit = m_fields[place]) {
      connect(edit, &QLineEdit::textChanged, this,
              [this, p](const QString& text) { m_profile.setText(p, toStdString(text)); });
    }
  }
}

// Resolves a profile that has both halves of a pair on: NoClobber wins over TimeStamping, and
// Recursive over Segmented. With NoClobber and TimeStamping both 1, the second box is cleared and
// the binding writes 0 for it.
void ProfileEditor::settlePairs() {
  if (m_checks[slot(P::NoClobber)]->isChecked()) m_checks[slot(P::TimeStamping)]->setChecked(false);
  if (m_checks[slot(P::Recursive)]->isChecked()) m_checks[slot(P::Segmented)]->setChecked(false);
  // A pair read from the file with both on leaves the loser disabled by the winner.
  m_checks[slot(P::TimeStamping)]->setEnabled(!m_checks[slot(P::NoClobber)]->isChecked());
  // After the unchecking above at most one box of a pair is on, so at most one is disabled and the
  // user can always clear the winner to free the other.
  m_checks[slot(P::NoClobber)]->setEnabled(!m_checks[slot(P::TimeStamping)]->isChecked());
  m_checks[slot(P::Segmented)]->setEnabled(!m_checks[slot(P::Recursive)]->isChecked());
  m_checks[slot(P::Recursive)]->setEnabled(!m_checks[slot(P::Segmented)]->isChecked());
}

// The list reports -1 when it has no current row; the page shown then stays.
void ProfileEditor::showPage(int index) {
  if (index < 0 || index >= m_pages->count()) return;
  m_pages->setCurrentIndex(index);
}

// Passes the profile as it stands in memory. Any status other than ok gives false, and the profile
// keeps its values.
bool ProfileEditor::save(bool permanent) {
  return saveProfile(m_profile, m_name, permanent, m_messages, m_errors) == ProfileFileStatus::ok;
}

ProfileEditorWindow::ProfileEditorWindow(const MessageTable& messages, ErrorReporter& errors, const std::string& name,
                                         int windowNumber, QWidget* parent)
    : QDialog(parent), m_editor(new ProfileEditor(messages, errors, name, this)) {
  const QString qName = toQString(name);
  setWindowTitle(messageText(messages, msg::prefsTitleStart) + qName + messageText(messages, msg::prefsTitleEnd));
  setObjectName(QStringLiteral("ProfileEditor%1").arg(windowNumber));
  setModal(false);
  setSizeGripEnabled(true);
  auto* heading = new QLabel(
    messageText(messages, msg::profileTitleStart) + qName + messageText(messages, msg::profileTitleEnd), this);
  // The heading contains the profile's name; as plain text a name such as "<b>x</b>" appears as
  // typed and is not taken for markup.
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  heading->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  heading->setMargin(4);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  // Both storing buttons share one callback and differ in the permanent flag. Cancel just closes,
  // which drops the edited profile with the editor.
  const SaveUseCancelRow row = makeSaveUseCancelRow(
    this, messageText(messages, msg::saveProfile), messageText(messages, msg::useProfile),
    messageText(messages, msg::cancelProfile), [this](bool permanent) { saveAndClose(permanent); },
    [this] { closeEditor(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(m_editor, 1);
  layout->addWidget(row.bar);
  layout->addLayout(row.buttons);
  resize(720, 480);
}

// Does nothing once the window is closed, so a second click cannot store the profile again.
void ProfileEditorWindow::saveAndClose(bool permanent) {
  if (m_closed) return;
  (void)m_editor->save(permanent);  // a failed save is shown and the window closes all the same
  closeEditor();
}

// The single way out for the buttons, the close button and Escape.
void ProfileEditorWindow::closeEditor() {
  if (m_closed) return;
  // Set before the signal and before closeToolWindow, as closing can bring control back here
  // through closeEvent. The flag makes closed go out once, so the open count drops by one per
  // window.
  m_closed = true;
  emit closed();
  closeToolWindow(this);
}

void ProfileEditorWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  closeEditor();
}

// QDialog calls this for Escape. Going through closeEditor ensures that closed is emitted there
// too.
void ProfileEditorWindow::reject() { closeEditor(); }

ProfileEditors::ProfileEditors(const MessageTable& messages, ErrorReporter& errors, QWidget* parent)
    : m_messages(messages), m_errors(errors), m_parent(parent) {}

// Deletes the windows still alive; a pointer whose window is gone is null and deleting it has no
// effect. The windows must not outlive this object, because their closed connections use it.
ProfileEditors::~ProfileEditors() {
  for (const auto& window : m_windows) delete window.data();
}

// Makes a new window on every call with a name. Two windows for the same profile have separate
// copies in memory and do not see each other's changes.
ProfileEditorWindow* ProfileEditors::openProfileEditor(const std::string& name) {
  if (name.empty()) return nullptr;
  // The number passed is how many editors are open at this moment: 0 for the first, 1 for a second
  // opened beside it.
  auto* window = new ProfileEditorWindow(m_messages, m_errors, name, m_openCount, m_parent);
  ++m_openCount;
  QObject::connect(window, &ProfileEditorWindow::closed, [this] { --m_openCount; });
  // Drops entries whose windows have been destroyed, so the list does not grow with each editor
  // ever opened.
  m_windows.removeAll(nullptr);
  m_windows.append(window);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

// Skips destroyed windows and those that are hidden but not yet deleted, so a closed editor is
// left out even while its object still exists.
QList<ProfileEditorWindow*> ProfileEditors::openWindows() const {
  QList<ProfileEditorWindow*> open;
  for (const auto& window : m_windows) {
    if (window && window->isVisible()) open.append(window.data());
  }
  return open;
}

}  // namespace pullvex
