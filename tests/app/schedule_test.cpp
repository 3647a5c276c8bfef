// SPDX-License-Identifier: GPL-3.0-or-later
// The queue's schedule in the program, in-process with the real windows (offscreen)
// and the real worker, on the test's own clock: a start a minute ahead starts the
// queue when the clock gets there, and the queue's end quits Pullvex or, after a yes,
// suspends the machine through logind.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/program.h"
#include "app/qt_front_end.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "queue/url_list_file.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int g_argc = 1;
char g_arg0[] = "schedule_test";
char* g_argv[] = {g_arg0, nullptr};

constexpr int kMonday = 0;
constexpr int kTen = 10 * 60;

// logind's Manager.Suspend on a bus of the test's own that stands in for the system
// bus: the real logind cannot run here (it needs systemd as PID 1), and a real Suspend
// would put the test machine to sleep.
class FakeLogind final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
        message.member() != QLatin1String("Suspend"))
      return false;
    suspends.push_back(message.arguments().value(0).toBool());
    return connection.send(message.createReply());
  }
  std::vector<bool> suspends;  // the interactive flag of each call
};

class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_bus = test::startSessionBus(m_busSocket, m_root.path());
    ASSERT_TRUE(m_bus->running());
    prepareQueue();
    m_frontEnd = std::make_unique<QtFrontEnd>(g_argc, g_argv);
    ProgramOptions options;
    options.progDir = test::progDir();
    options.workerGrace = 1000ms;
    options.localTime = [this] { return m_clock; };
    m_program = std::make_unique<Program>(*m_frontEnd, options);
    ASSERT_TRUE(m_program->startUp().running);
  }
  void TearDown() override {
    if (m_program) (void)m_program->shutDown();
    m_program.reset();
    m_frontEnd.reset();
  }

  // One row whose worker fails at once (nothing listens on port 1): the queue that
  // starts it is soon done.
  void prepareQueue() {
    DownloadList list;
    MessageTable messages;
    DownloadEntry e;
    e.urlText = e.nodeName = "http://127.0.0.1:1/nightly.iso";
    e.infoText = "waiting...";
    e.commandLine = "\"" + test::progDir().string() + "/worker/wget\" --progress=bar:force \"" + e.urlText + "\"";
    list.insertFromTemplate(e, messages);
    const fs::path file = m_env.envarcDir() / "Pullvex" / "Url.list";
    fs::create_directories(file.parent_path());
    const std::vector<std::uint8_t> bytes = encodeUrlList(list);
    ASSERT_TRUE(test::writeFile(file, std::string(bytes.begin(), bytes.end())));
  }
  // Mondays at 10:01, with whenDone after the queue; the clock stands at 10:00 for a
  // tick of the one-second timer.
  void scheduleAtOneMinutePastTen(WhenQueueDone whenDone) {
    ProgramSettings& s = m_program->settings();
    s.scheduleOn = 1;
    s.scheduleDays = 1 << kMonday;
    s.scheduleStart = kTen + 1;
    s.whenQueueDone = static_cast<std::int32_t>(whenDone);
    QTest::qWait(1500);
  }
  QMessageBox* suspendQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QLatin1String("suspendQuestion") && widget->isVisible())
        return qobject_cast<QMessageBox*>(widget);
    return nullptr;
  }

  test::TempDir m_root{"pullvex-schedule"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  test::ScopedEnv m_qpa{"QT_QPA_PLATFORM", "offscreen"};
  fs::path m_busSocket = m_root.path() / "system_bus";
  test::ScopedEnv m_systemBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_busSocket.string()};
  std::unique_ptr<test::RunningProgram> m_bus;
  LocalMinute m_clock{kMonday, kTen};
  std::unique_ptr<QtFrontEnd> m_frontEnd;
  std::unique_ptr<Program> m_program;
};

TEST_F(ScheduleTest, AStartInAMinuteStartsTheQueueAndItsEndQuitsPullvex) {
  scheduleAtOneMinutePastTen(WhenQueueDone::quit);
  EXPECT_FALSE(m_program->queue()->running());
  EXPECT_FALSE(m_program->quitRequested());

  m_clock.minute = kTen + 1;
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_program->queue()->running(); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_program->quitRequested(); }, 20000));
}

TEST_F(ScheduleTest, TheQueuesEndSuspendsTheMachineThroughLogindAfterAYes) {
  FakeLogind logind;
  QDBusConnection bus = QDBusConnection::systemBus();
  ASSERT_TRUE(bus.isConnected());
  ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
  scheduleAtOneMinutePastTen(WhenQueueDone::suspend);

  m_clock.minute = kTen + 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return suspendQuestion() != nullptr; }, 20000));
  EXPECT_TRUE(logind.suspends.empty());  // nothing before the answer
  suspendQuestion()->button(QMessageBox::Yes)->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !logind.suspends.empty(); }, 5000));
  EXPECT_EQ(logind.suspends, std::vector<bool>{true});
  EXPECT_FALSE(m_program->quitRequested());
}

}  // namespace
}  // namespace pullvex
