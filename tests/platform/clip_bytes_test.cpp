// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clip_bytes.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/iff.h"

namespace pullvex {
namespace {

// These tests pin the exact bytes clipFromText makes and read them back through iff::readIff.
TEST(ClipBytes, OneChrsChunkInAnFtxtForm) {
  const auto clip = clipFromText("abc");
  // FORM's size 0x10 is 4 for the type, 8 for the chunk header, 3 for the text and 1 pad byte,
  // which CHRS's own size 3 leaves out. The literal is split so that \x10 does not swallow the F,
  // and the length 24 keeps the zero bytes.
  const std::string expected("FORM\0\0\0\x10"
                             "FTXT"
                             "CHRS\0\0\0\x03"
                             "abc\0",
                             24);
  EXPECT_EQ(std::string(clip.begin(), clip.end()), expected);
}

TEST(ClipBytes, TheTextComesBackByteForByte) {
  // The 70000 characters need more than 16 bits of chunk size.
  for (const std::string& text :
       {std::string(), std::string("http://host/file.LHA\n"), std::string("a\0b", 3), std::string(70000, 'u')}) {
    const auto result = iff::readIff(clipFromText(text));
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(result.formType, "FTXT");
    ASSERT_EQ(result.chunks.size(), 1u);
    EXPECT_EQ(result.chunks[0].id, "CHRS");
    EXPECT_EQ(result.chunks[0].text(), text);
  }
}

}  // namespace
}  // namespace pullvex
