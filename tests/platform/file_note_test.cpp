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

TEST(FileNote, CredentialsAreTakenOutOfTheUrl) {
  const struct {
    const char* url;
    const char* note;
  } cases[] = {
    {"http://host/f.zip", "http://host/f.zip"},
    {"ftp://user:secret@host:21/dir/f.lha", "ftp://host:21/dir/f.lha"},
    {"http://user@host/", "http://host/"},
    {"http://us%40er:p@ss@host/a", "http://host/a"},
    {"http://host/path@not-credentials?x=a@b#c@d", "http://host/path@not-credentials?x=a@b#c@d"},
    {"https://u:p@host?q=1", "https://host?q=1"},
    {"no scheme user:pw@host", "no scheme user:pw@host"},
    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(removeUrlCredentials(c.url), c.note) << c.url;
}

}  // namespace
}  // namespace pullvex
