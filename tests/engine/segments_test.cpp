// SPDX-License-Identifier: GPL-3.0-or-later
// Segment plans, the join of block files, and a segmented download end to end with
// fake workers that write their ranges.
#include "engine/segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <filesystem>
#include <optional>
#include <sstream>

#include <sys/stat.h>

#include "engine/launch_fixture.h"
#include "queue/queue_commands.h"
#include "servers/test_servers.h"

namespace pullvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One plan to check. The length is given as text, as a worker reports it, so each case also runs
// parseLengthText. Ranges count bytes from 1 and include both ends: {1, 333} is 333 bytes, and the
// next range has to start at 334.
struct PlanCase {
  const char* lengthText;
  std::int32_t count;
  std::vector<SegmentRange> ranges;
  // GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
  // of a failing case.
  friend void PrintTo(const PlanCase& value, std::ostream* out) { *out << value.lengthText << " in " << value.count; }
};

class SegmentPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SegmentPlanTest, CutsEqualRangesAndTheLastTakesTheRest) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(planSegmentRanges(parseLengthText(c.lengthText), c.count), c.ranges);
}

// Each range takes length / count bytes, rounded down, and the last one also takes the remainder.
// 10 in 4 gives 2 bytes to the first three segments and 4 to the last, bytes 7 to 10. "1,000" has
// to plan like "1000", and 6442450944 checks that neither the length nor the half of it,
// 3221225472, is squeezed through a signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(Plans, SegmentPlanTest,
                         ::testing::Values(PlanCase{"1000", 3, {{1, 333}, {334, 666}, {667, 1000}}},
                                           PlanCase{"1000", 1, {{1, 1000}}},
                                           PlanCase{"10", 4, {{1, 2}, {3, 4}, {5, 6}, {7, 10}}},
                                           PlanCase{"1,000", 3, {{1, 333}, {334, 666}, {667, 1000}}},
                                           PlanCase{"6442450944", 2, {{1, 3221225472}, {3221225473, 6442450944}}}));

// Leading zeros are accepted ("007" is 7), but the value has to lie from 1 to 999 and the whole
// text has to be digits. The empty text, a blank, a sign and a trailing letter give no count at
// all instead of a partial one, so a caller can tell a bad setting from a small one.
TEST(SegmentCountTest, OnlyOneTo999Counts) {
  EXPECT_EQ(parseSegmentCount("3"), 3);
  EXPECT_EQ(parseSegmentCount("999"), 999);
  EXPECT_EQ(parseSegmentCount("007"), 7);
  for (const char* bad : {"", "0", "000", "1000", "1a", " 3", "-1"}) {
    EXPECT_EQ(parseSegmentCount(bad), std::nullopt) << '"' << bad << '"';
  }
}

TEST(SegmentNamesTest, BlockSuffixComesAndGoes) {
  EXPECT_EQ(segmentFileName("/d/file.zip", 12), "/d/file.zip.block.12");
  // Only block 0 leads back to the name of the joined file: ".block.1" gives an empty text, and so
  // does ".block.0" with no name in front of it.
  EXPECT_EQ(joinedNameOf("/d/file.zip.block.0"), "/d/file.zip");
  EXPECT_EQ(joinedNameOf("/d/file.zip.block.1"), "");
  EXPECT_EQ(joinedNameOf(".block.0"), "");
  // Unlike the segment count, a length is read as far as it makes sense: "12x34" stops at the x
  // and gives 12. A number too large for 64 bits is held at INT64_MAX instead of wrapping round to
  // a wrong or negative length.
  EXPECT_EQ(parseLengthText("12x34"), 12);
  EXPECT_EQ(parseLengthText("99999999999999999999999"), INT64_MAX);
}

// Joins are tested on block files alone, with no worker and no list. Each block holds the pattern
// bytes of its own place in the file, so the joined result must equal the pattern from 0 to total;
// a swapped, lost or doubled block changes the hash.
class SegmentJoinTest : public ::testing::Test {
 protected:
  // count blocks of the pattern, block i holding sizes[i] bytes.
  void writeBlocks(const std::vector<std::int64_t>& sizes) {
    // offset is where the next block starts in the whole file. Sizes 1000, 2000, 3000 give blocks
    // that start at 0, 1000 and 3000. A failed ASSERT leaves only this helper, not the test that
    // called it, and total then keeps its old value.
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_TRUE(writeFile(segmentFileName(name, static_cast<std::int32_t>(i)), patternBytes(offset, sizes[i])));
      offset += sizes[i];
    }
    total = offset;
  }

  // tmp has to stay declared before name: members are initialized in the order of their
  // declaration, and name is built from tmp.
  TempDir tmp;
  std::string name = tmp.file("file.bin");
  std::int64_t total = 0;
};

TEST_F(SegmentJoinTest, JoinsInOrderAndDeletesTheBlocks) {
  // The sizes mix blocks of a mebibyte and more with a block of 3 bytes and an empty one. An empty
  // block is valid input: it adds nothing to the 3145748 bytes, must not end the join early, and
  // its file is deleted like the others.
  writeBlocks({1 << 20, 3, 0, (2 << 20) + 17});
  ASSERT_EQ(joinSegments(name, 4), 0);
  EXPECT_EQ(fs::file_size(name), static_cast<std::uintmax_t>(total));
  EXPECT_EQ(sha256OfFile(name), sha256OfPattern(0, total));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(segmentFileName(name, i)));
}

TEST_F(SegmentJoinTest, ExistingTargetIsNeverOverwritten) {
  writeBlocks({100, 200});
  ASSERT_TRUE(writeFile(name, "keep me"));
  // The refusal comes before any block is used up: the old file keeps its content and both blocks
  // are still there, so the same download can be joined later under another name.
  EXPECT_EQ(joinSegments(name, 2), EEXIST);
  EXPECT_EQ(readFile(name), "keep me");
  EXPECT_TRUE(fs::exists(segmentFileName(name, 0)));
  EXPECT_TRUE(fs::exists(segmentFileName(name, 1)));
}

TEST_F(SegmentJoinTest, MissingBlockFailsAndKeepsTheOthersWhole) {
  writeBlocks({1000, 2000, 3000});
  fs::remove(segmentFileName(name, 1));
  // The errno of the block that could not be opened is what the join returns. Block 2 is compared
  // with the pattern from 3000 on, because the missing block 1 still counts for its 2000 bytes of
  // the file.
  EXPECT_EQ(joinSegments(name, 3), ENOENT);
  EXPECT_FALSE(fs::exists(name)) << "the incomplete output goes";
  EXPECT_EQ(readFile(segmentFileName(name, 0)), patternBytes(0, 1000)) << "block 0 is unchanged";
  EXPECT_EQ(readFile(segmentFileName(name, 2)), patternBytes(3000, 3000));
}

// Each block goes as soon as it is appended, so the join needs no room for a second
// copy; a join that fails on the way cuts the appended blocks back into their files.
TEST_F(SegmentJoinTest, AFailureHalfwayGivesEveryAppendedBlockBack) {
  // The blocks start at 0, 1000, 3000 and 6000. With block 2 gone, blocks 0 and 1 are already in
  // the output when the join fails, so both have to be rebuilt from it, while block 3 was never
  // reached.
  writeBlocks({1000, 2000, 3000, 4000});
  fs::remove(segmentFileName(name, 2));
  EXPECT_EQ(joinSegments(name, 4), ENOENT);
  EXPECT_FALSE(fs::exists(name)) << "no incomplete output";
  EXPECT_EQ(readFile(segmentFileName(name, 0)), patternBytes(0, 1000));
  EXPECT_EQ(readFile(segmentFileName(name, 1)), patternBytes(1000, 2000)) << "appended, then given back";
  EXPECT_EQ(readFile(segmentFileName(name, 3)), patternBytes(6000, 4000));
  // The output may start as a second hard link to block 0. A count of 1 shows that after the
  // failure no other name refers to the same data, so a later write to the block changes nothing
  // else.
  EXPECT_EQ(fs::hard_link_count(segmentFileName(name, 0)), 1u);
}

// A split segment's rest is a block of a later index that belongs right after it.
TEST_F(SegmentJoinTest, BlocksSplitOffLaterJoinInTheFilesOrder) {
  // File order: block 0, block 2 (split off 0), block 1, block 3 (split off 1).
  const std::vector<std::int32_t> order{0, 2, 1, 3};
  // Lengths go by place in the file, not by block index: 5000 is the length of block 2, which
  // stands second in order. The two vectors of the request therefore have to be kept in step,
  // entry by entry.
  const std::vector<std::int64_t> lengths{1000, 5000, (1 << 20) + 3, 7};
  std::int64_t offset = 0;
  for (std::size_t place = 0; place < order.size(); ++place) {
    ASSERT_TRUE(writeFile(segmentFileName(name, order[place]), patternBytes(offset, lengths[place])));
    offset += lengths[place];
  }
  // The same order is joined twice, once with block 0 allowed to become the output and once with
  // every block copied. Both ways must give the same bytes and delete the same blocks.
  for (const bool mayLink : {true, false}) {
    SCOPED_TRACE(mayLink ? "block 0 linked" : "block 0 copied");
    JoinRequest request;
    request.blockName = name;
    request.blockLengths = lengths;
    request.blockIndexes = order;
    // Each round writes to a name of its own, so the second join does not meet the file of the
    // first.
    request.output = name + (mayLink ? ".linked" : ".copied");
    request.mayLink = mayLink;
    if (!mayLink) {
      // The blocks again, the first join took them.
      std::int64_t again = 0;
      for (std::size_t place = 0; place < order.size(); ++place) {
        ASSERT_TRUE(writeFile(segmentFileName(name, order[place]), patternBytes(again, lengths[place])));
        again += lengths[place];
      }
    }
    EXPECT_EQ(joinBlocks(request).error, 0);
    EXPECT_EQ(sha256OfFile(request.output), sha256OfPattern(0, offset));
    for (const std::int32_t index : order) EXPECT_FALSE(fs::exists(segmentFileName(name, index)));
  }
}

// pace describes the running segment: its first and last byte, the bytes it has reported and its
// speed in bytes per second. newSpeed is what a new worker is expected to reach. end is the new
// last byte of the running segment, or nothing when its range is to stay as it is.
struct MovedEndCase {
  const char* name;
  SegmentPace pace;
  double newSpeed;
  std::optional<std::int64_t> end;
};

class MovedSegmentEndTest : public ::testing::TestWithParam<MovedEndCase> {};

// The slow segment keeps what it and a new worker would finish together; rests too short
// in bytes or time stay where they are.
TEST_P(MovedSegmentEndTest, CutsWhereBothWouldFinishTogether) {
  const MovedEndCase& c = GetParam();
  EXPECT_EQ(movedSegmentEnd(c.pace, c.newSpeed), c.end);
}

// Worked through for "equal": half of 8 MiB would be 4194304, and the expected end, 4325375, lies
// 131071 bytes further, because the running worker is already ahead while the new one still has to
// start. For "slow beside fast" the segment has 262144 bytes and keeps 443125 more, about 1.1 s at
// 400 KiB/s, and the new worker gets the other 3489035 bytes.
constexpr std::int64_t kMiB = 1 << 20;
INSTANTIATE_TEST_SUITE_P(
  Cases, MovedSegmentEndTest,
  ::testing::Values(
    // 400 KiB/s with 4 MiB left beside 4 MiB/s: it keeps about a tenth (its next byte is
    // 0.2 s of it ahead of the report), the new worker takes the rest.
    MovedEndCase{"slow beside fast", {1, 4 * kMiB, kMiB / 4, 400.0 * 1024}, 4.0 * kMiB, 705269},
    // Equal speeds: about half each, the new worker's start counted.
    MovedEndCase{"equal", {1, 8 * kMiB, 0, 1.0 * kMiB}, 1.0 * kMiB, 4325375},
    MovedEndCase{"rest too short in bytes", {1, 150000, 100000, 1000.0}, 1.0 * kMiB, std::nullopt},
    // A crawling connection with less than a piece to keep hands over all of its rest:
    // it is asked to end at the bytes it reported (it keeps any it holds past them).
    MovedEndCase{"whole rest to the new worker", {1, 300000, 100000, 1000.0}, 1.0 * kMiB, 100000},
    MovedEndCase{"whole rest not worth a start", {1, 8 * kMiB, 8 * kMiB - 200000, 500000.0}, 1.0 * kMiB, std::nullopt},
    MovedEndCase{"rest too short in time", {1, 8 * kMiB, 0, 100.0 * kMiB}, 100.0 * kMiB, std::nullopt},
    MovedEndCase{"no speed yet", {1, 8 * kMiB, 1000, 0.0}, 1.0 * kMiB, std::nullopt}),
  [](const ::testing::TestParamInfo<MovedEndCase>& info) {
    // A test name may hold only letters, digits and underscores, so "slow beside fast" is
    // registered as "slow_beside_fast". Names that differ only in a blank and an underscore would
    // collide.
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
  });

TEST_F(SegmentJoinTest, CheckedJoinTakesOnlyBlocksOfTheirPlannedLength) {
  // All three refusals below run on this one set of blocks, and so does the good join at the end.
  // A refused join that changed, moved or deleted a block would therefore make the next step fail
  // too.
  writeBlocks({1000, 2000, 3000});
  JoinRequest request;
  // blockIndexes is left empty here, which makes the blocks count 0, 1, 2 in the order of their
  // lengths.
  request.blockName = name;
  request.output = name + ".out";
  request.mayLink = true;
  // In each case one planned length is off by a single byte, too long or too short. The outcome
  // has to name that block and the size found on disk: with 2001 planned for block 1 it reports
  // block 1 and 2000 bytes.
  struct Case {
    std::vector<std::int64_t> lengths;
    std::int32_t badBlock;
    std::int64_t badSize;
  };
  for (const Case& c :
       {Case{{1000, 2001, 3000}, 1, 2000}, Case{{999, 2000, 3000}, 0, 1000}, Case{{1000, 2000, 2999}, 2, 3000}}) {
    request.blockLengths = c.lengths;
    const JoinOutcome outcome = joinBlocks(request);
    EXPECT_EQ(outcome.error, EBADMSG);
    EXPECT_EQ(outcome.block, c.badBlock);
    EXPECT_EQ(outcome.blockSize, c.badSize);
    EXPECT_FALSE(fs::exists(request.output));
  }
  EXPECT_EQ(readFile(segmentFileName(name, 0)), patternBytes(0, 1000));
  EXPECT_EQ(fs::hard_link_count(segmentFileName(name, 0)), 1u);

  // Now the plan matches the blocks, and linking is off, so block 0 takes the copying path as
  // well. The request still carries the output name of the refused joins, which works only because
  // none of them left a file there.
  request.blockLengths = {1000, 2000, 3000};
  request.mayLink = false;
  ASSERT_EQ(joinBlocks(request).error, 0);
  EXPECT_EQ(sha256OfFile(request.output), sha256OfPattern(0, total));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(segmentFileName(name, i)));
}

TEST_F(SegmentJoinTest, BadArgumentsAreRefused) {
  // An empty name or a count of zero is answered with EINVAL, which keeps a wrong call apart from
  // a missing block (ENOENT) and an existing target (EEXIST).
  EXPECT_EQ(joinSegments("", 3), EINVAL);
  EXPECT_EQ(joinSegments(name, 0), EINVAL);
}

TEST_F(SegmentJoinTest, AppendFileAndDeleteSegmentsReportErrors) {
  writeBlocks({10, 20});
  // Deleting does not stop at an error: asked for three blocks where two exist, it removes both
  // and still returns the ENOENT of the third.
  EXPECT_EQ(deleteSegments(name, 3), ENOENT) << "block 2 was never there";
  EXPECT_FALSE(fs::exists(segmentFileName(name, 0)));
  EXPECT_FALSE(fs::exists(segmentFileName(name, 1)));
  EXPECT_EQ(appendFile(1, tmp.file("missing")), ENOENT);
}

// Runs whole downloads through the launcher: the first fake worker probes, its reports make the
// launcher split the row, and one more worker runs for each segment. Nothing moves on by itself;
// reports, spawns and joins are handled while a test pumps the loop.
class SegmentedDownloadTest : public LaunchFixture {
 protected:
  // The constructor runs before SetUp, so the limit is in place before the fixture sets anything
  // up.
  SegmentedDownloadTest() { handshakeTimeout = std::chrono::seconds(10); }

  // The segment workers start from the loop and are answered as they come.
  bool everyWorkerHandshaken() const {
    // Both counts are needed. A segment still in the queue has no worker that could be waiting for
    // its handshake, so waiting() alone can be 0 while workers are yet to be spawned.
    return launcher->queuedSegmentStarts() == 0 && launcher->handshakes().waiting() == 0;
  }

  std::string segmentScript(const std::string& records, const std::string& target, const std::string& length,
                            const std::string& extra = "") {
    // One script serves both kinds of worker: lines without a condition run in each, "if-mode 10"
    // lines in the probe, which leaves at its exit, and "if-mode 20" lines in the segment workers.
    // extra comes before the block line, so a "hang" passed there stops a segment before it has
    // written a byte. Text appended to the result instead runs after the final report. {length}
    // stands for the length of the worker's own segment.
    return "init\nrecord " + records +
           "\nconnect\n"
           "if-mode 10 report 103 " +
           length +
           "\n"
           "if-mode 10 report 902\n"
           "if-mode 10 exit 0\n" +
           extra + "if-mode 20 block " + target +
           "\n"
           "if-mode 20 report 316 {length}\n"
           "if-mode 20 report 999\n";
  }
};

TEST_F(SegmentedDownloadTest, ProbeSplitsIntoSegmentsAndJoinsTheirBytes) {
  const std::string records = tmp.file("records");
  const std::string target = tmp.file("big.bin");
  const std::int64_t total = (3 << 20) + 5;
  const std::string script = writeScript("seg", segmentScript(records, target, std::to_string(total)));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  // This reference is used until the end of the test, while the segment rows are added below it.
  // It relies on the list keeping an entry at its address when other rows are inserted.
  DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.segMode, segModeProbe);
  EXPECT_EQ(parent.segCount, 3);

  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(parent.state, stateDone);
  EXPECT_EQ(parent.segMode, segModeSplit);
  ASSERT_EQ(list.childCount(row), 3);
  // 3145733 / 3 is 1048577, so the segments cover 1 to 1048577, 1048578 to 2097154 and 2097155 to
  // 3145733; the last one is two bytes longer than the others.
  const std::int64_t per = total / 3;
  for (int i = 0; i < 3; ++i) {
    const DownloadEntry& segment = *list.entry(list.childAt(row, i));
    EXPECT_EQ(segment.segMode, segModeSegment);
    EXPECT_EQ(segment.segIndex, i);
    EXPECT_EQ(segment.segFirst, i * per + 1);
    EXPECT_EQ(segment.segLast, i == 2 ? total : (i + 1) * per);
    EXPECT_EQ(segment.state, stateDone);
  }
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, total));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(segmentFileName(target, i)));
  EXPECT_TRUE(logHas(parent, "Joining segments\nDeleting segments\nSegmented download ended ok")) << parent.logText;
  EXPECT_EQ(parent.sizeText, "Segmented download successfully finished");
  EXPECT_TRUE(errors.shown.empty());

  auto seen = readRecords(records);
  // One record from the probe and one from each of the three segment workers. The probe's is first
  // for certain, because no segment can start before the probe has reported the length.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].at("mode"), "10");
  // The segment workers run side by side: each writes its record when it gets there.
  std::sort(seen.begin() + 1, seen.end(),
            [](const WorkerRecord& a, const WorkerRecord& b) { return a.at("index") < b.at("index"); });
  // The sort above compares the indexes as text, which is right for 0 to 2 but would put "10"
  // before "2" with more segments. After it, seen[i] belongs to segment i - 1: seen[2] has index 1
  // and starts at byte 1048578.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(seen[i].at("mode"), "20");
    EXPECT_EQ(seen[i].at("index"), std::to_string(i - 1));
    EXPECT_EQ(seen[i].at("first"), std::to_string((i - 1) * per + 1));
    EXPECT_EQ(seen[i].at("id"), std::to_string(parent.downloadId));
    EXPECT_EQ(seen[i].at("proxy"), "proxy.example:3128");
  }
}

TEST_F(SegmentedDownloadTest, AnExistingTargetIsKeptAndTheJoinTakesTheNextFreeName) {
  const std::string target = tmp.file("big.bin");
  ASSERT_TRUE(writeFile(target, "older"));
  const std::string script = writeScript("seg", segmentScript(tmp.file("records"), target, "3000"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  // The blocks are still named after big.bin; only the joined file moves on to big.bin.1. The old
  // file keeps its content, and savedFile has to follow the new name, or the row would point at
  // somebody else's file.
  EXPECT_EQ(readFile(target), "older");
  EXPECT_EQ(sha256OfFile(target + ".1"), sha256OfPattern(0, 3000));
  EXPECT_EQ(parent.savedFile, target + ".1");
  EXPECT_TRUE(logHas(parent, "Saving as: " + target + ".1")) << parent.logText;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(segmentFileName(target, i)));
  EXPECT_TRUE(errors.shown.empty());
}

// A block whose length is not its range (cut short, or left by another download) is
// never joined: the download fails, every block stays as it is, and the log says where.
TEST_F(SegmentedDownloadTest, ABlockOfTheWrongLengthFailsTheJoinAndKeepsEveryBlock) {
  // With this setting a successful download loses its row, so the row still being there below also
  // proves that the failure was not taken for a success.
  settings.removeSuccessful = 1;
  const std::string target = tmp.file("big.bin");
  const std::string shortBlock = segmentFileName(target, 1);
  // Segment 1 of 3000 bytes in three covers bytes 1001 to 2000, which is 1000 bytes from offset
  // 1000. The file prepared here lacks the last one. In the script, worker 1 writes nothing and
  // only reports this path, while workers 0 and 2 write proper blocks.
  ASSERT_TRUE(writeFile(shortBlock, patternBytes(1000, 999)));
  const std::string script = writeScript("seg", "init\nconnect\n"
                                                "if-mode 10 report 103 3000\nif-mode 10 report 902\nif-mode 10 exit 0\n"
                                                "if-mode 20 if-index 0 block " +
                                                  target +
                                                  "\n"
                                                  "if-mode 20 if-index 1 report 78 " +
                                                  shortBlock +
                                                  "\n"
                                                  "if-mode 20 if-index 2 block " +
                                                  target +
                                                  "\n"
                                                  "if-mode 20 report 999\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  ASSERT_TRUE(list.contains(row)) << "a failed download is no successful one to remove";
  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateFailed);
  EXPECT_EQ(parent.running, 0);
  // The row counts as finished although it failed, because each segment did report its end and
  // only the join was refused. A parent that still lacks a segment keeps finished at 0, as
  // LostSegmentTest shows.
  EXPECT_EQ(parent.finished, 1);
  EXPECT_EQ(parent.infoText, "Segmented download failed");
  EXPECT_NE(parent.sizeText, "Segmented download successfully finished");
  // The window gets one short sentence. The block at fault with its two sizes, and the range of
  // block files that were kept, go to the log.
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0], "Fail to join segments");
  EXPECT_TRUE(logHas(parent, shortBlock + " holds 999 bytes instead of 1000")) << parent.logText;
  EXPECT_TRUE(logHas(parent, segmentFileName(target, 0) + " to " + segmentFileName(target, 2))) << parent.logText;
  EXPECT_FALSE(logHas(parent, "Segmented download ended ok")) << parent.logText;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(readFile(segmentFileName(target, 0)), patternBytes(0, 1000));
  EXPECT_EQ(readFile(shortBlock), patternBytes(1000, 999));
  EXPECT_EQ(readFile(segmentFileName(target, 2)), patternBytes(2000, 1000));
}

// Two segmented downloads of one URL into one directory while a file of that name is
// there: each is told its own free name, so no block and no target is shared.
TEST_F(SegmentedDownloadTest, SegmentedDownloadsOfOneNameGetTargetsOfTheirOwn) {
  const fs::path saveDir = tmp.path() / "saved";
  fs::create_directories(saveDir);
  const std::string existing = (saveDir / "file.bin").string();
  ASSERT_TRUE(writeFile(existing, "kept"));
  const std::string records = tmp.file("records");
  const std::string script =
    writeScript("seg", "init\nrecord " + records +
                         "\nconnect\n"
                         "if-mode 10 report 103 3000\nif-mode 10 report 902\nif-mode 10 exit 0\n"
                         "if-mode 20 block-output\nif-mode 20 report 999\n");
  ScopedEnv scriptVariable("PULLVEX_FAKE_SCRIPT", script);
  std::vector<RowId> rows;
  for (int i = 0; i < 2; ++i) {
    DownloadRequest request = scriptRequest(script, "Segmented");
    request.url = "http://127.0.0.1:9/dir/file.bin";
    request.saveDir = saveDir.string();
    ASSERT_EQ(launcher->addDownload(request), AddResult::added);
    rows.push_back(lastRow());
  }
  // Both names are settled when the rows are added, before the loop has been pumped. The first row
  // gets .1 because file.bin exists; the second gets .2 although .1 is not on disk yet, because
  // the first row already claims it.
  EXPECT_EQ(list.entry(rows[0])->savedFile, existing + ".1");
  EXPECT_EQ(list.entry(rows[1])->savedFile, existing + ".2");
  for (const RowId row : rows) ASSERT_TRUE(pumpUntilFinished(row));

  EXPECT_EQ(readFile(existing), "kept");
  for (const RowId row : rows) {
    const DownloadEntry& parent = *list.entry(row);
    EXPECT_EQ(parent.state, stateDone) << parent.logText;
    EXPECT_EQ(sha256OfFile(parent.savedFile), sha256OfPattern(0, 3000));
  }
  for (const WorkerRecord& record : readRecords(records)) {
    const std::string& args = record.at("args");
    const bool first = args.find("-O|" + existing + ".1") != std::string::npos;
    const bool second = args.find("-O|" + existing + ".2") != std::string::npos;
    // Exactly one of the two targets may appear in the arguments of a worker, probe or segment.
    // Both true would mean mixed names, and both false a worker that was left to choose a name by
    // itself.
    EXPECT_TRUE(first != second) << args;
  }
  for (const auto& file : fs::directory_iterator(saveDir))
    EXPECT_EQ(file.path().string().find(".block."), std::string::npos) << file.path();
}

TEST_F(SegmentedDownloadTest, UnusableSegmentCountFallsBackToOneSegment) {
  // "0" is a count parseSegmentCount refuses. The download is still run as a segmented one: it
  // gets a single segment row with a block of its own, which is why one child is expected below
  // and not none.
  saveTestProfile("Segmented", true, "0");
  const std::string target = tmp.file("one.bin");
  const std::string script = writeScript("seg", segmentScript(tmp.file("records"), target, "5000"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  EXPECT_EQ(list.entry(row)->segCount, 1);
  EXPECT_TRUE(logHas(*list.entry(row), "one segment is used")) << list.entry(row)->logText;
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(list.childCount(row), 1);
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, 5000));
}

// A file shorter than its segments gets one byte per segment; the log counts them.
TEST_F(SegmentedDownloadTest, AFileShorterThanItsSegmentsGetsOneSegmentPerByte) {
  // The profile asks for three segments. Cutting 1 or 2 bytes in three by division would give
  // ranges of 0 bytes, so the count is lowered to the length first: 2 bytes become two segments of
  // one byte each.
  for (const auto& [length, line] :
       {std::pair{"1", "segments: 1 segment is used"}, std::pair{"2", "segments: 2 segments are used"}}) {
    SCOPED_TRACE(length);
    const std::string target = tmp.file(std::string("short") + length + ".bin");
    const std::string script = writeScript("seg", segmentScript(tmp.file("records"), target, length));
    ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
    const RowId row = lastRow();
    ASSERT_TRUE(pumpUntilFinished(row));
    EXPECT_TRUE(logHas(*list.entry(row), line)) << list.entry(row)->logText;
    EXPECT_EQ(list.childCount(row), std::stoi(length));
    EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, std::stoi(length)));
  }
}

TEST_F(SegmentedDownloadTest, StartOnAStoppedSegmentRestartsItsRange) {
  const std::string records = tmp.file("records");
  const std::string target = tmp.file("big.bin");
  const std::string script = writeScript("seg", segmentScript(records, target, "3000", "if-mode 20 if-index 1 hang\n"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  // Waiting for the fourth record as well makes sure that the worker of segment 1 has run up to
  // its hang. Without that, its record could arrive late and be mistaken below for the one of the
  // restarted worker.
  ASSERT_TRUE(pump([&] {
    return list.childCount(row) == 3 && list.entry(list.childAt(row, 0))->finished == 1 &&
           list.entry(list.childAt(row, 2))->finished == 1 && readRecords(records).size() == 4;
  }));
  const RowId hanging = list.childAt(row, 1);
  DownloadEntry& segment = *list.entry(hanging);
  ASSERT_EQ(segment.running, 1);
  const std::int32_t oldPid = segment.workerTask;
  // The row has to say stopped before its worker is interrupted. A worker that ends while its row
  // still says running is taken for a failure, as
  // StartOnAStoppedSplitDownloadResumesOnlyItsUnfinishedSegments shows.
  segment.running = 0;  // what Stop does to the row
  segment.state = stateWaiting;
  ASSERT_TRUE(engine.workers->interrupt(oldPid));
  ASSERT_TRUE(pump([&] { return !processExists(oldPid); }));

  list.setActiveRow(hanging);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(segment.running, 1);
  // Start marks the row as running at once, but the worker is spawned later from the loop; until
  // then workerTask is 0.
  ASSERT_TRUE(pump([&] { return segment.workerTask != 0; }));
  EXPECT_NE(segment.workerTask, oldPid);
  // The parent keeps the process ids of its segments in a table by segment index. It has to follow
  // the restart, because stopping the parent goes through this table and would otherwise reach for
  // the old process.
  EXPECT_EQ(list.entry(row)->segTables->segWorkerTask[1], segment.workerTask);
  EXPECT_EQ(list.childCount(row), 3) << "no new rows";
  ASSERT_TRUE(pump([&] { return readRecords(records).size() == 5; }));
  const WorkerRecord again = readRecords(records).back();
  EXPECT_EQ(again.at("mode"), "20");
  EXPECT_EQ(again.at("index"), "1");
  EXPECT_EQ(again.at("first"), "1001");
  EXPECT_EQ(again.at("last"), "2000");
  EXPECT_EQ(again.at("id"), std::to_string(list.entry(row)->downloadId));
}

TEST_F(SegmentedDownloadTest, ManySegmentsStartOneAfterAnotherAndJoin) {
  saveTestProfile("Segmented", true, "40");
  const std::string target = tmp.file("many.bin");
  // The script reports this length as "1,000,003". Cut in 40, each segment gets 25000 bytes and
  // the last one 25003.
  const std::int64_t total = 1000003;
  const std::string script = writeScript("seg", segmentScript(tmp.file("records"), target, "1,000,003"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(list.childCount(row), 40);
  EXPECT_EQ(list.entry(row)->state, stateDone);
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, total));
}

// The workers end just after their final reports; the join waits for that, so block 0
// becomes the file without a copy. One that does not end is waited for a while only.
struct JoinWaitCase {
  // afterFinalReport is appended to the script, so it runs when the worker has already reported
  // success. blockZeroIsTheFile tells whether the joined file must be the very file of block 0 or
  // a copy of it.
  const char* name;
  const char* afterFinalReport;
  bool blockZeroIsTheFile;
  friend void PrintTo(const JoinWaitCase& value, std::ostream* out) { *out << value.name; }
};

class JoinWaitTest : public SegmentedDownloadTest, public ::testing::WithParamInterface<JoinWaitCase> {};

TEST_P(JoinWaitTest, TheJoinWaitsForTheWorkersToEnd) {
  saveTestProfile("Segmented", true, "2");
  const std::string target = tmp.file("joined.bin");
  const std::int64_t total = 300001;
  const std::string script =
    writeScript("seg", segmentScript(tmp.file("records"), target, std::to_string(total)) + GetParam().afterFinalReport);
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  DownloadEntry& parent = *list.entry(row);
  // The second condition ends the pump early when the download was joined without waiting, so that
  // the next line fails with its message instead of after a timeout.
  ASSERT_TRUE(pump([&] { return launcher->joinWaits(parent.downloadId) || parent.finished == 1; }));
  ASSERT_TRUE(launcher->joinWaits(parent.downloadId)) << "joined while a worker was alive";
  EXPECT_EQ(parent.finished, 0);
  struct stat blockZero {};
  // Taken now, because the name of block 0 is gone after the join. The joined file having the same
  // inode number proves that block 0 itself became the file; a different one proves that its bytes
  // were copied.
  ASSERT_EQ(::stat(segmentFileName(target, 0).c_str(), &blockZero), 0);
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, total));
  struct stat joined {};
  ASSERT_EQ(::stat(target.c_str(), &joined), 0);
  EXPECT_EQ(joined.st_ino == blockZero.st_ino, GetParam().blockZeroIsTheFile);
  EXPECT_FALSE(fs::exists(segmentFileName(target, 0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinWaitTest,
                         ::testing::Values(JoinWaitCase{"workerEndsSoonAfter", "if-mode 20 sleep 300\n", true},
                                           JoinWaitCase{"workerDoesNotEnd", "if-mode 20 hang\n", false}),
                         [](const ::testing::TestParamInfo<JoinWaitCase>& info) {
                           return std::string(info.param.name);
                         });

// The blocks are joined on a thread while the window goes on: Stop and Start on the row
// meanwhile change nothing of the join, and a row deleted meanwhile leaves the file.
TEST_F(SegmentedDownloadTest, TheJoinRunsBesideTheLoopAndOutlivesItsRow) {
  saveTestProfile("Segmented", true, "3");
  const std::string target = tmp.file("beside.bin");
  const std::int64_t total = (24 << 20) + 7;
  const std::string script = writeScript("seg", segmentScript(tmp.file("records"), target, std::to_string(total)));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  // Copied out of the entry, because the row is deleted further down while the join of this
  // download is still going on.
  const std::int32_t id = list.entry(row)->downloadId;
  // The loop hands a join's outcome over in a later round than the one it started in.
  ASSERT_TRUE(pump([&] { return launcher->joinRuns(id) || list.entry(row)->finished == 1; }));
  ASSERT_TRUE(launcher->joinRuns(id));
  EXPECT_EQ(list.entry(row)->finished, 0);
  list.setActiveRow(row);
  // The return value 1 means that nothing was started, against 0 for a start that worked. A second
  // run beside the join would write to the block files that are just being read.
  EXPECT_EQ(launcher->startSelectedDownload(), 1) << "nothing to start while the blocks are joined";
  deleteRows(engine, {row});
  EXPECT_EQ(list.entry(row), nullptr);
  // With its row gone the download can no longer be asked for finished, so the launcher's own
  // count of open joins is watched. The file must still be complete and the blocks deleted.
  ASSERT_TRUE(pump([&] { return !launcher->joinsPending(); }));
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, total));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(segmentFileName(target, i)));
  EXPECT_TRUE(errors.shown.empty());
}

// Quit comes while a finished download's join waits for a worker that does not end.
TEST_F(SegmentedDownloadTest, AJoinThatWaitsRunsAtTheQuitOnceTheWorkersAreStopped) {
  saveTestProfile("Segmented", true, "2");
  const std::string target = tmp.file("quit.bin");
  const std::string script =
    writeScript("seg", segmentScript(tmp.file("records"), target, "200003") + "if-mode 20 hang\n");
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  DownloadEntry& parent = *list.entry(lastRow());
  ASSERT_TRUE(pump([&] { return launcher->joinWaits(parent.downloadId); }));
  // The order matters: the join is held back by living workers, so they are stopped first.
  // joinWaitingDownloads then joins before it returns, since the loop is not pumped again and
  // finished is checked on the next line.
  launcher->registry().stopAll(std::chrono::milliseconds(500));
  launcher->joinWaitingDownloads();
  EXPECT_EQ(parent.finished, 1);
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, 200003));
  EXPECT_FALSE(launcher->joinWaits(parent.downloadId));
}

// Stop comes while the segment workers are still being spawned: those spawned after it
// are taken back at once, the others are stopped, and no worker is left.
TEST_F(SegmentedDownloadTest, AStopWhileTheSegmentsAreSpawnedLeavesNoWorkerBehind) {
  saveTestProfile("Segmented", true, "60");
  const std::string records = tmp.file("records");
  const std::string script =
    writeScript("seg", segmentScript(records, tmp.file("big.bin"), "6000", "if-mode 20 hang\n"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(
    pump([&] { return list.childCount(row) == 60 && !engine.workers->contains(list.entry(row)->workerTask); }));
  stopRows(engine, {row});
  // Process ids are gathered in each round of the pump, because rows get their workers one by one
  // and may lose the number again. The same id can be in here many times, which does no harm to
  // the check at the end.
  std::vector<std::int32_t> started;
  ASSERT_TRUE(pump([&] {
    for (const RowId child : list.children(row)) {
      if (const std::int32_t pid = list.entry(child)->workerTask; pid > 0) started.push_back(pid);
    }
    // Three things have to be over together: starts still in the queue, workers still registered,
    // and rows that say running. An empty registry alone could be just the moment before the next
    // queued spawn.
    if (launcher->queuedSegmentStarts() != 0 || launcher->registry().size() != 0) return false;
    return std::none_of(list.children(row).begin(), list.children(row).end(),
                        [&](RowId child) { return list.entry(child)->running == 1; });
  }));
  EXPECT_EQ(list.entry(row)->running, 0);
  for (const std::int32_t pid : started) EXPECT_FALSE(processExists(pid)) << pid;
}

TEST_F(SegmentedDownloadTest, StartOnAStoppedSplitDownloadResumesOnlyItsUnfinishedSegments) {
  const std::string records = tmp.file("records");
  const std::string script =
    writeScript("seg", segmentScript(records, tmp.file("big.bin"), "3000", "if-mode 20 if-index 1 hang\n"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  DownloadEntry& parent = *list.entry(row);
  ASSERT_TRUE(pump([&] {
    return list.childCount(row) == 3 && list.entry(list.childAt(row, 0))->finished == 1 &&
           list.entry(list.childAt(row, 2))->finished == 1 && readRecords(records).size() == 4;
  }));
  // Stop on the parent: every worker is told to stop, the parent waits.
  for (int i = 0; i < 3; ++i) (void)engine.workers->interrupt(parent.segTables->segWorkerTask[i]);
  // Only the parent is marked as stopped here; the row of segment 1 still says running when its
  // worker dies. That is why it ends as failed and not as waiting, and Start on the parent has to
  // take up such a segment too.
  parent.running = 0;
  parent.state = stateWaiting;
  const RowId stopped = list.childAt(row, 1);
  ASSERT_TRUE(pump([&] { return list.entry(stopped)->running == 0; }));
  EXPECT_EQ(list.entry(stopped)->state, stateFailed) << "its worker ended without a final report";

  list.setActiveRow(row);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(parent.running, 1);
  EXPECT_EQ(list.childCount(row), 3);
  EXPECT_EQ(list.entry(stopped)->running, 1);
  // Exactly one record is added to the first four: segments 0 and 2 have finished and are not run
  // again, and no second probe is made. The new worker gets the old range, from byte 1001.
  ASSERT_TRUE(pump([&] { return readRecords(records).size() == 5; }));
  const WorkerRecord again = readRecords(records).back();
  EXPECT_EQ(again.at("mode"), "20");
  EXPECT_EQ(again.at("index"), "1");
  EXPECT_EQ(again.at("first"), "1001");
}

TEST_F(SegmentedDownloadTest, StartOnAFinishedSplitDownloadProbesAgainWithFreshSegmentRows) {
  const std::string records = tmp.file("records");
  const std::string target = tmp.file("big.bin");
  const std::string script = writeScript("seg", segmentScript(records, target, "3000"));
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  ASSERT_TRUE(pumpUntilFinished(row));
  // Left in place, the file would be kept and the second run would be saved under the next free
  // name, so the hash at the end would only check the first run.
  ASSERT_TRUE(std::filesystem::remove(target));

  list.setActiveRow(row);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(list.entry(row)->segMode, segModeProbe);
  ASSERT_TRUE(pump([&] { return list.entry(row)->finished == 1 && list.entry(row)->state == stateDone; }));
  EXPECT_EQ(list.childCount(row), 3) << "the rows of the first run are gone";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.entry(list.childAt(row, i))->state, stateDone);
  // Two full runs of four workers each. Unlike Start on a stopped download, Start on a finished
  // one trusts none of the old segments and fetches all of them again after a new probe.
  EXPECT_EQ(readRecords(records).size(), 8u);
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, 3000));
}

TEST_F(SegmentedDownloadTest, TargetsAreFreeOnDiskAndAmongTheRowsAndADownloadKeepsItsOwn) {
  const std::string base = tmp.file("f.bin");
  // The arguments are the row that asks, or null for a new download, the wanted name and the
  // number of segments. A name is free when neither the file, nor one of that many blocks, nor
  // another row uses it.
  EXPECT_EQ(freeSegmentTarget(engine, nullptr, base, 3), base);
  ASSERT_TRUE(writeFile(segmentFileName(base, 2), "x"));  // blocks of an earlier download
  EXPECT_EQ(freeSegmentTarget(engine, nullptr, base, 3), base + ".1");
  EXPECT_EQ(freeSegmentTarget(engine, nullptr, base, 2), base) << "block 2 is not one of two";

  // Nothing named .1 is on disk; this row alone makes the name taken. A new download therefore
  // moves on to .2, while the row itself, passed as self, gets its own .1 back.
  DownloadEntry templ;
  templ.segmented = 1;
  templ.segMode = segModeSplit;
  templ.savedFile = base + ".1";  // still being assembled
  const RowId other = list.insertFromTemplate(templ, messages);
  EXPECT_EQ(freeSegmentTarget(engine, nullptr, base, 3), base + ".2");
  DownloadEntry& self = *list.entry(other);
  EXPECT_EQ(freeSegmentTarget(engine, &self, base, 3), base + ".1") << "its own target is no clash";

  // Started again from its probe, a download keeps its earlier target and blocks.
  DownloadEntry again;
  // This entry is not in the list and owns base through savedFile alone. The old block 2 is then
  // no obstacle, since it counts as the entry's own. Once base itself exists as a file the entry
  // loses that right, and with .1 claimed by the other row it gets .2.
  again.savedFile = base;
  EXPECT_EQ(freeSegmentTarget(engine, &again, base, 3), base);
  ASSERT_TRUE(writeFile(base, "joined"));
  EXPECT_EQ(freeSegmentTarget(engine, &again, base, 3), base + ".2") << "never onto an existing file";
}

// The name a plain download would get, predicted without the worker's libcurl: a URL the
// split cannot take apart with certainty gets no target, and the worker names it.
TEST(PlainTarget, PredictsTheWorkersNameOrLeavesItToTheWorker) {
  // An empty target means that no prediction is made. The cases cover dot parts taken out of the
  // path, a query that stays in the name, index.html for a path ending in a slash, and -nH with
  // --cut-dirs=1, which drop the host and "pub" so that /save/sub/f.bin is left. Output to "-" and
  // an unknown scheme give no target.
  struct Case {
    const char* commandLine;
    const char* target;
  } cases[] = {
    {"wget -P /save http://host/dir/file.iso", "/save/file.iso"},
    {"wget -P /save http://host/a/./b/../c.txt?x=1", "/save/c.txt?x=1"},
    {"wget -P /save http://host/", "/save/index.html"},
    {"wget -P /save -x -nH --cut-dirs=1 http://host:8080/pub/sub/f.bin", "/save/sub/f.bin"},
    {"wget -P /save -x http://host:8080/f.bin", "/save/host:8080/f.bin"},
    {"wget -P /save -O out.bin http://host/f.bin", "/save/out.bin"},
    {"wget -P /save -O - http://host/f.bin", ""},
    {"wget -P /save \"http://host/a b\"", "/save/a b"},
    {"wget -P /save gopher://host/f.bin", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plainTargetOf(c.commandLine), c.target) << c.commandLine;
}

// How segment 1 of three ends while its siblings succeed, and what the parent shows once
// nothing runs any more.
struct LostSegmentCase {
  // The fields describe one way to lose a segment. stopByUser and killWorker act on the running
  // worker from outside; with both false the script itself has to bring the end.
  const char* name;
  const char* segmentScript;  // the script lines of segment 1's first run
  bool stopByUser;            // Stop on the segment row, then its worker is interrupted
  bool killWorker;            // its worker is killed outright
  std::int32_t parentState;
  const char* parentInfo;
  friend void PrintTo(const LostSegmentCase& value, std::ostream* out) { *out << value.name; }
};

class LostSegmentTest : public SegmentedDownloadTest, public ::testing::WithParamInterface<LostSegmentCase> {};

TEST_P(LostSegmentTest, TheParentStopsWorkingAndStartOnTheSegmentCompletesIt) {
  const LostSegmentCase& c = GetParam();
  const std::string target = tmp.file("big.bin");
  // Each segment reports a speed before anything else happens, so the parent has had a speed to
  // show. That makes the later check for "--" mean something. The lines of the case go between
  // this part and the ending, so the lost worker never reaches its block.
  const std::string common = "init\nconnect\n"
                             "if-mode 10 report 103 3000\nif-mode 10 report 902\nif-mode 10 exit 0\n"
                             "if-mode 20 report 317 8.00\nif-mode 20 report 318 M/s\n";
  const std::string ending = "if-mode 20 block " + target + "\nif-mode 20 report 999\n";
  const std::string script = writeScript("seg", common + c.segmentScript + ending);
  ASSERT_EQ(launcher->addDownload(scriptRequest(script, "Segmented")), AddResult::added);
  const RowId row = lastRow();
  DownloadEntry& parent = *list.entry(row);
  ASSERT_TRUE(pump([&] {
    return list.childCount(row) == 3 && list.entry(list.childAt(row, 0))->finished == 1 &&
           list.entry(list.childAt(row, 2))->finished == 1 && everyWorkerHandshaken();
  }));
  const RowId lostRow = list.childAt(row, 1);
  DownloadEntry& lost = *list.entry(lostRow);
  // Read only after all handshakes are done, when the row surely holds the id of a spawned worker.
  const std::int32_t pid = lost.workerTask;
  if (c.stopByUser) {
    lost.running = 0;  // what Stop does to the row
    lost.state = stateWaiting;
    ASSERT_TRUE(engine.workers->interrupt(pid));
  }
  if (c.killWorker) {
    // SIGKILL cannot be handled, so this worker sends no last report; the parent has to learn of
    // the loss from the end of the process.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
  }
  ASSERT_TRUE(pump([&] { return parent.running == 0; })) << parent.logText;
  EXPECT_EQ(parent.state, c.parentState);
  EXPECT_EQ(parent.infoText, c.parentInfo);
  EXPECT_EQ(parent.speedText, "--");
  // finished staying 0 is what lets Start fetch the one missing segment. The two good blocks stay
  // on disk until then, and no target file has been made.
  EXPECT_EQ(parent.finished, 0) << "it still waits for its missing segment";
  EXPECT_FALSE(fs::exists(target));

  // The same script path, now without the lines that lost the segment, so the next worker of
  // segment 1 writes its block. Start is given on the segment's row only, yet the parent has to go
  // back to working, or nobody would join the blocks at the end.
  ASSERT_TRUE(writeFile(script, common + ending));
  list.setActiveRow(lostRow);
  EXPECT_EQ(launcher->startSelectedDownload(), 0);
  EXPECT_EQ(parent.running, 1);
  EXPECT_EQ(parent.state, stateWorking);
  ASSERT_TRUE(pumpUntilFinished(row));
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  EXPECT_EQ(sha256OfFile(target), sha256OfPattern(0, 3000));
}

// Only a stop by the user leaves the parent waiting. A reported failure and a killed worker both
// count as failed, although the second one never said so.
INSTANTIATE_TEST_SUITE_P(
  Endings, LostSegmentTest,
  ::testing::Values(
    LostSegmentCase{"failure_report", "if-mode 20 if-index 1 report 998\nif-mode 20 if-index 1 exit 1\n", false, false,
                    stateFailed, "Segmented download failed"},
    LostSegmentCase{"killed", "if-mode 20 if-index 1 hang\n", false, true, stateFailed, "Segmented download failed"},
    LostSegmentCase{"stopped", "if-mode 20 if-index 1 hang\n", true, false, stateWaiting, "Download process stopped"}),
  [](const ::testing::TestParamInfo<LostSegmentCase>& info) { return std::string(info.param.name); });

// The probe run by the real worker: a server it cannot reach, or a URL it cannot fetch,
// fails the download with its own reason, never with "no byte ranges".
class RealWorkerProbeTest : public LaunchFixture {
 protected:
  // This replaces the fixture's SetUp without calling it, so launcher, report port and profile are
  // all made here, with the built worker program in place of the fake one. The port has to be open
  // before it is handed to the launcher, and a failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    LauncherOptions options;
    options.workerPath = fs::path(PULLVEX_PROGDIR) / "worker" / "wget";
    options.progDir = tmp.path();
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    auto opened = ReportPort::open(engine);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
    launcher->setReportPort(port.get());
    DownloadProfile profile;
    profile.setInteger(ProfileProperty::Segmented, 1);
    profile.setText(ProfileProperty::SegmentCount, "3");
    profile.setText(ProfileProperty::Retries, "1");
    ASSERT_EQ(saveProfile(profile, "Segmented", false, messages, errors), ProfileFileStatus::ok);
  }

  // Downloads url into tmp/saved with a profile of `segments` segments and runs it to its
  // end; the row, or nothing when it could not be added or did not end.
  std::optional<RowId> runSegmented(int segments, const std::string& url) {
    // Overwrites the profile that SetUp saved under the same name, so the segment count of this
    // call is the one used. The retry setting of SetUp is not repeated here.
    DownloadProfile profile;
    profile.setInteger(ProfileProperty::Segmented, 1);
    profile.setText(ProfileProperty::SegmentCount, std::to_string(segments));
    EXPECT_EQ(saveProfile(profile, "Segmented", false, messages, errors), ProfileFileStatus::ok);
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = "Segmented";
    request.url = url;
    request.saveDir = tmp.file("saved");
    if (launcher->addDownload(request) != AddResult::added) return std::nullopt;
    const RowId row = lastRow();
    if (!pumpUntilFinished(row)) return std::nullopt;
    return row;
  }
};

TEST_F(RealWorkerProbeTest, AProbeThatGetsNoAnswerFailsWithItsOwnReason) {
  ASSERT_TRUE(fs::exists(fs::path(PULLVEX_PROGDIR) / "worker" / "wget")) << "the worker is not built";
  // A port that was just found free has no listener, so the connection is refused at once. The
  // second URL fails before any connection, because of its scheme.
  const std::string closed = "http://127.0.0.1:" + std::to_string(freeTcpPort()) + "/file.bin";
  for (const std::string& url : {closed, std::string("gopher://127.0.0.1/file.bin")}) {
    DownloadRequest request;
    request.startNow = 1;
    request.profileName = "Segmented";
    request.url = url;
    request.saveDir = tmp.file("saved");
    ASSERT_EQ(launcher->addDownload(request), AddResult::added);
    const RowId row = lastRow();
    ASSERT_TRUE(pumpUntilFinished(row)) << url;
    const DownloadEntry& parent = *list.entry(row);
    EXPECT_EQ(parent.state, stateFailed) << parent.logText;
    // The text is that of a plain download, not "Segmented download failed": the probe ended
    // before a split, so there are no segment rows either.
    EXPECT_EQ(parent.infoText, "Download failed") << url;
    EXPECT_FALSE(logHas(parent, "Server does not support continuous download")) << parent.logText;
    EXPECT_TRUE(logHas(parent, "Error") || logHas(parent, "connection failed")) << parent.logText;
    EXPECT_EQ(list.childCount(row), 0);
  }
}

// A server without ranges: the line says so, and the probe's worker fetches the whole
// file as the row's plain download, a row without segments.
TEST_F(RealWorkerProbeTest, AServerWithoutRangesGivesTheWholeFileAsOnePlainDownload) {
  ASSERT_TRUE(fs::exists(fs::path(PULLVEX_PROGDIR) / "worker" / "wget")) << "the worker is not built";
  // docs is declared before the server, so it is destroyed after it and the directory outlives the
  // process that serves it.
  TempDir docs;
  constexpr std::int64_t kSize = 3 * 1024 * 1024 + 11;
  ASSERT_TRUE(writePatternFile(docs.path() / "file.bin", kSize));
  NginxServer nginx{docs.path()};
  ASSERT_TRUE(nginx.start());
  const std::optional<RowId> finished = runSegmented(8, nginx.url("/noranges/file.bin"));
  ASSERT_TRUE(finished);
  const RowId row = *finished;
  const DownloadEntry& entry = *list.entry(row);
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // The row began as a probe and has to be turned back into a plain one. Eight segments were asked
  // for, but there is no child row and no block file, and totalBytes holds the full 3145739 bytes.
  EXPECT_EQ(entry.segMode, segModePlain);
  EXPECT_EQ(entry.infoText, "Download successfully finished");
  EXPECT_TRUE(
    logHas(entry, "Server does not support continuous download which is necessary for segmented downloading."))
    << entry.logText;
  EXPECT_EQ(list.childCount(row), 0);
  const fs::path saved = fs::path(tmp.file("saved")) / "file.bin";
  EXPECT_EQ(sha256OfFile(saved), sha256OfPattern(0, kSize));
  EXPECT_EQ(entry.totalBytes, kSize);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(fs::exists(segmentFileName(saved.string(), i)));
  EXPECT_TRUE(errors.shown.empty());
}

// The probe's request is segment 0's: its answer goes into block 0, so the download
// makes one request per segment and no more, the first from byte 0 to the end.
TEST_F(RealWorkerProbeTest, TheProbesAnswerIsSegmentZerosBlock) {
  ASSERT_TRUE(fs::exists(fs::path(PULLVEX_PROGDIR) / "worker" / "wget")) << "the worker is not built";
  TempDir docs;
  constexpr std::int64_t kSize = 4 * 1024 * 1024 + 3;
  ASSERT_TRUE(writePatternFile(docs.path() / "file.bin", kSize));
  NginxServer nginx{docs.path()};
  ASSERT_TRUE(nginx.start());
  const std::optional<RowId> finished = runSegmented(4, nginx.url("/file.bin"));
  ASSERT_TRUE(finished);
  const RowId row = *finished;
  const DownloadEntry& parent = *list.entry(row);
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  ASSERT_EQ(list.childCount(row), 4);
  // 4194307 bytes in 4 make three segments of 1048576 bytes and a last one of 1048579. The rows
  // are looked up by segment index and not by position, so the check does not depend on the order
  // in which they are listed.
  const std::vector<SegmentRange> plan = planSegmentRanges(kSize, 4);
  for (int i = 0; i < 4; ++i) {
    const DownloadEntry& segment = *list.entry(list.findSegment(row, i));
    EXPECT_EQ(segment.segFirst, plan[static_cast<std::size_t>(i)].first) << i;
    EXPECT_EQ(segment.segLast, plan[static_cast<std::size_t>(i)].last) << i;
    EXPECT_EQ(segment.state, stateDone) << i;
  }
  EXPECT_EQ(sha256OfFile(fs::path(tmp.file("saved")) / "file.bin"), sha256OfPattern(0, kSize));
  std::vector<std::string> gets;
  std::istringstream log(nginx.accessLog());
  for (std::string line; std::getline(log, line);)
    if (line.rfind("GET /file.bin ", 0) == 0) gets.push_back(line);
  // Four requests for four segments; a probe with a request of its own would make five. The blank
  // after the path in the filter keeps longer paths out of the count.
  ASSERT_EQ(gets.size(), 4u) << nginx.accessLog();
  // The blank after "0-" belongs to the check: it matches only a range with an open end, not one
  // such as 0-1048575. The probe cannot know the length yet, so it has to ask for everything and
  // stop at the end of segment 0.
  EXPECT_NE(gets.front().find("range=bytes=0- "), std::string::npos) << gets.front();
}

}  // namespace
}  // namespace pullvex::test
