// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/private_file.h"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

// Checks writePrivateFile and readWholeFile on real files: permissions, replacement as a whole,
// failures, and paths that are not regular files. Each test has its own temporary directory, so
// counting its entries shows whether a temporary file stayed behind. The span made here only
// points into the caller's text, which must live until the call returns.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, so the result can be compared with 0600 directly.
  return st.st_mode & 07777;
}

TEST(PrivateFile, NewFileIsOwnerOnlyAndReplacesTheOldWhole) {
  test::TempDir dir;
  const std::string path = dir.file("Url.list");
  // The old text is longer than the new one, so a write over it without truncation would leave a
  // rest. The wider mode set next must not carry over.
  ASSERT_TRUE(test::writeFile(path, "old contents"));
  ::chmod(path.c_str(), 0644);

  ASSERT_TRUE(writePrivateFile(path, bytesOf("new")));
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(modeOf(path), 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(PrivateFile, FailedWriteKeepsTheOldFile) {
  test::TempDir dir;
  const std::string path = dir.file("sub/Url.list");  // no such directory
  EXPECT_FALSE(writePrivateFile(path, bytesOf("x")));

  const std::string blocked = dir.file("blocked");
  std::filesystem::create_directory(blocked);  // a directory can't be replaced by a file
  EXPECT_FALSE(writePrivateFile(blocked, bytesOf("x")));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  // The one entry is the directory "blocked": the failed replacement must clean up its temporary
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(PrivateFile, ReadsWholeFilesAndRefusesOthers) {
  test::TempDir dir;
  // Large enough that a reader which stops after one ordinary buffer would return too little.
  const std::string big(200000, 'z');
  ASSERT_TRUE(test::writeFile(dir.file("big"), big));
  const auto bytes = readWholeFile(dir.file("big"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
  EXPECT_FALSE(readWholeFile(dir.file("missing")));
  // On Linux a directory can be opened for reading and fails only at the read, so a successful
  // open is not enough.
  EXPECT_FALSE(readWholeFile(dir.path().string()));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(readWholeFile(dir.file("fifo")));  // returns at once instead of waiting for a writer
}

}  // namespace
}  // namespace pullvex
