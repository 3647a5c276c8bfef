// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/iff.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pullvex::iff {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds IFF bytes by hand, independent of IffWriter, so reader and writer are each
// checked against the layout rather than against each other.
struct RawIff {
  Bytes bytes;
  // Appends the characters as they are, with no check that there are four, so the same helper
  // writes ids, FORM types and raw data. Returning *this lets a whole file be written as one
  // chain.
  RawIff& id(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // Takes the top byte first, with shifts of 24, 16, 8 and 0, so 0x01020304 becomes 01 02 03 04
  // whatever the byte order of the machine.
  RawIff& u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
  }
  // Text of odd length gets a zero byte so that the next chunk starts at an even offset. Passing
  // false leaves that byte out, which the missing-pad test needs.
  RawIff& data(std::string_view text, bool pad = true) {
    id(text);
    if (pad && text.size() % 2) bytes.push_back(0);
    return *this;
  }
  // The size field holds the text length without the pad: "abc" takes 4 + 4 + 3 + 1 = 12 bytes but
  // its size says 3.
  RawIff& chunk(std::string_view chunkId, std::string_view text) {
    return id(chunkId).u32(static_cast<std::uint32_t>(text.size())).data(text);
  }
};

Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A profile-like file: 40 text chunks of odd and even lengths, a nested FORM of list
// layouts and a CONT chunk; longer than 512 bytes.
Bytes sampleFile() {
  // The finished file is 516 bytes: 8 for the FORM header, 4 for PREF, 458 for the text chunks, 38
  // for the nested FORM and 8 for CONT. The tests that damage the first 512 bytes rely on it
  // staying longer than that.
  RawIff body;
  body.id("PREF");
  for (int i = 1; i <= 40; ++i) {
    // Four characters and the terminator, for A001 to A040.
    char chunkId[5];
    std::snprintf(chunkId, sizeof chunkId, "A%03d", i);
    // Lengths cycle through 1 to 6 and then 0, so empty chunks occur in the middle of the file
    // too. For i = 4 the text is four times 'a' + 4, "eeee", which the nested-form test looks up.
    body.chunk(chunkId, std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
  }
  RawIff nested;
  nested.id("LAYO").chunk("COLW", "12,40,7").chunk("SORT", "3x");
  // A FORM's size counts its type and chunks but not its own 8-byte header: 4 for LAYO, 16 for the
  // padded COLW and 10 for SORT give 30.
  body.id("FORM").u32(static_cast<std::uint32_t>(nested.bytes.size()));
  body.bytes.insert(body.bytes.end(), nested.bytes.begin(), nested.bytes.end());
  body.chunk("CONT", "");
  RawIff file;
  file.id("FORM").u32(static_cast<std::uint32_t>(body.bytes.size()));
  file.bytes.insert(file.bytes.end(), body.bytes.begin(), body.bytes.end());
  return file.bytes;
}

// Chunks read from a damaged file are whole chunks: their data never runs past the input.
void expectSaneResult(const IffReadResult& result, std::size_t inputSize) {
  // Adds 8 header bytes to the data of each chunk but leaves out pads and the outer FORM header,
  // so the sum is a lower bound on the input those chunks took up. A chunk whose data was made up
  // or counted twice can push it over the limit.
  std::size_t total = 0;
  for (const auto& chunk : result.chunks) {
    EXPECT_EQ(chunk.id.size(), 4u);
    total += chunk.data.size() + 8;
  }
  EXPECT_LE(total, inputSize);
  // An unreadable file must not hand out chunks, so a caller that looks at the chunks alone gets
  // nothing from it.
  if (!result.readable) {
    EXPECT_TRUE(result.chunks.empty());
  }
}

TEST(IffWriter, WritesSizesBigEndianAndPadsOddDataWithoutCountingThePad) {
  IffWriter writer;
  writer.beginForm("PREF");
  writer.chunk("A001", std::string_view("abc"));
  writer.chunkU32("ITEM", 0x01020304u);
  writer.endForm();
  // The FORM size is 4 for the type, 12 for A001 (header 8, data 3, pad 1) and 12 for ITEM (header
  // 8, value 4), 28 in all.
  const Bytes expected =
    RawIff().id("FORM").u32(4 + 12 + 12).id("PREF").chunk("A001", "abc").id("ITEM").u32(4).u32(0x01020304u).bytes;
  EXPECT_EQ(writer.bytes(), expected);
  // FORM header and type fill offsets 0 to 11, the chunk header 12 to 19 and "abc" 20 to 22, which
  // puts the pad at 23.
  EXPECT_EQ(writer.bytes()[23], 0) << "pad byte";
}

// A form's size is not known until its last chunk is written, so both sizes are checked after the
// closing calls. Closing the inner form must leave the outer one open, since CONT still goes into
// it.
TEST(IffWriter, FillsInNestedFormSizesWhenEachIsClosed) {
  IffWriter writer;
  writer.beginForm("PREF");
  writer.beginForm("LAYO");
  writer.chunk("COLW", std::string_view("x"));
  writer.endForm();
  writer.chunk("CONT", std::string_view(""));
  writer.endForm();
  RawIff nested;
  nested.id("LAYO").chunk("COLW", "x");
  RawIff expected;
  // The outer size is PREF 4, the nested header 8, its contents 14 (LAYO 4, padded COLW 10) and
  // the empty CONT 8. C++17 evaluates the chain before the arguments of insert, so end() already
  // lies behind the bytes the chain appended.
  expected.id("FORM")
    .u32(4 + 8 + 14 + 8)
    .id("PREF")
    .id("FORM")
    .u32(14)
    .bytes.insert(expected.bytes.end(), nested.bytes.begin(), nested.bytes.end());
  expected.chunk("CONT", "");
  EXPECT_EQ(writer.bytes(), expected.bytes);
}

TEST(IffRoundTrip, OddAndEvenSizesIncludingEmptyChunks) {
  IffWriter writer;
  writer.beginForm("PREF");
  std::vector<std::string> texts;
  for (int length = 0; length <= 9; ++length) {
    // The text of length n repeats the digit n, as in "333" for 3, so a chunk that came back in
    // the wrong place would show in its content as well as its length.
    texts.push_back(std::string(static_cast<std::size_t>(length), static_cast<char>('0' + length)));
    writer.chunk("T00" + std::to_string(length), texts.back());
  }
  // The length is given because the data starts and ends with a zero byte; built from the bare
  // literal the string would be empty.
  std::string binary("\0\xff\x01\0", 4);
  writer.chunk("BINA", binary);
  writer.endForm();

  const auto result = readIff(writer.bytes());
  ASSERT_TRUE(result.readable);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.formType, "PREF");
  // Must stop the test on a mismatch, because the loop below indexes result.chunks by the
  // positions in texts.
  ASSERT_EQ(result.chunks.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(result.chunks[i].id, "T00" + std::to_string(i));
    EXPECT_EQ(result.chunks[i].text(), texts[i]);
  }
  EXPECT_EQ(result.chunks.back().text(), binary);
}

TEST(IffRoundTrip, EmptyForm) {
  IffWriter writer;
  writer.beginForm("FTXT");
  writer.endForm();
  // An empty form still counts its type, so its size is 4 and the file 12 bytes.
  EXPECT_EQ(writer.bytes(), RawIff().id("FORM").u32(4).id("FTXT").bytes);
  const auto result = readIff(writer.bytes());
  EXPECT_TRUE(result.readable);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.formType, "FTXT");
  EXPECT_TRUE(result.chunks.empty());
}

TEST(IffRoundTrip, NestedFormIsOneChunkAndTheChunksAfterItAreRead) {
  const auto result = readIff(sampleFile());
  ASSERT_TRUE(result.readable);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.formType, "PREF");
  // 40 text chunks, the nested FORM counted once, and CONT. Had the reader flattened the nested
  // form, COLW and SORT would raise the count.
  ASSERT_EQ(result.chunks.size(), 42u);
  EXPECT_EQ(result.chunks[3].id, "A004");
  EXPECT_EQ(result.chunks[3].text(), "eeee");
  EXPECT_EQ(result.chunks[40].id, "FORM");
  EXPECT_EQ(result.chunks[40].text().substr(0, 4), "LAYO");
  EXPECT_EQ(result.chunks[41].id, "CONT");
  // The nested FORM's own contents read as a file of their own.
  Bytes nested = RawIff().id("FORM").u32(static_cast<std::uint32_t>(result.chunks[40].data.size())).bytes;
  // The chunk's data starts at the type LAYO, without id and size, so the 8-byte header has to be
  // put back before readIff can take it as a file.
  nested.insert(nested.end(), result.chunks[40].data.begin(), result.chunks[40].data.end());
  const auto inner = readIff(nested);
  EXPECT_TRUE(inner.complete);
  ASSERT_EQ(inner.chunks.size(), 2u);
  EXPECT_EQ(inner.chunks[0].text(), "12,40,7");
}

TEST(IffReader, SampleTruncatedAtEveryOffsetKeepsTheWholeChunksBeforeTheCut) {
  const Bytes full = sampleFile();
  ASSERT_GT(full.size(), 512u);
  const auto whole = readIff(full);
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto result = readIff(part);
    // Any cut leaves less than the outer FORM size promises. Even the last byte matters: it
    // belongs to the header of the empty CONT chunk.
    EXPECT_FALSE(result.complete) << "cut at " << cut;
    // 12 bytes are "FORM", its size and its type; from there on the file counts as readable even
    // with no whole chunk.
    EXPECT_EQ(result.readable, cut >= 12) << "cut at " << cut;
    expectSaneResult(result, cut);
    // Keeps the index into whole.chunks in range. The loop then checks that the result is a prefix
    // of the undamaged read, with no half chunk at its end.
    ASSERT_LE(result.chunks.size(), whole.chunks.size());
    for (std::size_t i = 0; i < result.chunks.size(); ++i) {
      EXPECT_EQ(result.chunks[i].id, whole.chunks[i].id) << "cut at " << cut;
      EXPECT_EQ(result.chunks[i].data, whole.chunks[i].data) << "cut at " << cut;
    }
  }
}

TEST(IffReader, SampleWithAnyOfItsFirst512BytesFlippedReadsCleanly) {
  const Bytes full = sampleFile();
  for (std::size_t at = 0; at < 512; ++at) {
    // The masks invert all bits, the lowest, the highest, and all but the highest. On the leading
    // zero byte of a size, 0x80 turns a small chunk into one of over two billion bytes.
    for (const std::uint8_t mask : {0xFF, 0x01, 0x80, 0x7F}) {
      Bytes damaged = full;
      damaged[at] ^= mask;
      // No exact outcome is expected, since a flip inside chunk text leaves a valid file while one
      // in a size does not. Only the general rules for a result are checked.
      expectSaneResult(readIff(damaged), damaged.size());
    }
  }
}

TEST(IffReader, RandomDamageAnywhereReadsCleanly) {
  const Bytes full = sampleFile();
  std::mt19937 random(20051);  // fixed seed: a failure can be replayed
  for (int round = 0; round < 20000; ++round) {
    Bytes damaged = full;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    // The + 1 lets the full length occur as well as zero, so damage is tested both with and
    // without a cut. The input never grows.
    damaged.resize(random() % (damaged.size() + 1));
    expectSaneResult(readIff(damaged), damaged.size());
  }
}

TEST(IffReader, HostileHeadersEndTheReadCleanly) {
  struct Case {
    const char* name;
    Bytes bytes;
    // True once the FORM header and type could be read, whatever follows them.
    bool readable;
    std::size_t chunks;
  };
  // A chunk must fit into its FORM as well as into the input. In "chunk claims more than its FORM
  // holds" the size 26 leaves 12 bytes after PREF and A001, but A002 needs 8 + 8 = 16. Its data is
  // there in the input, yet the read ends with one chunk and A003 is not reached. A fault inside a
  // nested FORM drops that whole FORM.
  const std::vector<Case> cases = {
    {"empty input", {}, false, 0},
    {"truncated FORM header", toBytes("FORM\0\0"), false, 0},
    {"no type", RawIff().id("FORM").u32(4).bytes, false, 0},
    {"not a FORM", RawIff().id("LIST").u32(4).id("PREF").bytes, false, 0},
    {"FORM size 0xFFFFFFFF", RawIff().id("FORM").u32(0xFFFFFFFFu).id("PREF").chunk("A001", "x").bytes, true, 1},
    {"FORM size below its type", RawIff().id("FORM").u32(2).id("PREF").chunk("A001", "x").bytes, true, 0},
    {"chunk size 0xFFFFFFFF",
     RawIff().id("FORM").u32(24).id("PREF").chunk("A001", "x").id("A002").u32(0xFFFFFFFFu).id("abcd").bytes, true, 1},
    {"chunk claims more than its FORM holds",
     RawIff()
       .id("FORM")
       .u32(4 + 10 + 12)
       .id("PREF")
       .chunk("A001", "x")
       .id("A002")
       .u32(8)
       .data("abcdefgh")
       .chunk("A003", "tail")
       .bytes,
     true, 1},
    {"chunk header cut by the FORM's size",
     RawIff().id("FORM").u32(4 + 10 + 4).id("PREF").chunk("A001", "x").chunk("A002", "y").bytes, true, 1},
    {"nested FORM without a type", RawIff().id("FORM").u32(4 + 8 + 2).id("PREF").id("FORM").u32(2).data("ab").bytes,
     true, 0},
    {"nested FORM with a bad chunk",
     RawIff().id("FORM").u32(4 + 8 + 12).id("PREF").id("FORM").u32(12).id("LAYO").id("COLW").u32(99).bytes, true, 0},
  };
  for (const auto& c : cases) {
    const auto result = readIff(c.bytes);
    EXPECT_EQ(result.readable, c.readable) << c.name;
    // Holds for the readable cases too: chunks can be usable while the file as a whole is reported
    // as incomplete.
    EXPECT_FALSE(result.complete) << c.name;
    EXPECT_EQ(result.chunks.size(), c.chunks) << c.name;
    expectSaneResult(result, c.bytes.size());
  }
}

TEST(IffReader, TrailingBytesAfterTheFormAreIgnored) {
  Bytes bytes = RawIff().id("FORM").u32(4 + 10).id("PREF").chunk("A001", "x").bytes;
  // The FORM size of 14 ends right before these bytes, so they do not count as a damaged chunk.
  bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});
  const auto result = readIff(bytes);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.chunks.size(), 1u);
}

TEST(IffReader, AMissingPadAfterTheLastChunkIsTaken) {
  // The size is 4 + 9, counting 8 header bytes and one data byte but no pad. With no chunk to
  // follow, nothing depends on the pad, and the file still counts as complete.
  const Bytes bytes = RawIff().id("FORM").u32(4 + 9).id("PREF").id("A001").u32(1).data("x", false).bytes;
  const auto result = readIff(bytes);
  EXPECT_TRUE(result.complete);
  ASSERT_EQ(result.chunks.size(), 1u);
  EXPECT_EQ(result.chunks[0].text(), "x");
}

// FORMs nested `levels` deep inside the top-level FORM (which is level 1).
Bytes nestedForms(int levels) {
  RawIff inner;
  inner.id("FORM").u32(4 + 10).id("DEEP").chunk("DATA", "z");
  // Starts at 1 because the innermost FORM is a level already; levels = 1 returns it unwrapped.
  for (int i = 1; i < levels; ++i) {
    RawIff outer;
    // The size covers the type and the whole inner FORM with its header, so each level adds 12
    // bytes to the initial 22.
    outer.id("FORM").u32(static_cast<std::uint32_t>(4 + inner.bytes.size())).id("DEEP");
    outer.bytes.insert(outer.bytes.end(), inner.bytes.begin(), inner.bytes.end());
    inner = std::move(outer);
  }
  return inner.bytes;
}

TEST(IffReader, NestingIsBoundedByTheDepthLimit) {
  const auto atLimit = readIff(nestedForms(kMaxFormDepth));
  EXPECT_TRUE(atLimit.complete);
  EXPECT_EQ(atLimit.chunks.size(), 1u);

  // The top-level FORM is still readable, but its one chunk is the nested FORM, which is refused
  // as a whole, so no chunk remains.
  const auto beyond = readIff(nestedForms(kMaxFormDepth + 1));
  EXPECT_TRUE(beyond.readable);
  EXPECT_FALSE(beyond.complete);
  EXPECT_TRUE(beyond.chunks.empty());

  // 22 + 1999 * 12 = 24010 bytes of nesting: the read must still return and report the file as
  // incomplete.
  const auto farBeyond = readIff(nestedForms(2000));
  EXPECT_FALSE(farBeyond.complete);
}

// Data past the fourth byte is ignored, and fewer than four bytes give 0, which a caller cannot
// tell from a stored zero.
TEST(IffReader, ChunkU32ReadsBigEndianAndGivesZeroForShortData) {
  EXPECT_EQ(chunkU32(IffChunk{"ITEM", {0x12, 0x34, 0x56, 0x78, 0x9a}}), 0x12345678u);
  EXPECT_EQ(chunkU32(IffChunk{"ITEM", {0x12, 0x34, 0x56}}), 0u);
}

}  // namespace
}  // namespace pullvex::iff
