// SPDX-License-Identifier: GPL-3.0-or-later
// A download's checksum with the real program in-process, the real worker and nginx:
// a right one is verified, a wrong one fails the row and keeps the file, one found in
// SHA256SUMS or URL.sha256 on the server is used, a joined download is checked whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_ids.h"
#include "in_process_program.h"

namespace pullvex {
namespace {

constexpr std::int64_t kSize = 700001;

class Checksums : public test::InProcessProgram {
 protected:
  void SetUp() override {
    InProcessProgram::SetUp();
    ASSERT_TRUE(test::writePatternFile(m_docs.path() / "file.bin", kSize));
    m_right = "sha256:" + test::sha256OfPattern(0, kSize);
  }
  RowId downloadChecked(const std::string& path, const std::string& checksum, bool lookup = false) {
    return download(path, [&](DownloadRequest& request) {
      request.checksum = checksum;
      request.checksumLookup = lookup ? 1 : 0;
    });
  }
  // The check ends after the download: wait for the line that tells its outcome.
  bool waitForCheck(RowId row) {
    return QTest::qWaitFor(
      [&] {
        const DownloadEntry* e = m_program->list().entry(row);
        if (!e) return false;
        for (const int id :
             {msg::checksumVerified, msg::checksumMismatchExpected, msg::noChecksumFileWas, msg::checksumReadFailed})
          if (e->logText.find(text(id)) != std::string::npos) return true;
        return false;
      },
      30000);
  }
  std::string text(int id) { return m_program->messages().text(id); }
  std::string m_right;
};

TEST_F(Checksums, ARightSha256IsVerified) {
  setDefaultProfile(0);
  startProgram();
  const RowId row = downloadChecked("/file.bin", m_right);
  ASSERT_TRUE(waitForCheck(row)) << entry(row).logText;
  EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
  EXPECT_EQ(entry(row).infoText, "verified");
  EXPECT_NE(entry(row).logText.find("Checksum verified: " + m_right), std::string::npos) << entry(row).logText;
}

TEST_F(Checksums, AWrongSha256FailsTheRowAndKeepsTheFile) {
  setDefaultProfile(0);
  startProgram();
  const std::string wrong = "SHA256:" + std::string(64, 'A');
  const RowId row = downloadChecked("/file.bin", wrong);
  ASSERT_TRUE(waitForCheck(row)) << entry(row).logText;
  EXPECT_EQ(entry(row).state, stateFailed);
  EXPECT_EQ(entry(row).infoText, "checksum mismatch");
  EXPECT_NE(entry(row).logText.find("Checksum mismatch: expected sha256:" + std::string(64, 'a') + ", got " +
                                    m_right.substr(7)),
            std::string::npos)
    << entry(row).logText;
  expectSaved("file.bin", kSize);
}

TEST_F(Checksums, AJoinedDownloadIsCheckedWhole) {
  setDefaultProfile(4);
  startProgram();
  const RowId row = downloadChecked("/file.bin", m_right);
  ASSERT_TRUE(waitForCheck(row)) << entry(row).logText;
  EXPECT_EQ(entry(row).state, stateDone) << entry(row).logText;
  EXPECT_EQ(entry(row).infoText, "verified");
  expectSaved("file.bin", kSize);
}

TEST_F(Checksums, OneFoundBesideTheFileOnTheServerIsUsed) {
  ASSERT_TRUE(test::writeFile(m_docs.path() / "SHA256SUMS",
                              std::string(64, '0') + "  other.bin\n" + m_right.substr(7) + " *file.bin\n"));
  ASSERT_TRUE(test::writePatternFile(m_docs.path() / "wrong.bin", 1000));
  ASSERT_TRUE(test::writeFile(m_docs.path() / "wrong.bin.sha256", std::string(64, 'b') + "  wrong.bin\n"));
  setDefaultProfile(0);
  startProgram();
  const RowId found = downloadChecked("/file.bin", "", true);
  const RowId mismatch = downloadChecked("/wrong.bin", "", true);
  ASSERT_TRUE(waitForCheck(found)) << entry(found).logText;
  ASSERT_TRUE(waitForCheck(mismatch)) << entry(mismatch).logText;
  EXPECT_EQ(entry(found).infoText, "verified") << entry(found).logText;
  EXPECT_EQ(entry(mismatch).infoText, "checksum mismatch") << entry(mismatch).logText;
}

TEST_F(Checksums, NoneOnTheServerLeavesTheDownloadAsItEnded) {
  setDefaultProfile(0);
  startProgram();
  const RowId row = downloadChecked("/file.bin", "", true);
  ASSERT_TRUE(waitForCheck(row)) << entry(row).logText;
  EXPECT_EQ(entry(row).state, stateDone);
  EXPECT_NE(entry(row).logText.find(text(msg::noChecksumFileWas)), std::string::npos) << entry(row).logText;
}

TEST_F(Checksums, AChecksumThatIsNoneIsRefused) {
  setDefaultProfile(0);
  startProgram();
  for (const std::string& bad :
       std::vector<std::string>{"sha256:abc", "crc32:12345678", std::string(64, 'a'), "md5:" + std::string(32, 'g')}) {
    DownloadRequest request;
    request.startNow = 0;
    request.profileName = "Default";
    request.url = m_nginx.url("/file.bin");
    request.checksum = bad;
    EXPECT_EQ(m_program->launcher()->addDownload(request), AddResult::refused) << bad;
  }
  EXPECT_EQ(m_program->list().childCount(noRow), 0);
}

}  // namespace
}  // namespace pullvex
