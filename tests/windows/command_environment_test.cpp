// SPDX-License-Identifier: GPL-3.0-or-later
// "Execute after success:" and "Execute after failure:" learn which file, URL and
// segment they run for through PULLVEX_FILE, PULLVEX_URL and PULLVEX_SEGMENT, never
// through the command text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "core/program_settings.h"
#include "app/settings_file.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CommandEnvironmentTest : public ProgramFixture {
 protected:
  void SetUp() override {
    addProfile("Segmented", segmentedProfile(3));
    startProgram();
    ProgramSettings& settings = m_program->settings();
    const std::string record = "printf '%s|%s|%s\\n' \"$PULLVEX_FILE\" \"$PULLVEX_URL\" \"$PULLVEX_SEGMENT\" >> ";
    settings.runAfterSuccess = 1;
    settings.successCommand = record + "'" + (root() / "success.log").string() + "'";
    settings.runAfterFailure = 1;
    settings.failureCommand = record + "'" + (root() / "failure.log").string() + "'";
    m_program->storeSettings(m_profileNames, StoreMode::use);  // the dialog loads them again
  }
  // The lines the commands wrote, once there are `count` of them.
  std::multiset<std::string> lines(const std::string& log, std::size_t count) {
    std::multiset<std::string> found;
    (void)waitFor(
      [&] {
        found.clear();
        std::istringstream in(readFile(root() / log));
        for (std::string line; std::getline(in, line);) found.insert(line);
        return found.size() >= count;
      },
      20s);
    return found;
  }
};

TEST_F(CommandEnvironmentTest, EachSegmentAndThenTheJoinedFileRunTheSuccessCommand) {
  // A name with a quote, a blank and a "$": it reaches the command as it is.
  const std::string name = "it's $HOME.bin";
  ASSERT_TRUE(writePatternFile(docs() / name, 300000));
  const std::string path = "/auth/it%27s%20%24HOME.bin";
  const std::string withLogin = "http://user:secret@127.0.0.1:" + std::to_string(nginx().port()) + path;
  const RowId row = addThroughDialog(withLogin, "Segmented");
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; })) << entry(row).logText;
  ASSERT_EQ(entry(row).state, stateDone) << entry(row).logText;

  const std::string joined = (saveDir() / name).string();
  const std::string url = nginx().url(path);
  const std::multiset<std::string> expected{joined + ".block.0|" + url + "|0", joined + ".block.1|" + url + "|1",
                                            joined + ".block.2|" + url + "|2", joined + "|" + url + "|"};
  EXPECT_EQ(lines("success.log", 4), expected);
  EXPECT_EQ(sha256OfFile(joined), sha256OfPattern(0, 300000));
  EXPECT_FALSE(fs::exists(root() / "failure.log"));
}

// Nothing was saved: the file is empty, the URL is there.
TEST_F(CommandEnvironmentTest, AFailedDownloadRunsTheFailureCommandForTheWholeDownload) {
  const RowId row = addThroughDialog(nginx().url("/status/404"));
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; }));
  EXPECT_EQ(lines("failure.log", 1), (std::multiset<std::string>{"|" + nginx().url("/status/404") + "|"}));
}

}  // namespace
}  // namespace pullvex::test
