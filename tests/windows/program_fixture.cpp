// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/program_fixture.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include "engine/worker_launcher.h"
#include "profiles/profile_file.h"
#include "automation/automation_hooks.h"
#include "app/settings_file.h"
#include "support/recording_errors.h"
#include "ui/download_list_model.h"
#include "ui/main_window.h"
#include "ui/path_field.h"
#include "ui/url_dialog.h"

namespace pullvex::test {
namespace {

// Runs the complete program inside the test process and drives it through its real windows. A test
// sets its options, profiles and served files, then startProgram builds the front end and a
// Program on top of it. addThroughDialog and select work the widgets, while the waiting helpers
// run the Qt event loop and poll the download list or the worker registry. Helpers that go through
// m_frontEnd or m_program need a started program.
int g_argc = 1;
char g_arg0[] = "windows_test";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

ProgramFixture::ProgramFixture() { std::filesystem::create_directories(saveDir()); }

void ProgramFixture::TearDown() {
  // A test may already have called stopProgram itself, which leaves m_program null.
  if (m_program) stopProgram();
}

void ProgramFixture::startProgram() {
  ProgramOptions options;
  options.progDir = progDir();
  options.workerGrace = std::chrono::milliseconds(2000);
  options.firstRetryDelay = firstRetryDelay;
  m_frontEnd = std::make_unique<QtFrontEnd>(g_argc, g_argv);
  m_program = std::make_unique<Program>(*m_frontEnd, options);
  // Extensions are handed over before startUp, so they are in place when the program comes up.
  if (withAutomation) {
    for (auto& extension : makeAutomationExtensions(*m_program, *m_frontEnd))
      m_program->adoptExtension(std::move(extension));
  }
  // A failed ASSERT returns from this method only; the calling test goes on unless it checks for
  // the failure.
  ASSERT_TRUE(m_program->startUp().running);
  // The list begins with "Default", so a size above 1 means that addProfile has added a name.
  if (m_profileNames.size() > 1) m_program->storeSettings(m_profileNames, StoreMode::use);
}

void ProgramFixture::stopProgram() {
  (void)m_program->shutDown();
  // The Program was built on a reference to the front end, so it must be destroyed first.
  m_program.reset();
  m_frontEnd.reset();
}

void ProgramFixture::addProfile(const std::string& name, const DownloadProfile& profile) {
  MessageTable messages;
  RecordingErrors errors;
  ASSERT_EQ(saveProfile(profile, name, false, messages, errors), ProfileFileStatus::ok);
  m_profileNames.push_back(name);
  // Before the start the name is only remembered, and startProgram stores the list.
  if (m_program) m_program->storeSettings(m_profileNames, StoreMode::use);
}

DownloadProfile ProgramFixture::segmentedProfile(int segments) {
  DownloadProfile profile;
  profile.setInteger(ProfileProperty::Segmented, 1);
  profile.setText(ProfileProperty::SegmentCount, std::to_string(segments));
  profile.setText(ProfileProperty::Retries, "1");
  return profile;
}

NginxServer& ProgramFixture::nginx() {
  if (!m_nginx) {
    NginxConfig config;
    // slowRate is read on the first call only, so a test must change it before it first uses
    // nginx().
    config.slowRate = slowRate;
    m_nginx = std::make_unique<NginxServer>(docs(), config);
    EXPECT_TRUE(m_nginx->start());
  }
  return *m_nginx;
}

UrlDialog* ProgramFixture::lastDialog() const {
  const QList<UrlDialog*> open = m_frontEnd->urlDialogs()->openDialogs();
  return open.empty() ? nullptr : open.back();
}

RowId ProgramFixture::addThroughDialog(const std::string& url, const std::string& profile, bool start) {
  window().toolbarAction(0)->trigger();  // "Add"
  UrlDialog* dialog = lastDialog();
  if (dialog == nullptr) return noRow;
  dialog->urlField()->setText(QString::fromStdString(url));
  dialog->profileChooser()->setCurrentText(QString::fromStdString(profile));
  dialog->saveDirField()->setText(QString::fromStdString(saveDir().string()));
  const int before = list().childCount(noRow);
  dialog->submit(start);
  // An unchanged count means the dialog added nothing; otherwise the new row is taken to be the
  // last top-level one.
  if (list().childCount(noRow) == before) return noRow;
  return list().children(noRow).back();
}

MainWindow& ProgramFixture::window() const { return *m_frontEnd->mainWindow(); }

const DownloadEntry& ProgramFixture::entry(RowId row) const {
  // The static default entry keeps the returned reference valid, so polling a row that is gone
  // reads default values.
  static const DownloadEntry kNone;
  const DownloadEntry* found = m_program->list().entry(row);
  return found ? *found : kNone;
}

void ProgramFixture::select(const std::vector<RowId>& rows) {
  QTreeView* view = window().listView();
  view->clearSelection();
  bool first = true;
  for (const RowId row : rows) {
    const QModelIndex index = window().listModel()->indexOfRow(row);
    const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // The first row also becomes the current one; the later rows only extend the selection.
    if (first)
      view->selectionModel()->setCurrentIndex(index, flags);
    else
      view->selectionModel()->select(index, flags);
    first = false;
  }
}

bool ProgramFixture::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

bool ProgramFixture::workersEnded(std::chrono::milliseconds timeout) {
  return waitFor([this] { return m_program->launcher()->registry().size() == 0; }, timeout);
}

bool ProgramFixture::runningWithSegments(RowId row, int segments) {
  return waitFor([&] {
    // Entries are looked up again on each poll, and every segment must have received bytes, so a
    // worker that merely started does not count.
    const DownloadEntry& parent = entry(row);
    if (parent.running != 1 || parent.segMode != segModeSplit) return false;
    if (list().childCount(row) != segments) return false;
    for (const RowId child : list().children(row)) {
      if (entry(child).running != 1 || entry(child).doneBytes == 0) return false;
    }
    return true;
  });
}

}  // namespace pullvex::test
