// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/beneath_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "support/test_support.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;

// The tree: root -> real (the root itself is a symlink, as a user may choose),
// real/a/link -> ../../outside, real/a/file (a file where a folder is wanted).
class BeneathPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_dir.path() / "real" / "a");
    fs::create_directories(m_dir.path() / "outside");
    // A relative target is resolved from the link's own folder, so this leads to the "real" beside
    // it.
    fs::create_symlink("real", root());
    // Two steps up from real/a is the temp folder, so the link ends in its "outside", which is not
    // below the root.
    fs::create_symlink("../../outside", m_dir.path() / "real" / "a" / "link");
    ASSERT_TRUE(writeFile(m_dir.path() / "real" / "a" / "file", "x"));
  }
  // The link itself, unresolved: openBeneath has to follow this one while it refuses those further
  // down.
  [[nodiscard]] fs::path root() const { return m_dir.path() / "root"; }

  TempDir m_dir{"pullvex-beneath"};
};

struct BeneathCase {
  const char* name;
  const char* below;  // the file, relative to the root ("" for a path outside it)
  // Whether missing folders on the way may be made.
  bool create;
  int error;  // 0: opened
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const BeneathCase& value, std::ostream* out) { *out << value.name; }
};

class EachBeneathCase : public BeneathPathTest, public ::testing::WithParamInterface<BeneathCase> {};

TEST_P(EachBeneathCase, OpensOnlyFoldersBelowTheRootThatAreNoSymlinks) {
  const BeneathCase& c = GetParam();
  const fs::path file = *c.below ? root() / c.below : m_dir.path() / "outside" / "x";
  PlatformResult<BeneathPath> opened = openBeneath(root(), file, c.create);
  if (c.error != 0) {
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, c.error) << opened.error().message;
    // A refusal must leave no trace either: had a/link been followed with create set, "deeper"
    // would now exist in here.
    EXPECT_TRUE(fs::is_empty(m_dir.path() / "outside"));
    return;
  }
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  // O_EXCL also proves that openBeneath made only the folders: a file already there would fail
  // with EEXIST.
  const int fd = ::open(opened.value().path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << opened.value().path;
  ::close(fd);
  EXPECT_TRUE(fs::exists(m_dir.path() / "real" / c.below));
}

// The same missing folder b gives ENOENT without create and is made with it. In a/../../outside/x
// the first ".." returns to the root and the second leaves it, hence EXDEV, although the target
// folder exists.
INSTANTIATE_TEST_SUITE_P(Cases, EachBeneathCase,
                         ::testing::Values(BeneathCase{"fileInTheRoot", "new.txt", false, 0},
                                           BeneathCase{"existingFolder", "a/new.txt", false, 0},
                                           BeneathCase{"foldersMade", "b/c/d/new.txt", true, 0},
                                           BeneathCase{"missingFolderNotMade", "b/new.txt", false, ENOENT},
                                           BeneathCase{"symlinkInTheWay", "a/link/new.txt", true, ELOOP},
                                           BeneathCase{"symlinkDeeper", "a/link/deeper/new.txt", true, ELOOP},
                                           BeneathCase{"fileInTheWay", "a/file/new.txt", true, ENOTDIR},
                                           BeneathCase{"dotDotLeaves", "a/../../outside/x", true, EXDEV},
                                           BeneathCase{"notBelowTheRoot", "", true, EXDEV}),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder stays the one that was opened, whatever its name turns into afterwards.
TEST_F(BeneathPathTest, AFolderSwappedForASymlinkAfterwardsIsNotFollowed) {
  PlatformResult<BeneathPath> opened = openBeneath(root(), root() / "a" / "new.txt", false);
  ASSERT_TRUE(opened.ok());
  // The swap has to come after openBeneath and before the open: a path looked up again by name
  // would now lead through the new link to outside.
  fs::rename(m_dir.path() / "real" / "a", m_dir.path() / "real" / "moved");
  fs::create_symlink("../outside", m_dir.path() / "real" / "a");
  const int fd = ::open(opened.value().path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The file follows the opened folder to its new name.
  EXPECT_TRUE(fs::exists(m_dir.path() / "real" / "moved" / "new.txt"));
  EXPECT_TRUE(fs::is_empty(m_dir.path() / "outside"));
}

}  // namespace
}  // namespace pullvex::test
