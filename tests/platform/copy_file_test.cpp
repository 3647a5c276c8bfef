// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/copy_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// These tests run copyFile on files in a fresh temp folder and check its result code, the
// destination's bytes and permissions, and often the number of entries left in the folder.
// Failures are checked for side effects too: a destination that existed keeps its contents, and
// one that did not is not created.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t permissions(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600. If stat fails, the
  // zeroed struct gives 0, which matches none of the modes expected here.
  return info.st_mode & 07777;
}

class CopyFileTest : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return m_dir.file(name); }
  // Nothing but the named files: no temporary copy left behind.
  std::size_t entries() const {
    // Counts subfolders as well as files, so a test must include any folder it made.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()));
  }

  test::TempDir m_dir{"core-copy"};
};

TEST_F(CopyFileTest, CopiesFilesOfOneBlockNoBlockAndManyBlocks) {
  // One block, then sizes just around the edges, then 12305 bytes. Every round writes to the same
  // dst, so going from 4096 to 0 also shows that no old bytes stay.
  for (const std::size_t size :
       {std::size_t{4096}, std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{3 * 4096 + 17}}) {
    SCOPED_TRACE(size);
    const std::string bytes = test::patternBytes(0, static_cast<int64_t>(size));
    ASSERT_TRUE(test::writeFile(file("src"), bytes));
    EXPECT_EQ(copyFile(file("src"), file("dst")), copyOk);
    EXPECT_EQ(readAll(file("dst")), bytes);
    EXPECT_EQ(fs::file_size(file("dst")), size);
    EXPECT_EQ(entries(), 2u);
  }
}

TEST_F(CopyFileTest, ReplacesAnExistingDestinationAndKeepsPrivateFilesPrivate) {
  // The old destination is far longer than the 12 bytes copied over it, so a missing truncation
  // would leave a tail.
  ASSERT_TRUE(test::writeFile(file("dst"), std::string(10000, 'o')));
  ::chmod(file("dst").c_str(), 0644);
  ASSERT_TRUE(test::writeFile(file("profile.prefs"), "FORM....PREF"));
  ::chmod(file("profile.prefs").c_str(), 0600);
  EXPECT_EQ(copyFile(file("profile.prefs"), file("dst")), copyOk);
  EXPECT_EQ(readAll(file("dst")), "FORM....PREF");
  // The source's 0600 wins over the 0644 the destination had before.
  EXPECT_EQ(permissions(file("dst")), 0600u);
}

TEST_F(CopyFileTest, APrivateCopyOfAReadableFileIsPrivate) {
  ASSERT_TRUE(test::writeFile(file("Main.cfg"), "FORM....PREF"));
  ::chmod(file("Main.cfg").c_str(), 0644);
  EXPECT_EQ(copyFile(file("Main.cfg"), file("dst"), CopyPermissions::privateFile), copyOk);
  EXPECT_EQ(readAll(file("dst")), "FORM....PREF");
  // Here the source is 0644, so the mode can only come from privateFile.
  EXPECT_EQ(permissions(file("dst")), 0600u);
}

TEST_F(CopyFileTest, DirectorySourceIsTheWrongTypeAndLeavesTheDestinationUntouched) {
  fs::create_directory(file("dir"));
  ASSERT_TRUE(test::writeFile(file("dst"), "old"));
  EXPECT_EQ(copyFile(file("dir"), file("dst")), copyWrongType);
  EXPECT_EQ(readAll(file("dst")), "old");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(CopyFileTest, FifoSourceIsTheWrongTypeAndDoesNotWait) {
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here; a
  // copy that did so would hang the test.
  ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(copyFile(file("fifo"), file("dst")), copyWrongType);
  EXPECT_FALSE(fs::exists(file("dst")));
}

TEST_F(CopyFileTest, MissingArgumentsAndMissingSource) {
  EXPECT_EQ(copyFile("", file("dst")), copyMissingArgument);
  EXPECT_EQ(copyFile(file("src"), ""), copyMissingArgument);
  // System errors come back as plain errno values in the same result as the copy codes.
  EXPECT_EQ(copyFile(file("missing"), file("dst")), ENOENT);
  EXPECT_FALSE(fs::exists(file("dst")));
}

TEST_F(CopyFileTest, DestinationInAMissingDirectoryGivesTheSystemsError) {
  ASSERT_TRUE(test::writeFile(file("src"), "x"));
  EXPECT_EQ(copyFile(file("src"), file("no/such/dir/dst")), ENOENT);
  // Only src remains: the missing folders were not made.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(CopyFileTest, CopyOntoItselfKeepsTheContents) {
  ASSERT_TRUE(test::writeFile(file("src"), "keep me"));
  // Opening the destination with truncation before reading would empty the source here.
  EXPECT_EQ(copyFile(file("src"), file("src")), copyOk);
  EXPECT_EQ(readAll(file("src")), "keep me");
}

TEST_F(CopyFileTest, LinkedDestinationIsReplacedWhereItPoints) {
  ASSERT_TRUE(test::writeFile(file("real"), "old"));
  fs::create_symlink(file("real"), file("link"));
  ASSERT_TRUE(test::writeFile(file("src"), "new"));
  EXPECT_EQ(copyFile(file("src"), file("link")), copyOk);
  // Both checks are needed: a rename onto the link's own name would leave a regular file there and
  // "old" in the real one.
  EXPECT_TRUE(fs::is_symlink(file("link")));
  EXPECT_EQ(readAll(file("real")), "new");
}

}  // namespace
}  // namespace pullvex
