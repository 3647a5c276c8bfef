// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_note.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

TEST(FileNote, RoundTripsAndIsReplaced) {
  test::TempDir dir("pullvex-note");
  const auto file = dir.path() / "f.zip";
  ASSERT_TRUE(test::writeFile(file, "data"));
  EXPECT_EQ(readFileNote(file), "");
  if (!setFileNote(file, "http://host/f.zip")) GTEST_SKIP() << "no extended attributes on " << dir.path();
  EXPECT_EQ(readFileNote(file), "http://host/f.zip");
  const std::string longer = "ftp://host/dir with blanks/Grüße.lha?x=" + std::string(3000, 'q');
  EXPECT_TRUE(setFileNote(file, longer));
  EXPECT_EQ(readFileNote(file), longer);
  EXPECT_EQ(test::readFile(file), "data") << "the file's bytes stay";
}

TEST(FileNote, AMissingFileIsNoError) {
  test::TempDir dir("pullvex-note");
  EXPECT_FALSE(setFileNote(dir.path() / "missing", "http://host/"));
  EXPECT_EQ(readFileNote(dir.path() / "missing"), "");
}

}  // namespace
}  // namespace pullvex
