// SPDX-License-Identifier: GPL-3.0-or-later
// A file that the server replaces between the probe and its segments: the segments ask
// with If-Range for the version the probe found, so no range of the new version is ever
// joined to one of the old; the download fails and keeps its blocks, and so does a Start
// that fetches the segments again.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "faults/engine_rig.h"
#include "servers/test_servers.h"
#include "support/test_support.h"

namespace pullvex::faults {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kOldSize = 8000000;
constexpr std::int64_t kNewSize = 8001000;
constexpr int kSegments = 4;

class ChangedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::writePatternFile(m_docRoot.path() / "file.bin", kOldSize));
    ASSERT_TRUE(m_nginx.start()) << m_nginx.errorLog();
    m_rig = std::make_unique<EngineRig>();
    ASSERT_TRUE(m_rig->ready());
    ASSERT_TRUE(m_rig->addProfile("Split", rigProfile(kSegments, 1)));
    fs::create_directories(m_saveDir);
  }

  // The server's file is replaced by a longer one of other bytes, with a new ETag.
  void replaceTheFile() {
    const fs::path file = m_docRoot.path() / "file.bin";
    const fs::path next = m_docRoot.path() / "file.bin.new";
    ASSERT_TRUE(test::writeFile(next, std::string(static_cast<std::size_t>(kNewSize), 'N')));
    fs::last_write_time(next, fs::last_write_time(file) + 1h);
    fs::rename(next, file);
  }

  bool segmentsAtRest(RowId row) {
    if (m_rig->launcher().registry().size() != 0 || m_rig->launcher().queuedSegmentStarts() != 0 ||
        m_rig->launcher().joinsPending())
      return false;
    for (const RowId child : m_rig->list().children(row))
      if (m_rig->list().entry(child)->running == 1) return false;
    return m_rig->list().entry(row)->running == 0;
  }

  void expectFailedAndNothingJoined(RowId row) {
    const DownloadEntry& parent = *m_rig->list().entry(row);
    EXPECT_EQ(parent.state, stateFailed) << parent.logText;
    EXPECT_NE(parent.sizeText, "Segmented download successfully finished");
    EXPECT_FALSE(fs::exists(m_saveDir / "file.bin")) << "no file of two versions";
    // Segment 0 is the probe's own answer, of the version it found: it may have got
    // all of it before the change. Every other segment refuses the new version.
    int changed = 0;
    for (const RowId child : m_rig->list().children(row)) {
      const DownloadEntry& segment = *m_rig->list().entry(child);
      if (segment.segIndex == 0 && segment.state == stateDone) continue;
      EXPECT_EQ(segment.state, stateFailed) << segment.logText;
      if (segment.logText.find("File changed on the server") != std::string::npos) ++changed;
    }
    EXPECT_GE(changed, kSegments - 1);
  }

  test::TempDir m_root{"pullvex-changed"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::TempDir m_docRoot{"pullvex-changed-doc"};
  test::NginxServer m_nginx{m_docRoot.path()};
  std::unique_ptr<EngineRig> m_rig;
  const fs::path m_saveDir = m_root.path() / "save";
};

TEST_F(ChangedFile, BetweenProbeAndSegmentsFailsTheDownloadAndAStartAgainToo) {
  const RowId row = m_rig->download(m_nginx.url("/file.bin"), "Split", m_saveDir.string());
  ASSERT_NE(row, noRow);
  // The probe's length plans the segments; their workers start from the next round.
  ASSERT_TRUE(m_rig->pump([&] { return m_rig->list().entry(row)->segMode == segModeSplit; }, 30s));
  replaceTheFile();
  ASSERT_TRUE(m_rig->pump([&] { return segmentsAtRest(row); }, 60s));
  expectFailedAndNothingJoined(row);

  // Started again, the segments still ask for the version the probe found.
  EXPECT_EQ(m_rig->start(row), 0);
  ASSERT_TRUE(m_rig->pump([&] { return segmentsAtRest(row); }, 60s));
  expectFailedAndNothingJoined(row);
}

TEST_F(ChangedFile, UnchangedItJoinsWhole) {
  const RowId row = m_rig->download(m_nginx.url("/file.bin"), "Split", m_saveDir.string());
  ASSERT_NE(row, noRow);
  ASSERT_TRUE(m_rig->pump([&] { return m_rig->list().entry(row)->finished == 1; }, 60s));
  EXPECT_EQ(m_rig->list().entry(row)->state, stateDone) << m_rig->list().entry(row)->logText;
  EXPECT_EQ(test::sha256OfFile(m_saveDir / "file.bin"), test::sha256OfPattern(0, kOldSize));
}

}  // namespace
}  // namespace pullvex::faults
