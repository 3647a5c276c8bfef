// SPDX-License-Identifier: GPL-3.0-or-later
// A flood on the scripting port, as a script or the browser host can send it: ADDURL
// opens one dialog at a time with the others waiting their turn, and DOWNLOAD beyond a
// sane number of running downloads adds rows that start as others end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include <QLabel>
#include <QLineEdit>

#include "automation/pullvex_cmd.h"
#include "queue/queue_runner.h"
#include "ui/url_dialog.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;

class ScriptFloodTest : public ProgramFixture {
 protected:
  void SetUp() override {
    withAutomation = true;
    startProgram();
  }

  // Sends the lines one after the other from another thread, as separate clients do,
  // while the program's loop runs here; the codes that came back.
  std::vector<int> send(const std::vector<std::string>& lines) {
    std::vector<int> codes;
    std::atomic<bool> done{false};
    std::thread client([&] {
      for (const std::string& line : lines) {
        std::ostringstream errors;
        codes.push_back(sendScriptCommand(line, errors));
      }
      done = true;
    });
    const bool sent = waitFor([&] { return done.load(); }, 120s);
    client.join();
    EXPECT_TRUE(sent);
    return codes;
  }

  [[nodiscard]] UrlDialogs& dialogs() const { return *m_frontEnd->urlDialogs(); }
};

TEST_F(ScriptFloodTest, AddUrlOpensOneDialogAtATimeAndTheRestWait) {
  constexpr int kCommands = 1005;  // a few more than may wait
  std::vector<std::string> lines;
  for (int i = 0; i < kCommands; ++i)
    lines.push_back("ADDURL URL=http://127.0.0.1/file" + std::to_string(i) + ".zip CONFIG=Default SAVEDIR=");
  const std::vector<int> codes = send(lines);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), kCommands);
  ASSERT_EQ(dialogs().openDialogs().size(), 1u);
  EXPECT_EQ(dialogs().waitingCount(), UrlDialogs::kMaxWaiting);
  UrlDialog* first = dialogs().openDialogs().front();
  EXPECT_EQ(first->urlField()->text(), QStringLiteral("http://127.0.0.1/file0.zip"));
  EXPECT_TRUE(first->waitingNote()->isVisibleTo(first));
  EXPECT_EQ(first->waitingNote()->text(), QStringLiteral("1000 more waiting"));

  // Cancel: the next one opens in its place, one fewer waits.
  first->closeUrlDialog();
  ASSERT_TRUE(waitFor([&] { return dialogs().openDialogs().size() == 1 && dialogs().openDialogs().front() != first; }));
  UrlDialog* second = dialogs().openDialogs().front();
  EXPECT_EQ(second->urlField()->text(), QStringLiteral("http://127.0.0.1/file1.zip"));
  EXPECT_EQ(second->waitingNote()->text(), QStringLiteral("999 more waiting"));

  // The Add button is the user's own: its dialog opens beside the waiting ones.
  m_frontEnd->urlDialogs()->openUrlDialog(DialogFill{});
  EXPECT_EQ(dialogs().openDialogs().size(), 2u);
  EXPECT_EQ(dialogs().waitingCount(), 999u);
}

TEST_F(ScriptFloodTest, DownloadsBeyondTheLimitWaitAndStartAsOthersEnd) {
  constexpr int kFiles = 60;
  std::vector<std::string> lines;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    ASSERT_TRUE(writePatternFile(docs() / name, 512 * 1024));
    lines.push_back("DOWNLOAD URL=" + nginx().url("/slow/" + name) + " CONFIG=Default SAVEDIR=" + saveDir().string());
  }
  int mostRunning = 0;
  auto countRunning = [&] {
    int running = 0;
    for (const RowId row : list().children(noRow)) running += entry(row).running;
    mostRunning = std::max(mostRunning, running);
    return running;
  };
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (const std::string& line : lines) {
      std::ostringstream errors;
      EXPECT_EQ(sendScriptCommand(line, errors), 0) << errors.str();
    }
    done = true;
  });
  const bool sent = waitFor(
    [&] {
      countRunning();
      return done.load();
    },
    120s);
  client.join();
  ASSERT_TRUE(sent);
  ASSERT_EQ(list().children(noRow).size(), static_cast<std::size_t>(kFiles));
  EXPECT_GT(m_program->queue()->waitingToStart(), 0u) << "some rows wait for their turn";
  const bool allDone = waitFor(
    [&] {
      countRunning();
      for (const RowId row : list().children(noRow))
        if (entry(row).state != stateDone) return false;
      return true;
    },
    120s);
  EXPECT_TRUE(allDone);
  EXPECT_LE(mostRunning, kMinDirectStarts);
  EXPECT_GE(mostRunning, kMinDirectStarts / 2) << "the first ones start at once";
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(sha256OfFile(saveDir() / ("f" + std::to_string(i) + ".bin")), sha256OfPattern(0, 512 * 1024)) << i;
}

}  // namespace
}  // namespace pullvex::test
