// SPDX-License-Identifier: GPL-3.0-or-later
// Local names come from the URL as given and never leave the save directory.
#include "worker_shared/local_name.h"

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

// Pasted URLs keep blanks and letters as typed; the name is the same as for their
// encoded form, and an existing %XX is not encoded again.
TEST(LocalName, BlanksAndNonAsciiLettersAsTyped) {
  EXPECT_EQ(localFor("http://h/a b \xc3\xbc.txt"), "/save/a b \xc3\xbc.txt");
  EXPECT_EQ(localFor("http://h/a%20b c.txt"), "/save/a b c.txt");
  EXPECT_EQ(localFor("http://h/x y/../../../etc/passwd"), "/save/passwd");
  EXPECT_EQ(localFor("http://h/..%2F.. z"), "/save/.._.. z");
  EXPECT_EQ(encodedUrl("http://h/a b%20c \xc3\xbc?q=x y"), "http://h/a%20b%20c%20%c3%bc?q=x+y");
}

bool validUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A name longer than the file system allows is shortened: its start and its end stay,
// a hash keeps two long names apart, and room is left for ".1" or ".block.N".
TEST(LocalName, LongNamesAreShortenedToFit) {
  struct Case {
    std::string url;
    std::string start;
    std::string end;
  };
  const std::string many(300, 'a');
  std::string letters;
  for (int i = 0; i < 150; ++i) letters += "\xc3\xbc";
  for (const Case& c : std::vector<Case>{
         {"http://h/tiny.bin?n=300&x=" + many, "tiny.bin?n=300&x=aaa", "aaaa"},
         {
           "http://h/" + many + ".zip",
           "aaaa",
           "~",
         },
         {"http://h/" + letters + ".txt", "\xc3\xbc", ".txt"},
         {"http://h/" + letters, "\xc3\xbc", "\xc3\xbc"},
       }) {
    const std::string name = std::filesystem::path(localFor(c.url)).filename().string();
    EXPECT_LE(name.size(), 231u) << c.url;
    EXPECT_TRUE(name.starts_with(c.start)) << name;
    EXPECT_NE(name.find('~'), std::string::npos) << name;
    EXPECT_TRUE(validUtf8(name)) << name;
    if (c.end != "~") {
      EXPECT_TRUE(name.ends_with(c.end)) << name;
    }
  }
  EXPECT_TRUE(localFor("http://h/" + many + ".zip").ends_with(".zip"));
  EXPECT_NE(localFor("http://h/f?x=" + many + "1&y=2"), localFor("http://h/f?x=" + many + "2&y=2"));
  EXPECT_EQ(localFor("http://h/f?x=" + many), localFor("http://h/f?x=" + many));
  const std::string fits(231, 'b');
  EXPECT_EQ(localFor("http://h/" + fits), "/save/" + fits);
  WorkerOptions forced;
  forced.forceDirectories = true;
  forced.directoryPrefix = "/save";
  for (const auto& piece : std::filesystem::path(localFor("http://h/" + many + "/f.txt", forced)))
    EXPECT_LE(piece.string().size(), 231u);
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
