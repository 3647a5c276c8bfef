// SPDX-License-Identifier: GPL-3.0-or-later
// A save killed at any moment must leave the previous queue or the new one on disk.
#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/download_list.h"
#include "core/message_table.h"
#include "queue/url_list_file.h"
#include "support/recording_errors.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

// The 600 filler characters make 300 rows more than 180,000 bytes, so a save takes long enough to
// be hit in the middle. The tag is in the texts of each row, so a mix of two queues can't equal
// either one.
void fillQueue(DownloadList& list, const MessageTable& messages, int rows, const std::string& tag) {
  for (int n = 0; n < rows; ++n) {
    DownloadEntry e;
    e.nodeName = "http://example.org/" + tag + "/file" + std::to_string(n) + ".iso";
    e.urlText = e.nodeName;
    e.infoText = "Waiting for start signal";
    e.commandLine = "\"/opt/pv/worker/wget\" --progress=bar:force " + std::string(600, 'o') + tag;
    e.saveDir = "/home/me/" + tag;
    e.httpPassword = "secret " + tag;
    e.priority = n;
    list.insertFromTemplate(e, messages);
  }
}

TEST(UrlListCrash, KilledSavesLeaveTheOldOrTheNewQueue) {
  test::TempDir dir;
  const std::string path = dir.file("Url.list");
  MessageTable messages;
  test::RecordingErrors errors;
  DownloadList older, newer;
  fillQueue(older, messages, 300, "old");
  fillQueue(newer, messages, 280, "new");
  const auto olderBytes = encodeUrlList(older);
  const auto newerBytes = encodeUrlList(newer);
  // A complete file must exist before the first round, since a child may be killed before it has
  // saved anything.
  ASSERT_EQ(saveUrlListTo(path, older, messages, errors), UrlListStatus::ok);

  // The seed is fixed, so the delays are the same in each run; where in a save the kill lands
  // still depends on the machine.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> delayMicros(0, 6000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  for (; rounds < 200 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves the two queues in turn until it is killed.
      for (int i = 0;; ++i) (void)saveUrlListTo(path, i % 2 ? older : newer, messages, errors);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure it is gone before the file is read, so no write can
    // happen during the comparison.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string onDisk = test::readFile(path);
    const std::vector<std::uint8_t> bytes(onDisk.begin(), onDisk.end());
    ASSERT_TRUE(bytes == olderBytes || bytes == newerBytes) << "round " << rounds << ": " << bytes.size() << " bytes";
    const auto entries = decodeUrlList(bytes);
    ASSERT_TRUE(entries.size() == 300 || entries.size() == 280) << entries.size();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0600u);
  }
  // The deadline may end the loop early. Too few rounds would prove little, so fewer than 20 count
  // as a failure.
  EXPECT_GE(rounds, 20);
}

}  // namespace
}  // namespace pullvex
