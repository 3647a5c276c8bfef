// SPDX-License-Identifier: GPL-3.0-or-later
// DOWNLOAD and ADDURL with WAIT through a real scripting port: the answer comes once the
// download's first answer (or the dialog's) is in, the port goes on serving meanwhile,
// and the verdict on a first answer, from the entry as the reports leave it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>

#include "automation/pullvex_cmd.h"
#include "automation/script_commands.h"
#include "automation/script_downloads.h"
#include "automation/script_port.h"
#include "core/download_entry.h"
#include "engine/recording_views.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using namespace std::chrono_literals;

// The program's side as the commands see it, with a first answer the test gives.
class FakeDownloads final : public ScriptDownloads {
 public:
  // A recognisable path made from the profile name, so a test can tell a filled-in directory from
  // one given in the command.
  std::string saveDirFor(const std::string& config) override { return "/profile/" + config; }
  bool selectUnfinished(const std::string& url) override { return url == queuedUrl; }
  // The returned function looks at answer each time it is called, so a test may set the answer
  // long after the command was taken. It holds this, so the fake must outlive whatever keeps the
  // function. watches counts how often a command asked for one.
  PendingAnswer firstAnswerOfNewest() override {
    ++watches;
    return [this] { return answer; };
  }
  std::string queuedUrl;
  std::optional<ScriptResult> answer;
  int watches = 0;
};

class ScriptWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Passing &downloads is what gives the commands a source for first answers; the dialog and the
    // callback take ADDURL and DOWNLOAD.
    auto opened = ScriptPort::open(pullvexScriptCommands(
      dialog,
      [this](const DownloadRequest& request) {
        requests.push_back(request);
        return AddResult::added;
      },
      &downloads));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
  }

  // Runs the blocking client on its own thread, leaving the test thread free to serve the port.
  // The line is captured by value because the thread can outlive the caller's argument, and
  // launch::async rules out a deferred call that would run only at get().
  std::future<ScriptAnswer> send(std::string line) {
    return std::async(std::launch::async, [line] {
      std::ostringstream errors;
      return askScriptCommand(line, errors, {.connectTimeout = 1000ms, .replyTimeout = 10000ms});
    });
  }

  // Serves the port as the event loop does until the answer is in, or for at most `for`.
  bool serveUntil(std::future<ScriptAnswer>& answer, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Looks without blocking, so the port gets its turn between looks. At most 10 ms pass in
      // poll before the next one.
      if (answer.wait_for(0ms) == std::future_status::ready) return true;
      pollfd entry{port->fd(), POLLIN, 0};
      if (::poll(&entry, 1, 10) > 0) port->handleReadable();
    }
    // One last look catches an answer that came during the final round, after the check at its
    // top.
    return answer.wait_for(0ms) == std::future_status::ready;
  }

  // The port is last and so goes first on destruction, before the dialog, downloads and requests
  // that its commands refer to.
  test::TempDir root{"pullvex-script-wait"};
  test::PullvexEnvOverride dirs{root.path()};
  test::RecordingUrlDialog dialog;
  FakeDownloads downloads;
  std::vector<DownloadRequest> requests;
  std::unique_ptr<ScriptPort> port;
};

TEST_F(ScriptWaitTest, DownloadWaitAnswersOnceTheFirstAnswerIsInAndThePortServesMeanwhile) {
  auto waiting = send("DOWNLOAD URL=http://h/a.zip CONFIG=Default SAVEDIR= NAME=a.zip WAIT");
  // The whole 400 ms must pass without a reply, yet the request has already been added by then:
  // WAIT delays the answer, not the download.
  EXPECT_FALSE(serveUntil(waiting, 400ms));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].saveDir, "/profile/Default");  // empty: the profile's own
  EXPECT_EQ(requests[0].fileName, "a.zip");
  EXPECT_EQ(port->pendingAnswers(), 1u);

  // Another command is answered at once while the first one waits.
  auto plain = send("DOWNLOAD URL=http://h/b.zip CONFIG=Default SAVEDIR=/tmp");
  ASSERT_TRUE(serveUntil(plain, 5s));
  EXPECT_EQ(plain.get().code, kScriptOk);
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].saveDir, "/tmp");

  // The function handed out by firstAnswerOfNewest returns nothing until this line; from here on
  // it gives code and reason, which reach the client unchanged.
  downloads.answer = ScriptResult{kScriptOk, "200"};
  ASSERT_TRUE(serveUntil(waiting, 5s));
  const ScriptAnswer answer = waiting.get();
  EXPECT_EQ(answer.code, kScriptOk);
  EXPECT_EQ(answer.reason, "200");
  EXPECT_EQ(port->pendingAnswers(), 0u);
  // Two downloads were added but only one was watched: the command without WAIT never asks for a
  // first answer.
  EXPECT_EQ(downloads.watches, 1);
}

TEST_F(ScriptWaitTest, ARefusalComesBackWithItsReasonAndAQueuedUrlIsNotAddedAgain) {
  // Set before the command is sent, so the verdict is there the first time it is asked for.
  downloads.answer = ScriptResult{kScriptError, "the server refused Pullvex: 403"};
  auto refused = send("DOWNLOAD URL=http://h/a.zip CONFIG=Default SAVEDIR=/tmp WAIT");
  ASSERT_TRUE(serveUntil(refused, 5s));
  const ScriptAnswer answer = refused.get();
  EXPECT_EQ(answer.code, kScriptError);
  EXPECT_EQ(answer.reason, "the server refused Pullvex: 403");

  // downloads.answer still holds the 403 from above, so kScriptOk shows that a URL already in the
  // queue is not judged by a first answer. requests stays at the one entry from the first command.
  downloads.queuedUrl = "http://h/q.zip";
  auto queued = send("DOWNLOAD URL=http://h/q.zip CONFIG=Default SAVEDIR=/tmp WAIT");
  ASSERT_TRUE(serveUntil(queued, 5s));
  EXPECT_EQ(queued.get().code, kScriptOk);
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ScriptWaitTest, AddUrlWaitAnswersWithTheUsersChoiceInTheDialog) {
  struct Case {
    DialogOutcome outcome;
    int code;
  };
  // cancelled is an error, listed is a success at once, and started goes on to the first answer,
  // which is 206 here.
  for (const Case c : {Case{DialogOutcome::cancelled, kScriptError}, Case{DialogOutcome::listed, kScriptOk},
                       Case{DialogOutcome::started, kScriptOk}}) {
    // Each round looks at opened[0], so the dialog of the round before has to go.
    dialog.opened.clear();
    // The download's answer is ready from the start, so the silence checked below can only come
    // from the dialog still being open.
    downloads.answer = ScriptResult{kScriptOk, "206"};
    auto waiting = send("ADDURL URL=http://h/a.zip CONFIG=Default SAVEDIR= WAIT");
    ASSERT_FALSE(serveUntil(waiting, 300ms));
    ASSERT_EQ(dialog.opened.size(), 1u);
    EXPECT_EQ(dialog.opened[0].saveDir, "/profile/Default");
    ASSERT_TRUE(dialog.opened[0].closed);
    // Plays the user closing the dialog; until this call the command has no outcome to report.
    dialog.opened[0].closed(c.outcome);
    ASSERT_TRUE(serveUntil(waiting, 5s));
    EXPECT_EQ(waiting.get().code, c.code);
  }
  EXPECT_EQ(downloads.watches, 1);  // only the started download has a first answer to wait for
}

TEST(FirstAnswer, JudgesTheEntryAsItsReportsLeftIt) {
  struct Case {
    const char* what;
    std::int32_t httpStatus;
    std::int32_t state;
    std::int32_t running;
    std::int32_t finished;
    std::int64_t doneBytes;
    std::optional<int> code;  // none: still waiting
  };
  // Status 0 means no HTTP answer yet, so bytes or the end state decide. 302 and 401 are steps on
  // the way and keep the wait going, while 503 counts as a refusal even though the worker is still
  // trying.
  const Case cases[] = {
    {"just started", 0, stateWorking, 1, 0, 0, std::nullopt},
    {"a redirect", 302, stateWorking, 1, 0, 0, std::nullopt},
    {"asked for credentials", 401, stateWorking, 1, 0, 0, std::nullopt},
    {"200", 200, stateWorking, 1, 0, 0, kScriptOk},
    {"206 of a probe", 206, stateWorking, 1, 0, 0, kScriptOk},
    {"FTP bytes", 0, stateWorking, 1, 0, 10, kScriptOk},
    {"done already", 0, stateDone, 0, 1, 0, kScriptOk},
    {"403", 403, stateWorking, 1, 0, 0, kScriptError},
    {"410", 410, stateFailed, 0, 1, 0, kScriptError},
    {"503 being retried", 503, stateWorking, 1, 0, 0, kScriptError},
    {"refused connection", 0, stateFailed, 0, 1, 0, kScriptError},
    {"queued for its turn", 0, stateWaiting, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    DownloadEntry entry;
    entry.httpStatus = c.httpStatus;
    entry.state = c.state;
    entry.running = c.running;
    entry.finished = c.finished;
    entry.doneBytes = c.doneBytes;
    const std::optional<ScriptResult> verdict = firstAnswerOf(entry);
    // Stops on a mismatch, so that c.code is dereferenced below only when it holds a value.
    ASSERT_EQ(verdict.has_value(), c.code.has_value()) << c.what;
    if (verdict) EXPECT_EQ(verdict->code, *c.code) << c.what;
  }
  // Only the status is set; the reason is put together from it, so the number has to show up in
  // the text.
  DownloadEntry refused;
  refused.httpStatus = 403;
  EXPECT_EQ(firstAnswerOf(refused)->reason, "the server refused Pullvex: 403");
}

}  // namespace
}  // namespace pullvex
