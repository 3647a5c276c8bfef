// SPDX-License-Identifier: GPL-3.0-or-later
// Launching real (fake) worker processes: the handshake, the reports, Stop, and every
// way a worker can fail to serve its download.
#include "engine/worker_launcher.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>

#include "engine/launch_fixture.h"
#include "platform/paths.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture; the separate name gives these tests a suite of their own. The
// launcher, list, engine, error recorder and pump helpers all come from LaunchFixture.
class WorkerLauncherTest : public LaunchFixture {};

// Drives one worker from launch to reaping. The script's reports fill the entry step by step: 78
// sets the saved file, 103 the total of 1234 bytes, and 999 ends it as done.
TEST_F(WorkerLauncherTest, PlainDownloadHandshakesAndReportsToSuccess) {
  const std::string records = tmp.file("records");
  const std::string script = writeScript("plain", "record " + records +
                                                    "\ninit 7\nconnect\n"
                                                    "report 78 /tmp/file.zip\n"
                                                    "report 103 1234\n"
                                                    "report 999\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  const RowId row = lastRow();
  // The reference is used across the pumping below, so the entry has to stay in the list until the
  // test ends.
  DownloadEntry& entry = *list.entry(row);
  // The first launch takes id 1 and moves the counter on to 2; the worker is later checked to have
  // been told the same id.
  EXPECT_EQ(entry.downloadId, 1);
  EXPECT_EQ(engine.nextDownloadId, 2);
  EXPECT_GT(entry.workerTask, 0);
  EXPECT_EQ(entry.segMode, segModePlain);

  // Handshake and reports are handled while the loop is pumped, so the final values can be read
  // only after this.
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(entry.state, stateDone);
  EXPECT_EQ(entry.running, 0);
  EXPECT_EQ(entry.savedFile, "/tmp/file.zip");
  EXPECT_EQ(entry.totalBytes, 1234);

  const auto seen = readRecords(records);
  ASSERT_EQ(seen.size(), 2u);  // before and after the handshake
  EXPECT_EQ(seen[1].at("init"), "1");
  EXPECT_EQ(seen[1].at("mode"), "7") << "a plain download's mode comes back as sent";
  EXPECT_EQ(seen[1].at("id"), "1");
  EXPECT_EQ(seen[1].at("proxy"), "proxy.example:3128");
  EXPECT_EQ(seen[1].at("pid"), std::to_string(entry.workerTask));
  // The worker records its arguments joined with '|', so a separator next to the text shows where
  // an argument starts or ends.
  EXPECT_NE(seen[1].at("args").find("--progress=bar:force|"), std::string::npos);
  EXPECT_NE(seen[1].at("args").find("|fake:" + script), std::string::npos);

  // The final report can be handled before the process has ended. Pumping on until the registry is
  // empty makes the process check below meaningful; the entry still holds the pid then.
  ASSERT_TRUE(pump([&] { return launcher->registry().size() == 0; }));
  EXPECT_FALSE(processExists(entry.workerTask)) << "the ended worker is reaped";
  EXPECT_TRUE(errors.shown.empty());
}

// Follows one password through three places: quoted in the stored command line, absent from the
// process's visible command line, and unquoted in the arguments the worker receives.
TEST_F(WorkerLauncherTest, CredentialsTravelOnFd3AsSingleArgumentsAndNeverInCmdline) {
  const std::string records = tmp.file("records");
  // Recording after init means the arguments are noted once the handshake is over, and hang keeps
  // the process alive while its /proc entry is read.
  const std::string script = writeScript("hang", "init\nrecord " + records + "\nhang\n");
  DownloadRequest request = scriptRequest(script);
  request.saveDir = tmp.file("save dir");
  request.httpAuth = 1;
  request.httpUser = "alice";
  // The space and the quote are there on purpose: the first would split an unquoted argument, the
  // second would end a quoted one too early.
  request.httpPassword = "s3cret pass\"word";
  ASSERT_EQ(launcher->addDownload(request), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  ASSERT_EQ(entry.running, 1);
  // The stored form is escaped: the password s3cret pass"word appears as "s3cret pass\"word", with
  // a backslash before the inner quote.
  EXPECT_NE(entry.commandLine.find("-P \"" + request.saveDir +
                                   "\" --http-user=\"alice\" "
                                   "--http-pass=\"s3cret pass\\\"word\" \"fake:"),
            std::string::npos)
    << entry.commandLine;

  // The handshake is answered without waiting for it: the new worker may not have
  // replaced the spawned copy of this program yet.
  std::string cmdline;
  EXPECT_TRUE(pump([&] {
    cmdline = readFile("/proc/" + std::to_string(entry.workerTask) + "/cmdline");
    return cmdline.rfind(PULLVEX_FAKE_WORKER, 0) == 0;
  }))
    << cmdline;
  // /proc ends each argument with a NUL, so full equality proves that there are just two
  // arguments. The NUL is appended as a character because a "\0" string literal would append
  // nothing.
  EXPECT_EQ(cmdline, std::string(PULLVEX_FAKE_WORKER) + '\0' + "--pullvex-args-fd=3" + '\0');
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos);

  ASSERT_TRUE(pump([&] { return !readRecords(records).empty(); }));
  const std::string args = readRecords(records).at(0).at("args");
  // On the worker's side the quotes and backslashes of the stored form are gone, and the spaces in
  // the directory and the password have not split either argument.
  EXPECT_NE(args.find("|-P|" + request.saveDir + "|--http-user=alice|--http-pass=s3cret pass\"word|"),
            std::string::npos)
    << args;
}

// Plays the two halves of Stop by hand, first the entry and then the signal, and checks that the
// worker's end does not overwrite the waiting state.
TEST_F(WorkerLauncherTest, StoppedWorkerIsInterruptedOnceAndReaped) {
  const std::string script = writeScript("hang", "init\nconnect\nhang\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  DownloadEntry& entry = *list.entry(lastRow());
  const std::int32_t pid = entry.workerTask;
  ASSERT_TRUE(processExists(pid));

  // What Stop does to the entry, then the signal through the registry.
  entry.running = 0;
  // Entry fields are set before the signal, so whenever the worker's end is noticed, the entry
  // already counts as stopped and not as running.
  entry.state = stateWaiting;
  EXPECT_TRUE(engine.workers->interrupt(pid));
  ASSERT_TRUE(pump([&] { return launcher->registry().size() == 0; }));
  EXPECT_FALSE(processExists(pid));
  // Once a process is reaped the system may give its pid to another one, so the registry must
  // refuse a pid it no longer holds.
  EXPECT_FALSE(engine.workers->interrupt(pid)) << "an ended, reaped worker is never signalled";
  EXPECT_EQ(entry.state, stateWaiting) << "a stopped download is not marked failed";
  EXPECT_FALSE(logHas(entry, "final report"));
}

// One way to miss the handshake: the script makes the fake worker fail, and reason is a part of
// the text expected both in the entry's log and in the error shown. PrintTo lets test output show
// the name instead of raw bytes.
struct HandshakeFailure {
  const char* name;
  const char* script;
  const char* reason;
  friend void PrintTo(const HandshakeFailure& value, std::ostream* out) { *out << value.name; }
};

// WithParamInterface is used because LaunchFixture already brings in the test base class;
// TestWithParam would bring in a second one.
class HandshakeFailureTest : public LaunchFixture, public ::testing::WithParamInterface<HandshakeFailure> {};

// Checks the whole clean-up after a failed handshake, in order: the entry, the single error, the
// counters, the port, the process, and then a fresh launch.
TEST_P(HandshakeFailureTest, LeavesTheEntryFailedAndTheProgramGoesOn) {
  const HandshakeFailure& failure = GetParam();
  const std::string script = writeScript("fail", failure.script);
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  EXPECT_EQ(entry.running, 1) << "the handshake is answered from the loop, not waited for";
  ASSERT_TRUE(pumpUntilFinished(lastRow()));
  EXPECT_EQ(entry.state, stateFailed);
  EXPECT_EQ(entry.running, 0);
  EXPECT_EQ(entry.infoText, "Download failed");
  EXPECT_TRUE(logHas(entry, failure.reason)) << entry.logText;
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_NE(errors.shown[0].find(failure.reason), std::string::npos) << errors.shown[0];
  // Both counts must return to zero, or the failed launch would still be held as a running worker
  // or an awaited handshake.
  EXPECT_EQ(engine.runningWorkers, 0);
  EXPECT_EQ(launcher->handshakes().waiting(), 0u);

  auto runtime = runtimeDir();
  ASSERT_TRUE(runtime.ok());
  EXPECT_FALSE(std::filesystem::exists(runtime.value() / "PullvexInitP")) << "the init port is deleted";
  // A script that hangs does not end by itself, so the registry empties only when the launcher
  // ends that worker; hence the longer limit.
  EXPECT_TRUE(pump([&] { return launcher->registry().size() == 0; }, 15s)) << "no worker is left behind";

  // The next download still launches.
  const std::string good = writeScript("good", "init\nconnect\nreport 999\n");
  // The port was deleted above, so this launch succeeds only if a new one is opened for it.
  ASSERT_EQ(launcher->addDownload(scriptRequest(good)), AddResult::added);
  const RowId next = lastRow();
  ASSERT_TRUE(pumpUntilFinished(next));
  EXPECT_EQ(list.entry(next)->state, stateDone);
}

// The first two cases run into the time-out, the third connects but sends bytes that cannot be
// decoded, and the last two end early, by exit code and by signal. The "1.5 seconds" ties the
// first case to the fixture's default time-out, so both must change together.
INSTANTIATE_TEST_SUITE_P(
  Workers, HandshakeFailureTest,
  ::testing::Values(HandshakeFailure{"NeverConnects", "hang\n", "sent no init message within 1.5 seconds"},
                    HandshakeFailure{"ConnectsAndStaysSilent", "init-silent\n", "sent no init message"},
                    HandshakeFailure{"SendsABrokenInit", "init-garbage\n", "does not match the layout"},
                    HandshakeFailure{"ExitsAtOnce", "exit 3\n", "ended before its handshake (exit code 3)"},
                    HandshakeFailure{"Crashes", "crash\n", "ended before its handshake (killed by signal 11)"}),
  [](const auto& info) { return std::string(info.param.name); });

// A time-out and the German phrase it must produce; the phrase covers number and unit together.
struct GermanTimeout {
  std::chrono::milliseconds timeout;
  const char* reason;
  friend void PrintTo(const GermanTimeout& value, std::ostream* out) { *out << value.timeout.count() << " ms"; }
};

// The time-out's unit follows the count in the catalog's language.
class GermanHandshakeTimeoutTest : public LaunchFixture, public ::testing::WithParamInterface<GermanTimeout> {
 protected:
  // Set in the constructor so that the value is in place before SetUp runs; the parameter is
  // already available here.
  GermanHandshakeTimeoutTest() { handshakeTimeout = GetParam().timeout; }
  void SetUp() override {
    // The catalog is switched to German before the base fixture sets itself up. A failed assertion
    // here ends SetUp, and the test body is then not run.
    ASSERT_TRUE(localizeMessages(messages, PULLVEX_PROGDIR));
    LaunchFixture::SetUp();
  }
  // As a member it is constructed before the constructor's body and lives through SetUp and the
  // test, so LANGUAGE is already "de" when the catalog is localized.
  ScopedEnv language{"LANGUAGE", "de"};
};

TEST_P(GermanHandshakeTimeoutTest, TellsTheTimeOutInTheFormOfItsCount) {
  ASSERT_EQ(launcher->addDownload(scriptRequest(writeScript("hang", "hang\n"))), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  ASSERT_TRUE(pumpUntilFinished(lastRow()));
  EXPECT_TRUE(logHas(entry, GetParam().reason)) << entry.logText;
}

// 1000 ms gives the singular "1 Sekunde", 2000 ms the plural, and 1500 ms a fraction, which takes
// the plural and keeps the decimal point.
INSTANTIATE_TEST_SUITE_P(Counts, GermanHandshakeTimeoutTest,
                         ::testing::Values(GermanTimeout{1000ms, "innerhalb von 1 Sekunde"},
                                           GermanTimeout{2000ms, "innerhalb von 2 Sekunden"},
                                           GermanTimeout{1500ms, "innerhalb von 1.5 Sekunden"}));

TEST_F(WorkerLauncherTest, MissingWorkerProgramFailsTheEntry) {
  LauncherOptions options;
  options.workerPath = tmp.file("no-such-worker");
  options.progDir = tmp.path();
  options.handshakeTimeout = kTestHandshakeTimeout;
  // The old launcher is destroyed first. Assigning directly would build the new one while the old
  // one still existed on the same engine.
  launcher.reset();
  launcher = std::make_unique<WorkerLauncher>(engine, options);
  // A program that cannot be started still counts as added: the entry stays in the list and
  // carries the failure. It has failed by the time the call returns, so nothing is pumped here.
  ASSERT_EQ(launcher->addDownload(scriptRequest(writeScript("x", "init\n"))), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  EXPECT_EQ(entry.state, stateFailed);
  EXPECT_TRUE(logHas(entry, "could not be started")) << entry.logText;
}

// Loses two workers after a good handshake: one connects, reports a file and crashes, the other
// exits with code 5 without ever connecting for reports.
TEST_F(WorkerLauncherTest, WorkerThatDiesAfterItsHandshakeFailsItsEntry) {
  const std::string dies = writeScript("dies", "init\nconnect\nreport 78 /tmp/x\ncrash\n");
  const std::string quits = writeScript("quits", "init\nexit 5\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(dies)), AddResult::added);
  const RowId diedRow = lastRow();
  ASSERT_EQ(launcher->addDownload(scriptRequest(quits)), AddResult::added);
  const RowId quitRow = lastRow();

  ASSERT_TRUE(pumpUntilFinished(diedRow));
  ASSERT_TRUE(pumpUntilFinished(quitRow));
  for (const RowId row : {diedRow, quitRow}) {
    const DownloadEntry& entry = *list.entry(row);
    EXPECT_EQ(entry.state, stateFailed);
    EXPECT_EQ(entry.running, 0);
    EXPECT_EQ(entry.infoText, "Download failed");
  }
  // Either text is right, because the broken connection and the ended process are noticed
  // separately and either may come first.
  EXPECT_TRUE(logHas(*list.entry(diedRow), "broke before its final report") ||
              logHas(*list.entry(diedRow), "killed by signal 11"))
    << list.entry(diedRow)->logText;
  // This worker had no report connection that could break, so only its exit can reveal the loss,
  // and the text is certain.
  EXPECT_TRUE(logHas(*list.entry(quitRow), "ended without a final report (exit code 5)"))
    << list.entry(quitRow)->logText;
}

// Guards the race between a worker's last report and its exit. Five quick workers give the two
// events more chances to arrive in the unfavourable order.
TEST_F(WorkerLauncherTest, FinalReportJustBeforeTheEndIsNotALostWorker) {
  const std::string script = writeScript("quick", "init\nconnect\nreport 999\nexit 0\n");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  ASSERT_TRUE(pump([&] { return launcher->registry().size() == 0; }));
  // The registry can be empty while reports still wait in the port; draining it handles them
  // before the states are checked.
  port->drain();
  for (const RowId row : list.children(noRow)) {
    EXPECT_EQ(list.entry(row)->state, stateDone);
    EXPECT_FALSE(logHas(*list.entry(row), "final report")) << list.entry(row)->logText;
  }
}

// The refusal comes before a row is inserted, so the list stays empty and the error is the only
// trace of the request.
TEST_F(WorkerLauncherTest, ScriptRequestWithoutProfilesIsRefused) {
  profileNames.clear();
  EXPECT_EQ(launcher->addDownload(scriptRequest(writeScript("x", "init\n"))), AddResult::refused);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0], "Couldn't find any download profile!\nPlease go to Prefs->Download to create one.");
}

TEST_F(WorkerLauncherTest, EmptyUrlIsRefusedAndAddToListDoesNotLaunch) {
  DownloadRequest request = scriptRequest("");
  request.url.clear();
  EXPECT_EQ(launcher->addDownload(request), AddResult::refused);
  EXPECT_EQ(errors.shown.at(0), "No URL given!");

  request = scriptRequest(writeScript("x", "init\n"));
  // With startNow at 0 the request is only stored: the row exists, but no process is started and
  // the id stays 0, since ids are given out at launch.
  request.startNow = 0;
  ASSERT_EQ(launcher->addDownload(request), AddResult::added);
  const DownloadEntry& entry = *list.entry(lastRow());
  EXPECT_EQ(entry.state, stateWaiting);
  EXPECT_EQ(entry.downloadId, 0);
  EXPECT_EQ(entry.logText, "Waiting for start signal");
  EXPECT_EQ(launcher->registry().size(), 0u);
}

// The return value is 0 when a worker was launched and 1 when nothing was done. Five calls cover
// no selection, a waiting entry, a running one and a finished one.
TEST_F(WorkerLauncherTest, StartRelaunchesTheStoredCommandWithANewId) {
  const std::string script = writeScript("ok", "init\nconnect\nreport 999\n");
  DownloadRequest request = scriptRequest(script);
  request.startNow = 0;
  ASSERT_EQ(launcher->addDownload(request), AddResult::added);
  const RowId row = lastRow();
  EXPECT_EQ(launcher->startSelectedDownload(), 1) << "nothing selected";
  list.setActiveRow(row);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(list.entry(row)->downloadId, 1);
  EXPECT_EQ(launcher->startSelectedDownload(), 1) << "it runs";
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(list.entry(row)->state, stateDone);
  // A finished entry may be started again; it keeps its row but takes the next id, 2.
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(list.entry(row)->downloadId, 2);
  // Two launches leave two of each line, so the calls that returned 1 logged neither.
  EXPECT_EQ(std::count(window.logLines.begin(), window.logLines.end(), "Download process started!"), 2);
  EXPECT_EQ(std::count(window.logLines.begin(), window.logLines.end(), "Pullvex calls Wget demon..."), 2);
  // Lets the second run end before the fixture is torn down.
  ASSERT_TRUE(pumpUntilFinished(row));
}

// The entry is put into the list directly, without addDownload, so it has a URL but no stored
// command. Start must then leave it as it was and show no error.
TEST_F(WorkerLauncherTest, StartOnAnEntryWithoutCommandLineDoesNothing) {
  auto entry = std::make_unique<DownloadEntry>();
  entry->urlText = "http://example/file";
  const RowId row = list.insertRow(std::move(entry));
  list.setActiveRow(row);
  EXPECT_EQ(launcher->startSelectedDownload(), 1);
  EXPECT_EQ(list.entry(row)->state, stateWaiting);
  EXPECT_EQ(list.entry(row)->downloadId, 0);
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(WorkerLauncherTest, ShutdownKillsAWorkerThatIgnoresStop) {
  // ignore-stop comes before init, so the worker already disregards the signal when it makes its
  // handshake.
  const std::string script = writeScript("stubborn", "ignore-stop\ninit\nhang\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  const std::int32_t pid = list.entry(lastRow())->workerTask;
  ASSERT_TRUE(processExists(pid));
  // Waits up to 200 ms for workers to end on request, then kills the rest. It returns with the
  // registry already empty, so no pumping follows.
  launcher->registry().stopAll(200ms);
  EXPECT_EQ(launcher->registry().size(), 0u);
  EXPECT_FALSE(processExists(pid)) << "killed and reaped";
}

TEST_F(WorkerLauncherTest, HandshakeAnswersOnlyTheWorkerItStarted) {
  const std::string records = tmp.file("records");
  // The 300 ms sleep leaves the port open with the real worker still absent, which gives the
  // thread below time to connect first.
  const std::string script = writeScript("late", "sleep 300\ninit\nrecord " + records + "\nhang\n");
  // Another process of the user (here: this test) tries to take the handshake first.
  std::atomic<bool> stop{false};
  // Atomic because the thread writes these counters while the test's own thread is running.
  std::atomic<int> answered{0};
  std::atomic<int> tried{0};
  std::thread intruder([&] {
    while (!stop) {
      auto connection = connectPort(kInitPortName, 20ms);
      // The port exists only around a launch, so failed attempts are expected and simply repeated.
      if (!connection) continue;
      WorkerInitMessage message;
      message.workerTask = static_cast<std::int32_t>(::getpid());
      if (!connection.value().send(encodeInitMessage(message))) continue;
      // Counted only after a message was sent; the later check that it is above zero shows that
      // the refusal was really put to the test.
      ++tried;
      if (connection.value().receive(100ms).hasPacket()) ++answered;
    }
  });
  ASSERT_EQ(launcher->addDownload(scriptRequest(script)), AddResult::added);
  // No handshake is waited for once the real worker has had its answer, in spite of the other
  // connections made meanwhile.
  ASSERT_TRUE(pump([&] { return launcher->handshakes().waiting() == 0; }));
  stop = true;
  intruder.join();
  EXPECT_GT(tried, 0);
  EXPECT_EQ(answered, 0);
  const DownloadEntry& entry = *list.entry(lastRow());
  EXPECT_EQ(entry.running, 1);
  ASSERT_TRUE(pump([&] { return !readRecords(records).empty(); }));
  // The answer reached the right process: the worker's recorded id and pid are those of its entry.
  EXPECT_EQ(readRecords(records).at(0).at("id"), std::to_string(entry.downloadId));
  EXPECT_EQ(readRecords(records).at(0).at("pid"), std::to_string(entry.workerTask));
}

}  // namespace
}  // namespace pullvex::test

namespace pullvex::test {
namespace {

// Segment workers are spawned on other threads, so a worker may connect before the
// loop knows its pid. Such a connection of a child is kept while starts are pending and
// answered once its pid is expected; without a pending start it is closed unanswered,
// and so is one of any other process of the user, whatever is pending.
struct EarlyHandshakeCase {
  const char* name;
  bool fromAChild;  // a started worker; else this test's own process connects
  std::size_t pendingStarts;
  bool startsSettleFirst;  // no start is pending any more before the pid is expected
  // The expected outcome; when it is false, the settled callback must not have run either.
  bool answered;
  friend void PrintTo(const EarlyHandshakeCase& value, std::ostream* out) { *out << value.name; }
};

class EarlyHandshakeTest : public LaunchFixture, public ::testing::WithParamInterface<EarlyHandshakeCase> {
 protected:
  // Serves the port until done() holds or the span is over. It does not tell which of the two
  // happened, so callers check the outcome themselves.
  void handleFor(InitHandshakes& handshakes, std::chrono::milliseconds span, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // Polling in slices of 20 ms lets done() be checked even when nobody connects; handleReady
      // is called after each slice, ready or not.
      pollfd ready{handshakes.pollFd(), POLLIN, 0};
      (void)::poll(&ready, 1, 20);
      handshakes.handleReady();
    }
  }
};

// Order is the point here: the connection arrives first, the pending starts may then settle, and
// only after that is the pid expected.
TEST_P(EarlyHandshakeTest, IsAnsweredOnlyWhenItIsAChildWhoseStartWasPending) {
  const EarlyHandshakeCase& c = GetParam();
  std::vector<std::pair<std::int32_t, std::string>> settled;
  // Each settled handshake is noted with its pid and failure text; an empty text means that it
  // succeeded.
  InitHandshakes handshakes([&](std::int32_t pid, const std::string& failure) { settled.emplace_back(pid, failure); },
                            5s, messages);
  ASSERT_TRUE(handshakes.openPort());
  // No pid is expected yet, so the port is held open explicitly for the early connection.
  handshakes.holdPort(true);
  handshakes.setPendingStarts(c.pendingStarts);
  const std::string records = tmp.file("records");
  std::optional<pullvex::ChildProcess> child;
  std::optional<PortConnection> connection;
  std::int32_t pid = static_cast<std::int32_t>(::getpid());
  if (c.fromAChild) {
    const std::string script = writeScript("early", "init\nrecord " + records + "\nhang\n");
    // Spawned directly and not through the launcher, so the handshakes learn this pid only from
    // expect() further down.
    auto started = spawnProcess(PULLVEX_FAKE_WORKER, {PULLVEX_FAKE_WORKER, "--pullvex-args-fd=3"},
                                std::vector<std::string>{"--fake-script=" + script});
    ASSERT_TRUE(started.ok());
    child = std::move(started).value();
    pid = child->pid();
  } else {
    auto connected = connectPort(kInitPortName, 2s);
    ASSERT_TRUE(connected.ok());
    connection = std::move(connected).value();
    WorkerInitMessage init;
    init.workerTask = pid;
    ASSERT_TRUE(connection->send(encodeInitMessage(init)));
  }
  // Until the connection is kept or closed: the child ends when it is closed.
  handleFor(handshakes, c.fromAChild ? 3s : 300ms,
            [&] { return handshakes.kept() > 0 || (child && child->tryReap()); });
  // A connection kept so far loses its reason to be kept, so the later expect() must find none to
  // answer.
  if (c.startsSettleFirst) handshakes.setPendingStarts(0);
  HandshakeAnswer answer;
  answer.downloadId = 42;
  handshakes.expect(pid, answer);
  if (c.answered) {
    handleFor(handshakes, 5s, [&] { return !settled.empty(); });
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].second, "");
    ASSERT_TRUE(waitUntil([&] { return !readRecords(records).empty(); }, 5s));
    EXPECT_EQ(readRecords(records).at(0).at("id"), "42");
  } else {
    // The condition stays false on purpose: that nothing was settled can only be shown by waiting
    // out the whole span.
    handleFor(handshakes, 200ms, [] { return false; });
    EXPECT_TRUE(settled.empty());
    EXPECT_TRUE(handshakes.waitsFor(pid)) << "its own handshake may still come";
    if (child) {
      EXPECT_TRUE(child->waitForExit(5s).has_value()) << "closed unanswered, the worker ends";
    } else {
      // Closed with the init message unread: the peer sees its end or a reset.
      const ReceiveResult reply = connection->receive(200ms);
      EXPECT_TRUE(reply.status == ReceiveStatus::Closed || reply.status == ReceiveStatus::Failed)
        << "closed unanswered, not left waiting";
    }
  }
  // In the answered case the script ends in hang, so the child has to be killed and reaped here.
  if (child) {
    (void)child->kill();
    (void)child->waitForExit(5s);
  }
}

// With one start pending the child is kept and gets id 42; with none it is closed; with one that
// settles first it is kept and then closed. Four pending starts do not help a process that is not
// a child.
INSTANTIATE_TEST_SUITE_P(
  Cases, EarlyHandshakeTest,
  ::testing::Values(EarlyHandshakeCase{"keptWhileAStartIsPending", true, 1, false, true},
                    EarlyHandshakeCase{"closedWithoutAPendingStart", true, 0, false, false},
                    EarlyHandshakeCase{"closedWhenThePendingStartsSettleWithoutIt", true, 1, true, false},
                    EarlyHandshakeCase{"anotherProcessClosedWhileStartsArePending", false, 4, false, false}),
  [](const ::testing::TestParamInfo<EarlyHandshakeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pullvex::test
