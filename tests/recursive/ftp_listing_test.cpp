// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/ftp_listing.h"

#include <gtest/gtest.h>

#include "recursive/recursive_test_data.h"

namespace pullvex::recursive {
namespace {

// Feeds directory listings in Unix, DOS and EPLF form, and text that fits none of them, to
// parseFtpListing and checks the names, types, sizes, link targets and times that come back.
// Listings without a year depend on the current time, so the parser is handed a fixed instant
// instead of the clock. Expected times are built here from a full year and a month counted from 1,
// and timegm reads them as UTC, so results do not shift with the machine's time zone. The glob
// helpers are checked at the end.
std::time_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return timegm(&tm);
}

// Monday-style clock independence aside, the date matters: noon on 21 December 2026 leaves a few
// days of the year ahead, which the case for dates without a year needs.
const std::time_t kNow = utc(2026, 12, 21, 12, 0);

TEST(FtpListingTest, UnixListing) {
  const FtpListing listing = parseFtpListing(test::readTestData("unix_listing.txt"), kNow);
  EXPECT_FALSE(listing.unknownForm);
  // A fatal assertion, because the lines below index the entries and would read past the end of a
  // shorter vector.
  ASSERT_EQ(listing.entries.size(), 5u);
  const FtpEntry& docs = listing.entries[0];
  EXPECT_EQ(docs.name, "docs");
  EXPECT_EQ(docs.type, FtpEntryType::Directory);
  EXPECT_EQ(docs.mtime, utc(2026, 3, 3, 10, 15));
  const FtpEntry& archive = listing.entries[1];
  EXPECT_EQ(archive.size, 12345);
  EXPECT_EQ(archive.mtime, utc(2021, 1, 10));
  EXPECT_EQ(listing.entries[2].name, "file with blanks.txt");
  EXPECT_EQ(listing.entries[2].mtime, utc(2026, 12, 20, 22, 0));
  const FtpEntry& link = listing.entries[3];
  EXPECT_EQ(link.type, FtpEntryType::Symlink);
  EXPECT_EQ(link.name, "latest");
  EXPECT_EQ(link.linkTarget, "archive.tar.gz");
  EXPECT_EQ(listing.entries[4].name, "nogroup.txt");
  EXPECT_EQ(listing.entries[4].size, 99);
  EXPECT_EQ(listing.entries[4].mtime, utc(2020, 2, 29));
}

TEST(FtpListingTest, DateWithoutYearInTheFutureIsLastYear) {
  // "Dec 25 10:00" has no year. Taken as 2026 it would lie four days after kNow, so 2025 is
  // expected.
  const FtpListing listing =
    parseFtpListing("-rw-r--r-- 1 o g 5 Dec 25 10:00 x\n-rw-r--r-- 1 o g 5 Feb 30 10:00 bad\n", kNow);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].mtime, utc(2025, 12, 25, 10, 0));
  EXPECT_FALSE(listing.entries[1].timeBad);  // timegm folds Feb 30 into March, which is still a time
}

TEST(FtpListingTest, DosListing) {
  const FtpListing listing = parseFtpListing(test::readTestData("dos_listing.txt"), kNow);
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].name, "Windows Dir");
  EXPECT_EQ(listing.entries[0].type, FtpEntryType::Directory);
  EXPECT_EQ(listing.entries[0].mtime, utc(2023, 1, 10, 12, 34));
  EXPECT_EQ(listing.entries[1].name, "report.doc");
  EXPECT_EQ(listing.entries[1].size, 2048);
  EXPECT_EQ(listing.entries[1].mtime, utc(2022, 2, 28, 9, 5));
  EXPECT_EQ(listing.entries[2].mtime, utc(1999, 12, 31, 0, 0));
}

TEST(FtpListingTest, EplfListing) {
  const FtpListing listing = parseFtpListing(test::readTestData("eplf_listing.txt"), kNow);
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].name, "djb.html");
  EXPECT_EQ(listing.entries[0].size, 280);
  EXPECT_EQ(listing.entries[0].mtime, 825718503);
  EXPECT_EQ(listing.entries[1].type, FtpEntryType::Directory);
  EXPECT_EQ(listing.entries[1].name, "514");
}

TEST(FtpListingTest, UnknownFormFallsBackToUnix) {
  // The first line does not begin with a Unix mode string, but its later fields still read as
  // size, date and name, so it yields one entry of type Other. The second line gives no entry and
  // is kept in unknownLines.
  const FtpListing listing = parseFtpListing("weird 1 o g 10 Jan 10 2021 name\nnothing useful here\n", kNow);
  EXPECT_TRUE(listing.unknownForm);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].type, FtpEntryType::Other);
  EXPECT_EQ(listing.unknownLines, (std::vector<std::string>{"nothing useful here"}));
}

TEST(FtpListingTest, NamesThatWouldLeaveTheDirectoryAreSetApart) {
  const FtpListing listing = parseFtpListing(test::readTestData("hostile_listing.txt"), kNow);
  std::vector<std::string> names;
  for (const FtpEntry& entry : listing.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"outside", "good.txt"}));
  EXPECT_EQ(listing.unsafeNames, (std::vector<std::string>{"../escape.txt", "/etc/passwd", "../link"}));
  EXPECT_EQ(listing.entries[0].type, FtpEntryType::Symlink);  // its target never becomes a path
  // The explicit length keeps the zero byte inside the string; built from the literal alone it
  // would end after "a".
  EXPECT_FALSE(isSafeListingName(std::string("a\0b", 3)));
  EXPECT_FALSE(isSafeListingName("a\\b"));
  EXPECT_TRUE(isSafeListingName("..."));
}

TEST(FtpListingTest, RandomBytesNeverCrash) {
  std::string noise;
  // A fixed seed and wrapping unsigned arithmetic give the same bytes on each run, so a failure
  // can be repeated.
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 16);
    noise += (i % 37 == 0) ? '\n' : c;
  }
  // The size has more digits than a 64-bit integer can hold, which exercises the overflow path of
  // the number parsing.
  noise += "\n-rwxrwxrwx 1 o g 99999999999999999999999 Jan 1 00:00 big\n";
  const FtpListing listing = parseFtpListing(noise, kNow);
  for (const FtpEntry& entry : listing.entries) EXPECT_TRUE(isSafeListingName(entry.name));
}

TEST(FtpGlobTest, StarQuestionAndClasses) {
  EXPECT_TRUE(isGlobPattern("*.txt"));
  EXPECT_TRUE(isGlobPattern("file?"));
  EXPECT_TRUE(isGlobPattern("[ab]"));
  EXPECT_FALSE(isGlobPattern("plain.txt"));
  EXPECT_TRUE(globMatches("*.txt", "a.txt"));
  // A pattern has to cover the whole name: ".gz" is left over here, just as "?" takes one
  // character and so cannot cover the "10" of file10.dat.
  EXPECT_FALSE(globMatches("*.txt", "a.txt.gz"));
  EXPECT_TRUE(globMatches("file?.dat", "file1.dat"));
  EXPECT_FALSE(globMatches("file?.dat", "file10.dat"));
  EXPECT_TRUE(globMatches("[a-c]*", "beta"));
  EXPECT_FALSE(globMatches("[!a-c]*", "beta"));
}

}  // namespace
}  // namespace pullvex::recursive
