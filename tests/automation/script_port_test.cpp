// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/recording_views.h"
#include "automation/pullvex_cmd.h"
#include "platform/open_file_limit.h"
#include "support/second_user.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives a real scripting port, opened in a temporary runtime directory, and checks its replies,
// its refusal of other users and its limit on waiting clients. ADDURL ends up in a recording
// dialog and DOWNLOAD in the requests vector, so a test can see what each command caused. The port
// has no thread of its own here: it works only while a test calls handleReadable, mostly through
// serveUntil. Clients therefore connect and send first and are served afterwards, and a client
// that blocks, such as the forked stranger or pullvex-cmd, runs beside that loop.
constexpr uid_t kNobody = 65534;

class ScriptPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)raiseOpenFileLimit();  // as the program does: the floods below hold thousands of descriptors
    // The callback captures this and answers every DOWNLOAD with AddResult::added, so a non-zero
    // reply in these tests comes from the command's own checks and not from the adding.
    auto opened = ScriptPort::open(pullvexScriptCommands(dialog, [this](const DownloadRequest& request) {
      requests.push_back(request);
      return AddResult::added;
    }));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
  }

  // Serves the port (as the event loop would) until done() or the time-out.
  void serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    // done() is asked before each round, and it may do work itself: ask() receives inside it. A
    // time-out is not reported, so callers must check the outcome afterwards.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // One test drops the port and goes on waiting for a client program, so a null port sleeps
      // instead of being dereferenced.
      if (!port) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      // The 20 ms limit brings the loop back to done() even when the port stays quiet; a time-out
      // (0) or an error (-1) skips handleReadable.
      pollfd entry{port->fd(), POLLIN, 0};
      if (::poll(&entry, 1, 20) > 0) port->handleReadable();
    }
  }

  // Sends one line as a client and returns the reply text.
  std::string ask(std::string_view line) {
    // Connecting and sending work before the port is served, because the kernel holds the
    // connection in the listen backlog. That is why one thread can play both sides here.
    auto client = connectPort(kScriptPortName, 2s);
    EXPECT_TRUE(client.ok());
    if (!client.ok()) return {};
    PortConnection connection = std::move(client).value();
    EXPECT_TRUE(connection.send({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}).ok());
    ReceiveResult reply;
    // Anything but WouldBlock ends the wait, a closed connection included; a result without a
    // packet then becomes "<no reply>", which no expected text equals.
    serveUntil([&] {
      reply = connection.receive();
      return reply.status != ReceiveStatus::WouldBlock;
    });
    return reply.hasPacket() ? std::string(reply.packet.begin(), reply.packet.end()) : "<no reply>";
  }

  // Order matters: dirs needs root's path, and the port comes last so that it is destroyed first,
  // while the dialog and the requests its commands use still exist.
  test::TempDir root{"pullvex-script"};
  test::PullvexEnvOverride dirs{root.path()};
  test::RecordingUrlDialog dialog;
  std::vector<DownloadRequest> requests;
  std::unique_ptr<ScriptPort> port;
};

TEST_F(ScriptPortTest, AnswersEachCommandWithItsResultCode) {
  EXPECT_EQ(port->server().path(), dirs.runtimeDir() / "Pullvex");
  EXPECT_EQ(ask("ADDURL URL=http://h/a.zip CONFIG=Default SAVEDIR=/tmp"), "0");
  EXPECT_EQ(ask("DOWNLOAD URL=http://h/b.zip CONFIG=Default SAVEDIR=/tmp"), "0");
  EXPECT_EQ(ask("DOWNLOAD CONFIG=Default SAVEDIR=/tmp"), "10 required argument missing: URL");
  // The explicit length carries the zero byte into the string; built from the bare literal it
  // would end at "URL=a" and test a different line.
  EXPECT_EQ(ask(std::string("ADDURL URL=a\0b CONFIG=c SAVEDIR=d", 32)), "10 argument line invalid or too long");
  ASSERT_EQ(dialog.opened.size(), 1u);
  EXPECT_EQ(dialog.opened[0].url, "http://h/a.zip");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "http://h/b.zip");
}

TEST_F(ScriptPortTest, APeerOfAnotherUserIsRefusedBeforeItsCommandIsRead) {
  if (test::ranAsRootElsewhere()) return;
  // Open the way on purpose, as a careless set-up might: only the uid check remains.
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dirs.runtimeDir().c_str(), 0755), 0);
  // Connecting to a Unix socket needs write permission on the socket file and search permission on
  // the directories above it.
  ASSERT_EQ(::chmod(port->server().path().c_str(), 0777), 0);
  const std::string path = port->server().path().string();
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    // The child leaves by _exit so that it never runs the parent's test code or exit handlers, and
    // each code names the step that failed: 90 identity, 1 connect, 2 silence for 5 s, 3 an
    // answer.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
    const char line[] = "DOWNLOAD URL=http://evil/x CONFIG=Default SAVEDIR=/tmp";
    (void)::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1) ::_exit(2);
    char reply[16];
    // A close shows as 0 bytes, or as ECONNRESET when the other side closed with the sent command
    // still unread. Both count as a refusal.
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 3);  // closed, never answered
  }
  std::atomic<bool> ended{false};
  int status = 0;
  // waitpid blocks, so it gets its own thread while this one serves the port. The 8 s below
  // outlast the child's own 5 s poll.
  std::thread waiter([&] {
    ::waitpid(stranger, &status, 0);
    ended = true;
  });
  serveUntil([&] { return ended.load(); }, 8s);
  waiter.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger's connection was closed without an answer";
  EXPECT_EQ(port->refusedPeers(), 1);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(ask("ADDURL URL=http://h/a.zip CONFIG=Default SAVEDIR=/tmp"), "0") << "the user still gets through";
}

TEST_F(ScriptPortTest, ASilentClientDoesNotHoldUpOthers) {
  auto silent = connectPort(kScriptPortName, 2s);
  ASSERT_TRUE(silent.ok());
  // Goes on only once the port has taken the silent client, so the next command really competes
  // with it.
  serveUntil([&] { return port->waitingClients() == 1; });
  EXPECT_EQ(ask("ADDURL URL=http://h/a.zip CONFIG=Default SAVEDIR=/tmp"), "0");
  std::vector<PortConnection> crowd;
  // With the silent client this makes five connections more than the cap.
  for (std::size_t i = 0; i < ScriptPort::kMaxWaitingClients + 4; ++i) {
    auto client = connectPort(kScriptPortName, 2s);
    ASSERT_TRUE(client.ok());
    crowd.push_back(std::move(client).value());
  }
  serveUntil([&] { return port->waitingClients() == ScriptPort::kMaxWaitingClients; }, 2s);
  EXPECT_LE(port->waitingClients(), ScriptPort::kMaxWaitingClients);
  EXPECT_EQ(ask("DOWNLOAD URL=http://h/b.zip CONFIG=Default SAVEDIR=/tmp"), "0");
}

// A flood of held connections: the port never holds more than its cap, answers each
// client it has taken, and the user's command still gets through.
TEST_F(ScriptPortTest, AFloodOfHeldConnectionsStaysUnderTheCapAndTheUserGetsThrough) {
  // Keeps the client ends open until the test ends, so no slot is freed by a client going away.
  std::vector<PortConnection> flood;
  for (int i = 0; i < 2000; ++i) {
    auto client = connectPort(kScriptPortName);  // one attempt: a full backlog refuses
    if (client) flood.push_back(std::move(client).value());
    // The port is served on only 32 of the 2000 rounds (0, 64, up to 1984), so connections pile up
    // between them.
    if (i % 64 == 0) {
      pollfd entry{port->fd(), POLLIN, 0};
      if (::poll(&entry, 1, 0) > 0) port->handleReadable();
    }
    EXPECT_LE(port->waitingClients(), ScriptPort::kMaxWaitingClients);
  }
  // Shows that the flood was real: well over the cap got connected, not just refused at the
  // backlog.
  EXPECT_GT(flood.size(), 2 * ScriptPort::kMaxWaitingClients);
  EXPECT_EQ(ask("DOWNLOAD URL=http://h/b.zip CONFIG=Default SAVEDIR=/tmp"), "0");
  EXPECT_LE(port->waitingClients(), ScriptPort::kMaxWaitingClients);
}

TEST(PullvexCmdLine, QuotesOnlyWhatNeedsIt) {
  // In NAME=value only the value is quoted, otherwise the whole word. An empty value becomes ""
  // and an inner quote gets a backslash.
  const std::vector<std::string> args = {"ADDURL",   "URL=http://h/a b.zip", "CONFIG=Default", "SAVEDIR=", "two words",
                                         "say \"x\""};
  EXPECT_EQ(joinCommandArguments(args),
            "ADDURL URL=\"http://h/a b.zip\" CONFIG=Default SAVEDIR=\"\" \"two words\" \"say \\\"x\\\"\"");
}

// The real pullvex-cmd against the port: the command line arrives whole, the exit
// status is the result code.
TEST_F(ScriptPortTest, PullvexCmdExitsWithTheResultCode) {
  const std::string cmd = (test::progDir() / "pullvex-cmd").string();
  // The program blocks until it has its reply, so it runs on a second thread while this one
  // serves. run is read only after join, when its writer has finished.
  auto runCmd = [&](std::vector<std::string> args) {
    args.insert(args.begin(), cmd);
    std::atomic<bool> done{false};
    test::ProgramRun run;
    std::thread client([&] {
      run = test::runProgram(args, 20s);
      done = true;
    });
    serveUntil([&] { return done.load(); }, 20s);
    client.join();
    return run;
  };
  const fs::path saveDir = root.path() / "new files";
  test::ProgramRun ok = runCmd({"ADDURL", "URL=http://h/a b.zip", "CONFIG=My profile", "SAVEDIR=" + saveDir.string()});
  EXPECT_EQ(ok.exitStatus, 0) << ok.stderrText;
  ASSERT_EQ(dialog.opened.size(), 1u);
  EXPECT_EQ(dialog.opened[0].url, "http://h/a b.zip");
  EXPECT_EQ(dialog.opened[0].profileName, "My profile");
  EXPECT_EQ(dialog.opened[0].saveDir, saveDir.string());

  test::ProgramRun refused = runCmd({"DOWNLOAD", "CONFIG=Default"});
  EXPECT_EQ(refused.exitStatus, 10);
  EXPECT_NE(refused.stderrText.find("required argument missing"), std::string::npos) << refused.stderrText;
  EXPECT_TRUE(requests.empty());

  port.reset();  // Pullvex is gone
  // With no port to reach, the status is 20, distinct from the 10 of a command the port refused.
  test::ProgramRun unreachable = runCmd({"ADDURL", "URL=a", "CONFIG=b", "SAVEDIR=c"});
  EXPECT_EQ(unreachable.exitStatus, 20);
  EXPECT_NE(unreachable.stderrText.find("not running"), std::string::npos) << unreachable.stderrText;
}

}  // namespace
}  // namespace pullvex
