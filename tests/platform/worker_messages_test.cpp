// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/worker_messages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins the byte layout of init messages and reports, checks that both decode to what was encoded,
// and that packets of the wrong shape are refused. Integers are big-endian; the helpers here read
// and write them at fixed offsets without using the encoder, so an error in it can't hide. The
// helpers don't check bounds, which is why the layout tests assert the size before they read.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint64_t u64At(const Bytes& b, std::size_t at) { return (std::uint64_t{u32At(b, at)} << 32) | u32At(b, at + 4); }

// The shift starts at 24, so the highest byte goes first: v = 5 is stored as 0, 0, 0, 5.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

WorkerInitMessage sampleInit() {
  WorkerInitMessage m;
  m.mode = kModeSegment;
  m.rangeFirst = 3'000'000'001LL;  // beyond 32 bits on purpose
  // This is 1.5 times 2^32: the upper word is 1 and the lower 0x80000000, so a lost upper half or
  // a sign-extended lower half would both show.
  m.rangeLast = 6'442'450'944LL;
  m.segmentIndex = 998;
  // Four different bytes, so a wrong byte order can't go unnoticed.
  m.downloadId = 0x01020304;
  m.workerTask = 4242;
  m.proxyText = "http://user:pw@127.0.0.1:8888";
  return m;
}

WorkerReport sampleReport() {
  WorkerReport r;
  r.kind = -7;
  r.segmentIndex = 12;
  r.downloadId = 77;
  // The length is given because the text holds a NUL; the last byte is not valid UTF-8, so the
  // text must travel as plain bytes.
  r.reportText = std::string("a\0b\xe4", 4);
  return r;
}

TEST(InitMessage, LayoutMatchesTheContractOffsets) {
  const auto m = sampleInit();
  const Bytes b = encodeInitMessage(m);
  ASSERT_EQ(b.size(), kInitHeaderSize + m.proxyText.size());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PVIN");
  // Written as a number, so that a change of kModeSegment fails here instead of quietly changing
  // the format.
  EXPECT_EQ(u32At(b, 4), 20u);
  EXPECT_EQ(u64At(b, 8), 3'000'000'001ULL);
  EXPECT_EQ(u64At(b, 16), 6'442'450'944ULL);
  EXPECT_EQ(u32At(b, 24), 998u);
  EXPECT_EQ(u32At(b, 28), 0x01020304u);
  EXPECT_EQ(u32At(b, 32), 4242u);
  EXPECT_EQ(u32At(b, 36), m.proxyText.size());
  EXPECT_EQ(std::string(b.begin() + 40, b.end()), m.proxyText);
}

TEST(Report, LayoutMatchesTheContractOffsets) {
  const auto r = sampleReport();
  const Bytes b = encodeReport(r);
  ASSERT_EQ(b.size(), kReportHeaderSize + 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PVRP");
  // -7 in two's complement is 2^32 - 7, which is 0xFFFFFFF9.
  EXPECT_EQ(u32At(b, 4), 0xFFFFFFF9u);
  // Nothing in sampleReport belongs to these eight bytes, and they must go out as zero.
  EXPECT_EQ(u64At(b, 8), 0u);
  EXPECT_EQ(u32At(b, 16), 12u);
  EXPECT_EQ(u32At(b, 20), 77u);
  EXPECT_EQ(u32At(b, 24), 4u);
  EXPECT_EQ(std::string(b.begin() + 28, b.end()), r.reportText);
}

TEST(InitMessage, RoundTripsIncludingNegativeValuesAndTheLongestText) {
  auto m = sampleInit();
  EXPECT_EQ(decodeInitMessage(encodeInitMessage(m)), m);
  // Negative values have to survive the way through unsigned bytes, in the 64-bit field as well as
  // the 32-bit ones.
  m.mode = -1;
  m.rangeFirst = -5;
  m.workerTask = -2;
  // Exactly the limit is still accepted; the rejection tests use one byte more.
  m.proxyText.assign(kMaxMessageText, 'p');
  EXPECT_EQ(decodeInitMessage(encodeInitMessage(m)), m);
  m.proxyText.clear();
  EXPECT_EQ(decodeInitMessage(encodeInitMessage(m)), m);
}

TEST(Report, RoundTripsIncludingZeroBytesAndTheLongestText) {
  auto r = sampleReport();
  EXPECT_EQ(decodeReport(encodeReport(r)), r);
  // A text made of NULs alone shows that the length field, not a terminator, says where the text
  // ends.
  r.reportText.assign(kMaxMessageText, '\0');
  EXPECT_EQ(decodeReport(encodeReport(r)), r);
  r.reportText.clear();
  EXPECT_EQ(decodeReport(encodeReport(r)), r);
}

TEST(Report, RejectsEveryPacketThatDoesNotMatchTheLayout) {
  const Bytes good = encodeReport(sampleReport());
  // The good packet has 28 header bytes and 4 of text. Cuts at 28 to 31 leave the header whole but
  // the text shorter than it says.
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(decodeReport(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)))) << "cut " << cut;

  Bytes longer = good;
  // Surplus bytes are refused too: the length field and the packet size must agree exactly.
  longer.push_back(0);
  EXPECT_FALSE(decodeReport(longer));

  Bytes wrongMagic = good;
  wrongMagic[3] = 'X';
  EXPECT_FALSE(decodeReport(wrongMagic));
  EXPECT_FALSE(decodeInitMessage(good)) << "a report is no init message";

  Bytes lengthTooBig = good;
  putU32(lengthTooBig, 24, 5);
  EXPECT_FALSE(decodeReport(lengthTooBig));
  // In 32-bit arithmetic 28 + 0xFFFFFFFF wraps to 27, less than the packet size, so a careless
  // length check would let this through.
  putU32(lengthTooBig, 24, 0xFFFFFFFFu);
  EXPECT_FALSE(decodeReport(lengthTooBig));

  WorkerReport huge = sampleReport();
  // Whatever encodeReport makes of a text one byte over the limit, the result must not decode.
  huge.reportText.assign(kMaxMessageText + 1, 'x');
  EXPECT_FALSE(decodeReport(encodeReport(huge))) << "text over 64 KiB";
}

TEST(InitMessage, RejectsEveryPacketThatDoesNotMatchTheLayout) {
  const Bytes good = encodeInitMessage(sampleInit());
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(decodeInitMessage(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))))
      << "cut " << cut;
  Bytes longer = good;
  longer.push_back('x');
  EXPECT_FALSE(decodeInitMessage(longer));
  Bytes wrongMagic = good;
  wrongMagic[0] = 'Q';
  EXPECT_FALSE(decodeInitMessage(wrongMagic));
  WorkerInitMessage huge = sampleInit();
  huge.proxyText.assign(kMaxMessageText + 1, 'x');
  EXPECT_FALSE(decodeInitMessage(encodeInitMessage(huge)));
}

TEST(ReportReply, OnlyTheFourBytesPVOK) {
  // The reply is compared as a whole: a shorter one, one with a zero byte added and one in lower
  // case are all refused.
  EXPECT_TRUE(isReportReply(Bytes{'P', 'V', 'O', 'K'}));
  EXPECT_FALSE(isReportReply(Bytes{'P', 'V', 'O'}));
  EXPECT_FALSE(isReportReply(Bytes{'P', 'V', 'O', 'K', 0}));
  EXPECT_FALSE(isReportReply(Bytes{'p', 'v', 'o', 'k'}));
}

}  // namespace
}  // namespace pullvex
