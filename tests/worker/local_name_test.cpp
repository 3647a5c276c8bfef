// SPDX-License-Identifier: GPL-3.0-or-later
// Local names come from the URL as given and never leave the save directory.
#include "worker/naming/local_name.h"

#include <gtest/gtest.h>

#include "worker/url_text.h"

namespace pullvex::worker {
namespace {

std::string localFor(const std::string& url, WorkerOptions options = {}) {
  const auto parts = parseUrl(url);
  EXPECT_TRUE(parts.has_value()) << url;
  if (!options.directoryPrefix.empty()) return localPathFor(*parts, options).string();
  options.directoryPrefix = "/save";
  return localPathFor(*parts, options).string();
}

TEST(LocalName, TheLastPieceOfThePathDecodedAndMadeSafe) {
  struct Case {
    std::string url;
    std::string local;
  };
  for (const Case& c : std::vector<Case>{
           {"http://h/dir/file.zip", "/save/file.zip"},
           {"http://h/", "/save/index.html"},
           {"http://h/dir/", "/save/index.html"},
           {"http://h/a%20b.txt", "/save/a b.txt"},
           {"http://h/..%2F..%2Fetc%2Fpasswd", "/save/.._.._etc_passwd"},
           {"http://h/%2e%2e", "/save/_.."},
           {"http://h/x/..", "/save/index.html"},
           {"http://h/nul%00byte", "/save/nul_byte"},
           {"http://h/line%0Abreak", "/save/line_break"},
           {"http://h/get.php?file=a/b", "/save/get.php?file=a_b"},
       }) {
    EXPECT_EQ(localFor(c.url), c.local) << c.url;
  }
}

TEST(LocalName, DirectoryOptions) {
  WorkerOptions forced;
  forced.forceDirectories = true;
  EXPECT_EQ(localFor("http://h:8080/a/b/c.txt", forced), "/save/h:8080/a/b/c.txt");
  EXPECT_EQ(localFor("http://h/a/b/c.txt", forced), "/save/h/a/b/c.txt");
  EXPECT_EQ(localFor("ftp://h/a/%2E%2E/c.txt", forced), "/save/h/a/_../c.txt");
  forced.noHostDirectories = true;
  forced.cutDirs = 1;
  EXPECT_EQ(localFor("http://h/a/b/c.txt", forced), "/save/b/c.txt");
  forced.cutDirs = 5;
  EXPECT_EQ(localFor("http://h/a/b/c.txt", forced), "/save/c.txt");
  WorkerOptions relative;
  relative.directoryPrefix = "dl";
  EXPECT_EQ(localFor("http://h/f", relative), "dl/f");
}

}  // namespace
}  // namespace pullvex::worker
