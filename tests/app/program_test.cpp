// SPDX-License-Identifier: GPL-3.0-or-later
// The frame in-process with the real windows (offscreen), the real report port and
// the real worker: start-up, the loop's sources, shutdown and the fatal exit.
#include "core/message_ids.h"
#include "app/program.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <new>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "core/download_list.h"
#include "engine/report_port.h"
#include "engine/worker_launcher.h"
#include "platform/instance_lock.h"
#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "queue/url_list_file.h"
#include "servers/test_servers.h"
#include "app/qt_front_end.h"
#include "app/settings_file.h"
#include "support/test_support.h"
#include "ui/about_window.h"
#include "ui/application_views.h"
#include "ui/error_windows.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/seconds_slider.h"
#include "ui/url_dialog.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the whole program inside the test process and follows it from startUp through the Qt event
// loop to shutDown or fatalExit. Each test works in temporary settings and runtime folders and
// judges the outcome by the live objects, the windows and the files left on disk. Url.list carries
// the queue between sessions: prepareQueue writes it before a start, storedQueue decodes it
// afterwards. Files and environment must therefore be ready before startUp. The download tests add
// a local nginx and wait in the event loop, because the worker's reports are handled there.
int g_argc = 1;
char g_arg0[] = "program_test";
// QApplication needs argc and argv to stay valid for its whole life, so they are globals and not
// locals of makeProgram.
char* g_argv[] = {g_arg0, nullptr};

// Records the SIGUSR1 checks; can be told to run out of memory in one.
class RecordingExtension : public ProgramExtension {
 public:
  void startWatching(Program&) override { order.push_back("watch"); }
  void afterSettingsLoaded(Program& program) override {
    order.push_back("settings");
    // Taken at the moment of the call: it shows that the profile names are already loaded when the
    // extension is told about the settings.
    profilesSeen = program.profileNames().size();
  }
  void checkClipboard(Program&) override {
    // Counted before the throw, so a check that runs out of memory is counted as well.
    ++clipboardChecks;
    if (throwOnCheck) throw std::bad_alloc();
  }
  void stopWatching(Program&) override { order.push_back("stop"); }
  // The calls in the order they came, so a test can compare the sequence and not just whether they
  // happened.
  std::vector<std::string> order;
  std::size_t profilesSeen = 0;
  int clipboardChecks = 0;
  bool throwOnCheck = false;
};

// The temporary folder and the environment overrides are declared before the program and the front
// end, so they are in place before either is built and are undone only after both are gone.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { m_extension = std::make_unique<RecordingExtension>(); }
  // The program was built on a reference to the front end, so it has to go first. Resetting an
  // empty pointer does nothing, which covers tests that have already ended the program themselves.
  void TearDown() override {
    m_program.reset();
    m_frontEnd.reset();
  }

  ProgramOptions options() const {
    ProgramOptions o;
    o.progDir = test::progDir();
    o.workerGrace = 1000ms;
    return o;
  }
  // The program gets a plain pointer to the extension. The fixture keeps the ownership, and
  // m_extension must outlive m_program.
  void makeProgram(bool withExtension = true) {
    m_frontEnd = std::make_unique<QtFrontEnd>(g_argc, g_argv);
    m_program = std::make_unique<Program>(*m_frontEnd, options());
    if (withExtension) m_program->addExtension(m_extension.get());
  }
  StartupOutcome start() {
    makeProgram();
    return m_program->startUp();
  }
  fs::path urlList() const { return m_env.envarcDir() / "Pullvex" / "Url.list"; }
  // The span only looks into the local string, so the bytes must stay alive until decoding is
  // done; the entries are returned by value.
  std::vector<DownloadEntry> storedQueue() const {
    const std::string bytes = test::readFile(urlList());
    return decodeUrlList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // A queue file of waiting rows, as a previous session saved it.
  void prepareQueue(const std::vector<std::string>& urls) {
    DownloadList list;
    MessageTable messages;
    for (const std::string& url : urls) {
      DownloadEntry e;
      e.nodeName = url;
      e.urlText = url;
      e.infoText = "waiting...";
      // The command line is saved with the row, so Start on a loaded row has one to run. Path and
      // URL are in quotes to keep spaces from splitting them, and bar:force makes wget draw its
      // progress bar although its output is no terminal.
      e.commandLine = "\"" + test::progDir().string() + "/worker/wget\" --progress=bar:force \"" + url + "\"";
      list.insertFromTemplate(e, messages);
    }
    // No program has run yet in the new folders, so the drawer may still be missing.
    fs::create_directories(urlList().parent_path());
    ASSERT_TRUE(test::writeFile(
      urlList(), std::string(reinterpret_cast<const char*>(encodeUrlList(list).data()), encodeUrlList(list).size())));
  }
  // The URLs of the top-level rows in list order, so a comparison checks the order too.
  std::vector<std::string> rowUrls() {
    std::vector<std::string> urls;
    for (RowId row : m_program->list().children(noRow)) urls.push_back(m_program->list().entry(row)->urlText);
    return urls;
  }

  test::TempDir m_root{"pullvex-program"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  test::ScopedEnv m_qpa{"QT_QPA_PLATFORM", "offscreen"};
  std::unique_ptr<RecordingExtension> m_extension;
  std::unique_ptr<QtFrontEnd> m_frontEnd;
  std::unique_ptr<Program> m_program;
};

TEST_F(ProgramTest, FirstStartShowsTheWindowWithADefaultProfileAndInitialSettings) {
  ASSERT_TRUE(start().running);
  ASSERT_NE(m_frontEnd->mainWindow(), nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(m_frontEnd->mainWindow()));
  EXPECT_EQ(m_program->profileNames().names(), std::vector<std::string>{"Default"});
  // First-run settings differ from the built-in defaults in the clipboard pattern alone, so that
  // one field is set before the whole structure is compared.
  ProgramSettings firstSettings;
  firstSettings.clipboardPattern = std::string(kFirstRunClipboardPattern);
  EXPECT_EQ(m_program->settings(), firstSettings);
  EXPECT_FALSE(m_program->refreshPending());  // update frequency 0: real time, no timer
  // Watching begins before the settings are loaded; the extension must not count on them in
  // startWatching.
  EXPECT_EQ(m_extension->order, (std::vector<std::string>{"watch", "settings"}));
  EXPECT_EQ(m_extension->profilesSeen, 1u);
  EXPECT_TRUE(fs::exists(m_env.envDir() / "Pullvex" / "Default.prefs"));
  // The report port's socket exists only while the program runs: it is there now and must be gone
  // after shutDown.
  EXPECT_TRUE(fs::exists(m_env.runtimeDir() / "PullvexMsgP"));

  EXPECT_EQ(m_program->shutDown(), kExitOk);
  EXPECT_EQ(m_extension->order.back(), "stop");
  EXPECT_FALSE(fs::exists(m_env.runtimeDir() / "PullvexMsgP"));
  EXPECT_TRUE(fs::exists(urlList()));  // the empty queue is saved too
  EXPECT_TRUE(storedQueue().empty());
}

TEST_F(ProgramTest, LoadsTheQueueAndSavesItAgainOnQuit) {
  // These rows are never started, so nothing has to answer at the addresses.
  prepareQueue({"http://127.0.0.1:1/a.zip", "http://127.0.0.1:1/b.zip", "http://127.0.0.1:1/c.zip"});
  ASSERT_TRUE(start().running);
  EXPECT_EQ(rowUrls(), (std::vector<std::string>{"http://127.0.0.1:1/a.zip", "http://127.0.0.1:1/b.zip",
                                                 "http://127.0.0.1:1/c.zip"}));
  for (RowId row : m_program->list().children(noRow)) {
    EXPECT_EQ(m_program->list().entry(row)->state, stateWaiting);  // nothing starts by itself
    EXPECT_EQ(m_program->list().entry(row)->running, 0);
  }
  // Takes out the middle one of three rows. The saved file must then hold a and c in that order,
  // which shows that the live list is written and not the queue as it was loaded.
  m_program->list().removeRow(m_program->list().childAt(noRow, 1));
  EXPECT_EQ(m_program->shutDown(), kExitOk);
  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].urlText, "http://127.0.0.1:1/a.zip");
  EXPECT_EQ(stored[1].urlText, "http://127.0.0.1:1/c.zip");
}

TEST_F(ProgramTest, ADamagedQueueLoadsWhatCanBeReadKeepsACopyAndSavesTheReadRowsOnQuit) {
  prepareQueue({"http://127.0.0.1:1/a.zip", "http://127.0.0.1:1/b.zip", "http://127.0.0.1:1/c.zip"});
  const std::string whole = test::readFile(urlList());
  // Two entries stay whole and the third is incomplete, so a and b are expected back and c is
  // lost.
  const std::string cut = whole.substr(0, whole.size() - 40);  // into the last entry's numbers
  ASSERT_TRUE(test::writeFile(urlList(), cut));
  ASSERT_TRUE(start().running);
  const std::vector<std::string> readable{"http://127.0.0.1:1/a.zip", "http://127.0.0.1:1/b.zip"};
  EXPECT_EQ(rowUrls(), readable);
  // One damaged file gives one error window, not one for each unreadable entry.
  const QList<ErrorWindow*> shown = m_frontEnd->views()->errors().openWindows();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0]->text().startsWith(QStringLiteral("Couldn't open config!"))) << shown[0]->text().toStdString();
  // The damaged bytes are kept beside the queue file, because saving on quit replaces Url.list
  // with the two readable rows.
  const fs::path copy = urlList().string() + ".bad";
  EXPECT_EQ(test::readFile(copy), cut);

  EXPECT_EQ(m_program->shutDown(), kExitOk);
  std::vector<std::string> stored;
  for (const DownloadEntry& e : storedQueue()) stored.push_back(e.urlText);
  EXPECT_EQ(stored, readable);
  // Compared again after the save: shutDown must not touch the copy, the only place that still has
  // the remains of the third entry.
  EXPECT_EQ(test::readFile(copy), cut);
}

TEST_F(ProgramTest, SigtermEndsTheLoopAsQuitAndSigusr1AsksForTheClipboard) {
  ASSERT_TRUE(start().running);
  // Both signals end a process by default, so they may be raised only after startUp has put its
  // handling in place. The timers make them arrive while the loop runs, and the gap from 20 to 200
  // ms leaves time for the clipboard check before the quit.
  QTimer::singleShot(20ms, [] { ::raise(SIGUSR1); });
  QTimer::singleShot(200ms, [] { ::raise(SIGTERM); });
  bool timedOut = false;
  // Ends the loop if the signal does not, so a failure shows as timedOut and not as a test that
  // hangs.
  QTimer::singleShot(10s, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  m_frontEnd->exec();
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(m_program->quitRequested());
  EXPECT_EQ(m_extension->clipboardChecks, 1);
  EXPECT_EQ(m_program->shutDown(), kExitOk);
  EXPECT_TRUE(fs::exists(urlList()));
}

TEST_F(ProgramTest, TheCloseButtonQuitsAsQuitDoesAndSigusr1WithoutAMonitorDoesNothing) {
  makeProgram(false);  // no extension: no clipboard monitor
  ASSERT_TRUE(m_program->startUp().running);
  ::raise(SIGUSR1);
  // Gives the event loop time to handle the signal; without it the checks below would pass before
  // anything could have happened.
  QTest::qWait(50);
  EXPECT_FALSE(m_program->quitRequested());
  EXPECT_TRUE(m_frontEnd->mainWindow()->isVisible());
  // Closing the window has to set the same quit request as SIGTERM does, so the shutdown that
  // follows is the ordinary one and saves the queue.
  QTimer::singleShot(20ms, [this] { m_frontEnd->mainWindow()->close(); });
  bool timedOut = false;
  QTimer::singleShot(10s, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  m_frontEnd->exec();
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(m_program->quitRequested());
  EXPECT_EQ(m_program->shutDown(), kExitOk);
  EXPECT_TRUE(fs::exists(urlList()));
}

TEST_F(ProgramTest, OutOfMemoryInTheLoopEndsThroughTheFatalExitWithoutSavingTheList) {
  prepareQueue({"http://127.0.0.1:1/keep.zip"});
  const std::string before = test::readFile(urlList());
  ASSERT_TRUE(start().running);
  // Empties the live list while the file still has one row. If the fatal exit saved the list, the
  // file would no longer equal the bytes read before.
  m_program->list().clear();
  // The next SIGUSR1 makes checkClipboard throw std::bad_alloc from inside the event loop.
  m_extension->throwOnCheck = true;
  QTimer::singleShot(20ms, [] { ::raise(SIGUSR1); });
  QTimer::singleShot(10s, [] { QCoreApplication::exit(1); });
  m_frontEnd->exec();
  // The loop returns normally and leaves the message here; the exception does not come out of
  // exec. This must be an ASSERT, since the value is used next.
  ASSERT_TRUE(m_program->pendingFatalMessage().has_value());
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_program->fatalExit(*m_program->pendingFatalMessage()), kExitFatal);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough memory\n");
  EXPECT_EQ(test::readFile(urlList()), before);
  // The fatal exit skips saving the list, but it still takes the port away.
  EXPECT_FALSE(fs::exists(m_env.runtimeDir() / "PullvexMsgP"));
}

TEST_F(ProgramTest, ASecondCopyEndsAtTheApplicationWith407AndLeavesTheFirstRunning) {
  ASSERT_TRUE(start().running);
  QtFrontEnd secondFrontEnd(g_argc, g_argv);
  // Shares the environment, and so the runtime folder, with the running program; that is what
  // makes it a second copy.
  Program second(secondFrontEnd, options());
  testing::internal::CaptureStdout();
  const StartupOutcome outcome = second.startUp();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(outcome.running);
  EXPECT_EQ(outcome.exitCode, kExitFatal);
  // The expected text comes from the first program's message table, and the output must be that
  // line and nothing more.
  EXPECT_EQ(out, m_program->messages().text(msg::cantCreateAppMake) + "\n");
  EXPECT_NE(out.find("Can't create app!"), std::string::npos);
  // The first still owns its port and answers on it.
  EXPECT_TRUE(fs::exists(m_env.runtimeDir() / "PullvexMsgP"));
  // A socket file could be left over from a dead process. Only a connection shows that someone is
  // still listening.
  EXPECT_TRUE(connectPort("PullvexMsgP").ok());
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

TEST_F(ProgramTest, AReportWaitingAtShutdownIsAnsweredButChangesNothing) {
  prepareQueue({"http://127.0.0.1:1/running.zip"});
  ASSERT_TRUE(start().running);
  const RowId row = m_program->list().childAt(noRow, 0);
  // Makes the loaded row look like a running download with id 7, the id used in the report below.
  // No worker is started, so this report is the only one.
  m_program->list().setDownloadId(row, 7);
  m_program->list().entry(row)->running = 1;
  m_program->list().entry(row)->state = stateWorking;

  auto connection = connectPort("PullvexMsgP", 2000ms);
  ASSERT_TRUE(connection.ok());
  // The port must have accepted the connection before the shutdown begins, and that happens only
  // while events are processed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_program->reportPort()->connectionCount() == 1; }, 15000));
  WorkerReport report;
  report.kind = 71;  // content type: would change the Type column
  report.downloadId = 7;
  report.reportText = "text/x-changed";
  // No events are processed between this send and shutDown, so the report is still waiting unread
  // when the shutdown starts.
  ASSERT_TRUE(connection.value().send(encodeReport(report)).ok());

  EXPECT_EQ(m_program->shutDown(), kExitOk);
  // The answer has to come although the program is ending, because a worker waits for it after
  // sending. The stored type, checked below, shows that the report itself was not applied.
  const ReceiveResult reply = connection.value().receive(2000ms);
  ASSERT_TRUE(reply.hasPacket());
  EXPECT_EQ(std::string(reply.packet.begin(), reply.packet.end()), "PVOK");
  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].typeText, "text/x-changed");
}

TEST_F(ProgramTest, AReportPortThatCannotBeCreatedEndsTheStartUpThroughTheFatalExit) {
  prepareQueue({"http://127.0.0.1:1/kept.zip"});
  const std::string before = test::readFile(urlList());
  // Holds the name without holding the instance lock, so the start gets past the check for a
  // second copy and fails at the port.
  auto squatter = PortServer::open("PullvexMsgP");  // a live socket already has the name
  ASSERT_TRUE(squatter.ok());
  makeProgram();
  testing::internal::CaptureStdout();
  const StartupOutcome outcome = m_program->startUp();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(outcome.running);
  EXPECT_EQ(outcome.exitCode, kExitFatal);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the output and leaves the rest of the message open.
  EXPECT_EQ(out.rfind("Could not create message port PullvexMsgP", 0), 0u) << out;
  EXPECT_EQ(m_frontEnd->views(), nullptr);  // the windows are gone
  EXPECT_EQ(test::readFile(urlList()), before);
  // The failed start must have given the lock back, or the next start would be refused.
  EXPECT_TRUE(acquireInstanceLock().ok());
  EXPECT_TRUE(connectPort("PullvexMsgP").ok());  // the other socket is left alone
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEnds) {
  // Overrides the fixture's "offscreen", which would otherwise give the program windows even
  // without a display.
  test::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
  test::ScopedEnv x11("DISPLAY", std::nullopt);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  makeProgram();
  testing::internal::CaptureStdout();
  const StartupOutcome outcome = m_program->startUp();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kNoDisplayMessage));
  EXPECT_FALSE(outcome.running);
  EXPECT_EQ(outcome.exitCode, kExitFatal);
  // A start that fails this early must not leave an empty queue file behind.
  EXPECT_FALSE(fs::exists(urlList()));
  // The lock went with it: a later start is not taken for a second copy.
  EXPECT_TRUE(acquireInstanceLock().ok());
}

TEST_F(ProgramTest, UpdateFrequencyArmsTheRefreshTimerAfterUse) {
  ASSERT_TRUE(start().running);
  EXPECT_FALSE(m_program->refreshPending());
  m_program->settings().updateFrequency = 5;
  m_program->storeSettings(m_program->profileNames().names(), StoreMode::use);
  EXPECT_TRUE(m_program->refreshPending());
  // Set by hand because no download is running. The flag going back to false shows that the timer
  // really fired and refreshed the list.
  m_program->engine()->listNeedsRedraw = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_program->engine()->listNeedsRedraw; }, 15000));
  EXPECT_TRUE(m_program->refreshPending());  // armed again for the next period
  // Changed without storing it: the cycle ends by itself, as the next tick finds 0 and does not
  // arm the timer again.
  m_program->settings().updateFrequency = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !m_program->refreshPending(); }, 15000));
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

// The preferences window of the real program: "Use" stores ENV: only and starts the
// refresh cycle at once; "Save" also keeps the settings in ENVARC:, for the next start.
TEST_F(ProgramTest, PreferencesUseAndSaveStoreAndApplyTheSettings) {
  ASSERT_TRUE(start().running);
  const fs::path envCfg = m_env.envDir() / "Pullvex" / "Main.cfg";
  const fs::path envarcCfg = m_env.envarcDir() / "Pullvex" / "Main.cfg";
  // Kept for comparison: "Use" must leave the archived file as it was, byte for byte.
  const std::string archivedBefore = test::readFile(envarcCfg);

  m_frontEnd->mainWindow()->toolbarAction(6)->trigger();  // "Preferences"
  PrefsWindow* prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  prefs->updateFrequencySlider()->setValue(15);
  prefs->hideCheck(1)->setChecked(true);
  EXPECT_EQ(m_program->settings().updateFrequency, 15);  // takes effect at once
  prefs->storeSettings(false);                           // "Use"
  EXPECT_TRUE(m_program->refreshPending());
  EXPECT_EQ(test::readFile(envarcCfg), archivedBefore);
  ProgramSettings stored;
  ProfileNameTable names;
  ASSERT_TRUE(loadSettings({envCfg.parent_path().string(), ""}, stored, names));
  EXPECT_EQ(stored.updateFrequency, 15);
  EXPECT_EQ(stored.hideGauge, 1);
  EXPECT_EQ(names.at(0), "Default");  // the profile list is stored with them
  // The hide setting reaches the open main window at once, without a restart.
  EXPECT_TRUE(m_frontEnd->mainWindow()->gaugePart()->isHidden());

  m_frontEnd->mainWindow()->toolbarAction(6)->trigger();
  // Fetched again, because the earlier pointer belongs to the window that "Use" has dealt with.
  prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  prefs->toolbarAppearanceChooser()->setCurrentIndex(2);
  prefs->storeSettings(true);  // "Save"
  ASSERT_TRUE(loadSettings({envarcCfg.parent_path().string(), ""}, stored, names));
  EXPECT_EQ(stored.toolbarAppearance, 2);
  // The 15 was set under "Use" and only the toolbar choice is new, yet "Save" archives both: it
  // writes the current settings, not just the latest change.
  EXPECT_EQ(stored.updateFrequency, 15);
  EXPECT_EQ(m_program->shutDown(), kExitOk);

  // The next start has them; a restart of the system (ENV: lost) too.
  m_program.reset();
  m_frontEnd.reset();
  // Leaves ENVARC: as the only source, so the 2 and the 15 found after the next start must come
  // from the archive.
  fs::remove_all(m_env.envDir() / "Pullvex");
  ASSERT_TRUE(start().running);
  EXPECT_EQ(m_program->settings().toolbarAppearance, 2);
  EXPECT_EQ(m_program->settings().updateFrequency, 15);
  EXPECT_TRUE(m_program->refreshPending());
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

// The road of one download: the Add dialog's "Download" starts the real worker against
// nginx, its reports come back through the port, and the finished row is saved.
TEST_F(ProgramTest, ADownloadFromTheDialogRunsARealWorkerAndIsSavedOnQuit) {
  test::TempDir docs{"pullvex-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "file.bin", 300000));
  // Declared after docs, so the server is destroyed before the folder it serves is removed.
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  const fs::path saveDir = m_root.path() / "downloads";
  fs::create_directories(saveDir);

  ASSERT_TRUE(start().running);
  UrlDialogs* dialogs = m_frontEnd->urlDialogs();
  dialogs->openUrlDialog(DialogFill{});
  ASSERT_EQ(dialogs->openDialogs().size(), 1);
  UrlDialog* dialog = dialogs->openDialogs().front();
  dialog->urlField()->setText(QString::fromStdString(nginx.url("/file.bin")));
  // The request is built from the dialog's fields, then the folder is replaced, so the file lands
  // in the test's own directory and not in the one from the profile.
  DownloadRequest request = dialog->request(true);
  request.saveDir = saveDir.string();
  ASSERT_EQ(m_program->launcher()->addDownload(request), AddResult::added);
  dialog->closeUrlDialog();

  ASSERT_EQ(m_program->list().childCount(noRow), 1);
  const RowId row = m_program->list().childAt(noRow, 0);
  // Waits for the end of the working state and not for success: a failed download ends the wait at
  // once, and the check below then prints its log.
  ASSERT_TRUE(QTest::qWaitFor(
    [&] {
      const DownloadEntry* e = m_program->list().entry(row);
      return e && e->state != stateWorking;
    },
    20000));
  const DownloadEntry& entry = *m_program->list().entry(row);
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // Compares the saved file with a checksum computed from the pattern itself, so missing or
  // changed bytes show even when the row says done.
  EXPECT_EQ(test::sha256OfFile(saveDir / "file.bin"), test::sha256OfPattern(0, 300000));

  EXPECT_EQ(m_program->shutDown(), kExitOk);
  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 1u);
  // The URL as entered stays for Edit and Clone; the column tells that it was downloaded.
  EXPECT_EQ(stored[0].nodeName, nginx.url("/file.bin"));
  EXPECT_EQ(stored[0].urlText, nginx.url("/file.bin") + " downloaded");
  EXPECT_EQ(stored[0].saveDir, saveDir.string());
  EXPECT_NE(stored[0].commandLine.find("/worker/wget"), std::string::npos);
}

// Start on a loaded row through the main window's toolbar, as the user does after a
// restart.
TEST_F(ProgramTest, StartOnALoadedRowFromTheToolbarDownloadsIt) {
  test::TempDir docs{"pullvex-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "again.bin", 100000));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  // The queue can be written only now: the rows need the server's URL, which is asked for once it
  // is running.
  prepareQueue({nginx.url("/again.bin")});
  const fs::path workDir = m_root.path() / "cwd";
  fs::create_directories(workDir);
  const fs::path oldCwd = fs::current_path();
  // Set before the row is started, because the worker takes over the current directory of the
  // process.
  fs::current_path(workDir);  // the row has no save directory: the worker saves here

  ASSERT_TRUE(start().running);
  const RowId row = m_program->list().childAt(noRow, 0);
  ASSERT_NE(row, noRow);
  // The toolbar's Start works on the active row, so one has to be chosen first.
  m_program->list().setActiveRow(row);
  m_frontEnd->mainWindow()->toolbarAction(2)->trigger();  // "Start"
  // An EXPECT on purpose: if the download fails, the test still goes on and restores the current
  // directory.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_program->list().entry(row)->state == stateDone; }, 20000))
    << m_program->list().entry(row)->logText;
  fs::current_path(oldCwd);
  EXPECT_EQ(test::sha256OfFile(workDir / "again.bin"), test::sha256OfPattern(0, 100000));
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

// "Start the queue when Pullvex starts": the loaded rows download, two at a time, and
// the main window's button and status line show the running queue until it is stopped.
TEST_F(ProgramTest, WithTheStartUpSettingTheQueueRunsTheLoadedRowsAndTheWindowShowsIt) {
  test::TempDir docs{"pullvex-docs"};
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    // The sizes are 50000, 50001 and 50002 bytes, so the three checksums differ and swapped files
    // would be noticed.
    ASSERT_TRUE(test::writePatternFile(docs.path() / ("q" + std::to_string(i) + ".bin"), 50000 + i));
  }
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  for (int i = 0; i < 3; ++i) urls.push_back(nginx.url("/q" + std::to_string(i) + ".bin"));
  prepareQueue(urls);
  ProgramSettings stored;
  stored.startQueueAtStartup = 1;
  // With three rows and two places, the last row can start only when an earlier one ends, so the
  // queue has to move on by itself.
  stored.simultaneousDownloads = 2;
  const SettingsDirs dirs{(m_env.envDir() / "Pullvex").string(), (m_env.envarcDir() / "Pullvex").string()};
  // Stored before the start, so the program finds settings and does not begin with first-run
  // values, where the queue stays stopped.
  ASSERT_TRUE(storeSettings(dirs, stored, std::vector<std::string>{"Default"}, StoreMode::save).envWritten);
  const fs::path workDir = m_root.path() / "cwd";
  fs::create_directories(workDir);
  const fs::path oldCwd = fs::current_path();
  fs::current_path(workDir);  // the rows have no save directory: the worker saves here

  ASSERT_TRUE(start().running);
  MainWindow* window = m_frontEnd->mainWindow();
  // Checked straight after startUp, before any waiting: the queue is already running by then.
  EXPECT_EQ(window->queueButton()->text(), QStringLiteral("Stop queue"));
  const auto rows = m_program->list().children(noRow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(QTest::qWaitFor(
    [&] {
      return std::all_of(rows.begin(), rows.end(),
                         [&](RowId r) { return m_program->list().entry(r)->state == stateDone; });
    },
    30000));
  // A wait of its own, since the status line may be brought up to date later than the last row's
  // state.
  EXPECT_TRUE(QTest::qWaitFor(
    [&] { return window->queueStatus()->text().startsWith(QStringLiteral("Queue: running, nothing waiting")); }, 10000))
    << window->queueStatus()->text().toStdString();
  fs::current_path(oldCwd);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(test::sha256OfFile(workDir / ("q" + std::to_string(i) + ".bin")), test::sha256OfPattern(0, 50000 + i));

  // Finished rows do not stop the queue; it stays on until the button is used, and the button and
  // the status line change at once.
  window->queueButton()->trigger();
  EXPECT_EQ(window->queueButton()->text(), QStringLiteral("Start queue"));
  EXPECT_TRUE(window->queueStatus()->text().startsWith(QStringLiteral("Queue: stopped")));
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

}  // namespace
}  // namespace pullvex

namespace pullvex {
namespace {

// Qt's own texts follow the message catalog's language; English loads nothing.
TEST_F(ProgramTest, QtsStandardDialogTextsFollowTheCatalogsLanguage) {
  // Must be set before the start, because the catalog's language is chosen during startUp.
  test::ScopedEnv language("LANGUAGE", "de");
  ASSERT_TRUE(start().running);
  // Checked first, so a catalog that was not found is not mistaken for missing Qt translations.
  ASSERT_EQ(m_program->messages().language(), "de");
  // The context belongs to Qt and not to the program, so the German word can come only from Qt's
  // own translation.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
  EXPECT_EQ(m_program->shutDown(), kExitOk);
}

}  // namespace
}  // namespace pullvex
