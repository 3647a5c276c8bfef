// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums as users write them, files' digests, and checksum files.
#include "engine/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace pullvex {
namespace {

// A digest counts only with its algorithm's exact number of hex digits: 64 for sha256, 128 for
// sha512, 40 for sha1, 32 for md5.
TEST(ParseChecksum, TakesTheFourAlgorithmsAndRefusesTheRest) {
  const std::string a64(64, 'a');
  EXPECT_EQ(parseChecksum("sha256:" + a64), (ChecksumSpec{ChecksumAlgorithm::sha256, a64}));
  // Blanks around either part are dropped and both parts are lowercased, so the result equals the
  // spec parsed from the plain form.
  EXPECT_EQ(parseChecksum("  SHA256 : " + std::string(64, 'A') + " "), (ChecksumSpec{ChecksumAlgorithm::sha256, a64}));
  EXPECT_EQ(parseChecksum("sha512:" + std::string(128, 'f'))->algorithm, ChecksumAlgorithm::sha512);
  EXPECT_EQ(parseChecksum("sha1:" + std::string(40, '0'))->algorithm, ChecksumAlgorithm::sha1);
  EXPECT_EQ(parseChecksum("md5:" + std::string(32, '9'))->algorithm, ChecksumAlgorithm::md5);
  // In order: no digest at all, no algorithm name, one digit short, a letter outside hex, 64
  // digits where sha1 needs 40, an unknown algorithm, and a name without a digest.
  for (const std::string& bad :
       std::vector<std::string>{std::string(), a64, "sha256:" + std::string(63, 'a'), "sha256:" + std::string(64, 'g'),
                                "sha1:" + a64, "crc32:deadbeef", "sha256:"}) {
    EXPECT_FALSE(parseChecksum(bad)) << bad;
  }
  EXPECT_EQ(checksumText(*parseChecksum("MD5:" + std::string(32, 'C'))), "md5:" + std::string(32, 'c'));
}

TEST(FileDigest, MatchesTheKnownDigestsOfAFile) {
  test::TempDir dir{"pullvex-digest"};
  ASSERT_TRUE(test::writeFile(dir.path() / "abc", "abc"));
  EXPECT_EQ(fileDigest(dir.path() / "abc", ChecksumAlgorithm::sha256).hex,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fileDigest(dir.path() / "abc", ChecksumAlgorithm::sha1).hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(fileDigest(dir.path() / "abc", ChecksumAlgorithm::md5).hex, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(fileDigest(dir.path() / "abc", ChecksumAlgorithm::sha512).hex.size(), 128u);
  // The 7 bytes past 3 MiB leave a partial last piece for a reader that works in power-of-two
  // blocks, so a lost tail would change the digest.
  ASSERT_TRUE(test::writePatternFile(dir.path() / "big", 3 * 1024 * 1024 + 7));
  EXPECT_EQ(fileDigest(dir.path() / "big", ChecksumAlgorithm::sha256).hex,
            test::sha256OfPattern(0, 3 * 1024 * 1024 + 7));
  // An unreadable file is told by an empty hex together with an error text.
  const FileDigest missing = fileDigest(dir.path() / "missing", ChecksumAlgorithm::sha256);
  EXPECT_TRUE(missing.hex.empty());
  EXPECT_FALSE(missing.error.empty());
}

TEST(DigestFromChecksumFile, FindsTheLineOfTheFile) {
  const std::string a(64, 'a');
  const std::string b(64, 'B');
  // The second entry has the binary marker "*", an uppercase digest and a CRLF ending; none of
  // these may reach the name comparison or the result.
  const std::string sums = "# made by sha256sum\n" + a + "  other.iso\n" + b + " *file.iso\r\n";
  EXPECT_EQ(digestFromChecksumFile(sums, "file.iso", ChecksumAlgorithm::sha256), std::string(64, 'b'));
  EXPECT_EQ(digestFromChecksumFile(sums, "other.iso", ChecksumAlgorithm::sha256), a);
  // Once lines carry names, an unmatched name yields nothing rather than another file's digest.
  EXPECT_FALSE(digestFromChecksumFile(sums, "third.iso", ChecksumAlgorithm::sha256));
  EXPECT_EQ(digestFromChecksumFile(a + "  ./file.iso\n", "file.iso", ChecksumAlgorithm::sha256), a);
  // A file of one digest without a name (URL.sha256 often is).
  EXPECT_EQ(digestFromChecksumFile(a + "\n", "file.iso", ChecksumAlgorithm::sha256), a);
  // Two nameless digests are ambiguous, so neither is taken.
  EXPECT_FALSE(digestFromChecksumFile(a + "\n" + b + "\n", "file.iso", ChecksumAlgorithm::sha256));
  EXPECT_FALSE(digestFromChecksumFile("<html>not found</html>", "file.iso", ChecksumAlgorithm::sha256));
}

}  // namespace
}  // namespace pullvex
