// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/profile_file.h"

#include <filesystem>
#include <random>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/message_table.h"
#include "platform/iff.h"
#include "support/recording_errors.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using P = ProfileProperty;
using Bytes = std::vector<std::uint8_t>;

// The view of a literal ends before its NUL, so bytesOf("CONT") is exactly the four bytes of a
// chunk id.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Highest byte first, as IFF stores its sizes and integers: u32(4) gives 0, 0, 0, 4.
Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The left side is taken by value, so the caller's bytes stay as they are and several parts can be
// chained in one expression.
Bytes operator+(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. If
// stat fails, the test is marked failed but goes on, and the zeroed struct gives mode 0.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The all-empty profile as the file format describes it, built chunk by chunk.
Bytes expectedEmptyProfileFile() {
  // The form type opens the body because the size in the FORM header counts these four bytes too.
  Bytes body = bytesOf("PREF");
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    const PropertyKind kind = propertyKind(n);
    // An unset text leaves no chunk at all, unlike an unset number text, which is written as "0".
    if (kind == PropertyKind::Text) continue;
    append(body, bytesOf(propertyId(n)));
    if (kind == PropertyKind::NumberText) {
      // The size says 1 although two bytes follow: chunk data is padded to an even length, and the
      // pad byte is not counted.
      append(body, u32(1));
      append(body, {'0', 0});
    } else {
      append(body, u32(4));
      append(body, u32(0));
    }
  }
  // An empty CONT chunk closes the profile. The reader takes a file without it as incomplete and
  // gives no values from it.
  append(body, bytesOf("CONT"));
  append(body, u32(0));
  Bytes file = bytesOf("FORM");
  // Written after the body is complete, since the size is known only then. It leaves out the eight
  // bytes of "FORM" and the size field itself.
  append(file, u32(static_cast<std::uint32_t>(body.size())));
  append(file, body);
  return file;
}

// Spells the bytes out by hand, so that a mistake shared by the writer and the reader, which a
// round trip would not notice, still shows up here.
TEST(ProfileFileFormat, FlagAndOddTextChunksAreTheDocumentedBytes) {
  DownloadProfile profile;
  profile.setInteger(P::ChangeSaveDir, 1);
  profile.setText(P::SaveDir, "abcde");
  const Bytes file = encodeProfile(profile);

  const Bytes a001 = {0x41, 0x30, 0x30, 0x31, 0, 0, 0, 4, 0, 0, 0, 1};
  // Five characters give size 5, and the sixth data byte is the pad that brings the next chunk to
  // an even offset.
  const Bytes a002 = {0x41, 0x30, 0x30, 0x32, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0};
  // Stops the test before the iterators below could run past the end: 12 header bytes, 12 for the
  // flag chunk and 14 for the text chunk make 38.
  ASSERT_GE(file.size(), 12u + a001.size() + a002.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), bytesOf("FORM") + u32(file.size() - 8) + bytesOf("PREF"));
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 24), a001);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 38), a002);
  EXPECT_EQ(Bytes(file.end() - 8, file.end()), bytesOf("CONT") + u32(0));
}

TEST(ProfileFileFormat, EmptyProfileHoldsIntegersAndEightZeroNumberChunks) {
  const Bytes file = encodeProfile(DownloadProfile{});
  EXPECT_EQ(file, expectedEmptyProfileFile());
  // An integer chunk takes 12 bytes and a "0" number chunk 10, pad included: 58 * 12 + 8 * 10 + 8
  // for CONT + 4 for the form type = 788. The other 8 are the FORM id and its size.
  EXPECT_EQ(file.size(), 8u + 788u);  // 58 integers, 8 number texts, CONT, form type

  const ProfileChunks chunks = decodeProfile(file);
  ASSERT_TRUE(chunks.reachedEnd());
  int zeroChunks = 0;
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    const P p = propertyAt(n);
    if (propertyKind(p) == PropertyKind::Text) {
      EXPECT_FALSE(chunks.has(p)) << n;
    } else if (propertyKind(p) == PropertyKind::NumberText) {
      // Reading does not bring back "unset" for a number text: what was never set returns as "0".
      EXPECT_EQ(chunks.text(p), "0") << n;
      ++zeroChunks;
    }
  }
  EXPECT_EQ(zeroChunks, 8);
}

TEST(ProfileFileFormat, EveryValueSurvivesARoundTrip) {
  DownloadProfile profile;
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    const P p = propertyAt(n);
    if (isTextKind(propertyKind(p))) {
      // The suffix adds a blank, quotes and a byte above 0x7F. Total lengths run from 6 to 12, so
      // both padded and unpadded chunks occur: n = 7 gives 1 + 5 = 6, n = 1 gives 2 + 5 = 7.
      profile.setText(p,
                      std::string(static_cast<std::size_t>(n % 7 + 1), static_cast<char>('a' + n % 26)) + " \"x\"\xe9");
    } else {
      profile.setInteger(p, static_cast<std::int32_t>(random()));
    }
  }
  // Set after the loop so that no random value replaces it. It makes sure that a negative integer,
  // stored as four 0xFF bytes, comes back with its sign.
  profile.setInteger(P::SpeedUnit, -1);
  DownloadProfile loaded;
  decodeProfile(encodeProfile(profile)).applyTo(loaded);
  EXPECT_EQ(loaded, profile);
}

// The HTTPS properties (A088 on) leave no chunk while unset, so such a profile keeps its
// exact file; set, they come after A086 and survive a round trip.
TEST(ProfileFileFormat, AddedPropertiesAreWrittenOnlyWhenSet) {
  DownloadProfile classic;
  classic.setInteger(P::Recursive, 1);
  classic.setText(P::Header, "X-A: 1");
  DownloadProfile withHttps = classic;
  withHttps.setText(P::CaCertificateFile, "/home/u/ca.pem");
  withHttps.setText(P::ClientCertificate, "/home/u/me.der");
  withHttps.setInteger(P::CertificateType, 1);
  withHttps.setInteger(P::NoCheckCertificate, 1);
  const Bytes classicFile = encodeProfile(classic);
  const Bytes httpsFile = encodeProfile(withHttps);
  ASSERT_GT(httpsFile.size(), classicFile.size());
  const iff::IffReadResult read = iff::readIff(httpsFile);
  std::vector<std::string> ids;
  for (const iff::IffChunk& chunk : read.chunks) ids.push_back(std::string(chunk.id));
  // Guards the step five back from the end in the next check.
  ASSERT_GE(ids.size(), 5u);
  // Just the four properties set above appear, in id order and not in the order of the calls;
  // there is no A089 or A092. CONT still has to come last, because chunks behind it are not looked
  // at.
  EXPECT_EQ(std::vector<std::string>(ids.end() - 5, ids.end()),
            (std::vector<std::string>{"A088", "A090", "A091", "A093", "CONT"}));
  // The ids have the same length, so comparing them as strings orders them by number. CONT must be
  // left out, as "C" sorts after "A" and would fail the comparison.
  for (const iff::IffChunk& chunk : iff::readIff(classicFile).chunks)
    if (chunk.id != "CONT") EXPECT_LT(std::string(chunk.id), "A088");

  DownloadProfile loaded;
  decodeProfile(httpsFile).applyTo(loaded);
  // Comparing the bytes of a second encoding covers the whole file, beyond the two values read out
  // below.
  EXPECT_EQ(encodeProfile(loaded), httpsFile);
  EXPECT_EQ(loaded.textOrEmpty(P::ClientCertificate), "/home/u/me.der");
  EXPECT_EQ(loaded.integer(P::CertificateType), 1);
  // A file without the HTTPS chunks must load as if these properties were never set, and saving it
  // again must not add any.
  DownloadProfile old;
  decodeProfile(classicFile).applyTo(old);
  EXPECT_EQ(encodeProfile(old), classicFile);
  EXPECT_FALSE(old.text(P::CaCertificateFile).has_value());
  EXPECT_EQ(old.integer(P::NoCheckCertificate), 0);
}

// Writes the chunks just as given, with no check and no CONT of its own, so a caller can build
// files that encodeProfile would not write. Data with NULs inside needs a std::string made with an
// explicit length.
Bytes handMade(const std::vector<std::pair<std::string, std::string>>& chunks, std::string_view type = "PREF") {
  iff::IffWriter writer;
  writer.beginForm(type);
  for (const auto& [id, data] : chunks) writer.chunk(id, data);
  writer.endForm();
  return writer.bytes();
}

TEST(ProfileFileFormat, HandMadeFilesReadAsTheRulesSay) {
  const ProfileChunks chunks = decodeProfile(handMade({
    {"A005", std::string("base\0tail", 9)},  // cut at the NUL
    {"A007", "first"},
    {"A007", "second"},    // a repeated chunk: the last one counts
    {"A003", "\x00\x01"},  // shorter than 4 bytes: 0
    {"A028", ""},          // empty: 0
    {"A012", std::string("\x00\x00\x00\x01tail", 8)},
    {"A010", ""},  // an empty text chunk gives ""
    {"B001", "ignored"},
    {"CONT", ""},
    {"A011", std::string("\0\0\0\1", 4)},  // after CONT: not looked at
  }));
  ASSERT_TRUE(chunks.reachedEnd());
  EXPECT_EQ(chunks.text(P::BaseUrl), "base");
  EXPECT_EQ(chunks.text(P::BindAddress), "second");
  // Presence and value are separate questions: the chunk counts as there even though its integer
  // reads as 0.
  EXPECT_TRUE(chunks.has(P::ForceHtml));
  EXPECT_EQ(chunks.integer(P::ForceHtml), 0);
  EXPECT_EQ(chunks.integer(P::UseProxy), 0);
  // The integer is taken from the first four bytes, 0 0 0 1, and the "tail" behind them is
  // ignored.
  EXPECT_EQ(chunks.integer(P::Continue), 1);
  EXPECT_TRUE(chunks.has(P::OutputDocument));
  EXPECT_EQ(chunks.text(P::OutputDocument), "");
  // A011 stands behind CONT in the file, so it counts as absent although its data is a complete
  // integer.
  EXPECT_FALSE(chunks.has(P::NoClobber));

  DownloadProfile profile;
  profile.setText(P::OutputDocument, "old");
  chunks.applyTo(profile);
  // An empty chunk overwrites the old text with "". A missing chunk would have left "old" in
  // place, which is why the reader has to tell the two apart.
  EXPECT_EQ(profile.text(P::OutputDocument), std::optional<std::string>(""));

  // A form of another type gives no values, even when it is properly closed by CONT.
  EXPECT_TRUE(decodeProfile(handMade({{"A001", "\0\0\0\1"}, {"CONT", ""}}, "PRFX")).empty());
}

TEST(ProfileFileFormat, NestedAndSecondFormsDoNotLeakValues) {
  iff::IffWriter writer;
  writer.beginForm("PREF");
  writer.beginForm("PREF");  // a nested FORM is skipped as a whole
  // Entering the inner form would do harm twice: this chunk would switch ChangeSaveDir on, and the
  // inner CONT would end the reading before "A005" is reached.
  writer.chunkU32("A001", 1);
  writer.chunk("CONT", std::string_view());
  writer.endForm();
  writer.chunk("A005", std::string_view("outer"));
  writer.chunk("CONT", std::string_view());
  writer.endForm();
  const ProfileChunks chunks = decodeProfile(writer.bytes());
  ASSERT_TRUE(chunks.reachedEnd());
  EXPECT_FALSE(chunks.has(P::ChangeSaveDir));
  EXPECT_EQ(chunks.text(P::BaseUrl), "outer");

  DownloadProfile first, second;
  first.setText(P::Retries, "1");
  second.setText(P::Retries, "2");
  // Each half is a complete file. Reading stops with the first form, so the second one cannot
  // override the value "1".
  Bytes two = encodeProfile(first) + encodeProfile(second);  // a second FORM after the first
  EXPECT_EQ(decodeProfile(two).text(P::Retries), "1");
}

TEST(ProfileFileFormat, FileCutBeforeContYieldsNothing) {
  DownloadProfile profile;
  profile.setInteger(P::ChangeSaveDir, 1);
  profile.setText(P::SaveDir, "/downloads");
  const Bytes file = encodeProfile(profile);
  // Tries each proper prefix, from no bytes at all to one byte short. When just the last eight
  // bytes are gone, both value chunks are still whole, and yet nothing may be taken from them.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    const ProfileChunks chunks = decodeProfile(std::span(file.data(), cut));
    EXPECT_FALSE(chunks.reachedEnd()) << cut;
    EXPECT_TRUE(chunks.empty()) << cut;
  }
  EXPECT_TRUE(decodeProfile(file).reachedEnd());
}

TEST(ProfileFileFormat, DamagedFilesNeverCrash) {
  DownloadProfile profile;
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    if (isTextKind(propertyKind(n))) profile.setText(propertyAt(n), "value " + std::to_string(n));
  }
  const Bytes file = encodeProfile(profile);
  std::mt19937 random(11);
  // The upper bound is inclusive, hence size - 1: a position drawn here is a valid index into the
  // undamaged file.
  std::uniform_int_distribution<std::size_t> at(0, file.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = file;
    // Changes one to four bytes, depending on the round. This has to come before the shortening
    // below, because the positions are drawn for the full length and could lie outside a shortened
    // copy.
    for (int i = 0; i < 1 + round % 4; ++i) damaged[at(random)] = static_cast<std::uint8_t>(byte(random));
    if (round % 3 == 0) damaged.resize(at(random));
    DownloadProfile target;
    decodeProfile(damaged).applyTo(target);  // must simply not crash or read out of bounds
  }
  // Sizes near the top of 32 bits would wrap if added to an offset in 32-bit arithmetic: the data
  // of A001 starts at offset 20, and 20 + 0xFFFFFFF0 wraps to 4, which looks like a valid end. The
  // reader must compare with the bytes that are left.
  Bytes huge = bytesOf("FORM") + u32(0xFFFFFFFF) + bytesOf("PREFA001") + u32(0xFFFFFFF0);
  EXPECT_TRUE(decodeProfile(huge).empty());
}

// GoogleTest builds a new fixture for each test, so files and recorded messages do not carry over
// from one to the next.
class ProfileFileTest : public ::testing::Test {
 protected:
  // Must stay before m_env, which is built from its path. Members are created in the order of
  // declaration and destroyed in reverse, so the override ends while this object still exists.
  test::TempDir m_root;
  test::PullvexEnvOverride m_env{m_root.path()};
  MessageTable m_messages;
  test::RecordingErrors m_errors;

  // The working copy, which loadProfile reads. The path is put together here and not taken from
  // profilePathIn, so the tests also check where files really land.
  std::filesystem::path envFile(const std::string& name) const {
    return m_env.envDir() / "Pullvex" / (name + ".prefs");
  }
  // The archived copy, written when saveProfile gets true as its third argument.
  std::filesystem::path envarcFile(const std::string& name) const {
    return m_env.envarcDir() / "Pullvex" / (name + ".prefs");
  }
};

TEST_F(ProfileFileTest, SaveWritesPrivateFilesAndUseLeavesTheArchivedCopy) {
  DownloadProfile profile;
  profile.setText(P::ProxyPassword, "secret");
  ASSERT_EQ(saveProfile(profile, "Default", true, m_messages, m_errors), ProfileFileStatus::ok);
  // Owner-only access matters because the file holds the proxy password as plain text.
  EXPECT_EQ(modeOf(envFile("Default")), 0600u);
  EXPECT_EQ(modeOf(envarcFile("Default")), 0600u);
  const std::string saved = test::readFile(envarcFile("Default"));

  ::chmod(envFile("Default").c_str(), 0644);
  profile.setText(P::ProxyPassword, "changed");
  ASSERT_EQ(saveProfile(profile, "Default", false, m_messages, m_errors), ProfileFileStatus::ok);
  EXPECT_EQ(modeOf(envFile("Default")), 0600u);  // a wider mode is tightened
  // Saving with false must change the working copy alone; the archived one keeps the bytes it had
  // before the password changed.
  EXPECT_EQ(test::readFile(envarcFile("Default")), saved);
  const Bytes envBytes = bytesOf(test::readFile(envFile("Default")));
  EXPECT_EQ(envBytes, encodeProfile(profile));
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(ProfileFileTest, LoadFillsOnlyWhatTheFileHolds) {
  DownloadProfile saved;
  saved.setText(P::Retries, "20");
  saved.setInteger(P::UserAgent, 3);
  ASSERT_EQ(saveProfile(saved, "p", false, m_messages, m_errors), ProfileFileStatus::ok);

  DownloadProfile profile;
  profile.setText(P::Header, "X-Kept: yes");  // no chunk in the file: stays
  profile.setInteger(P::UserAgent, 5);
  ASSERT_EQ(loadProfile("p", profile, m_messages, m_errors), ProfileFileStatus::ok);
  EXPECT_EQ(profile.text(P::Header), std::optional<std::string>("X-Kept: yes"));
  // Integer chunks are written whether set or not, so the file's value replaces the 5. Of what the
  // profile held before, only texts without a chunk can survive a load.
  EXPECT_EQ(profile.integer(P::UserAgent), 3);
  EXPECT_EQ(profile.text(P::Retries), std::optional<std::string>("20"));
  // Timeout was never set in the saved profile, but the file holds it as "0", so loading turns an
  // unset text into "0".
  EXPECT_EQ(profile.text(P::Timeout), std::optional<std::string>("0"));
  // The directory for archived copies exists as well, although nothing was archived here.
  EXPECT_TRUE(std::filesystem::is_directory(m_env.envarcDir() / "Pullvex"));
}

TEST_F(ProfileFileTest, MissingOrTruncatedFileLeavesTheProfileSilently) {
  DownloadProfile profile;
  profile.setText(P::Referer, "http://before/");
  const DownloadProfile before = profile;
  // A missing file is reported through the status alone; the check at the end proves that no
  // message was shown.
  EXPECT_EQ(loadProfile("absent", profile, m_messages, m_errors), ProfileFileStatus::notReadable);

  Bytes cut = encodeProfile(DownloadProfile{});
  cut.resize(cut.size() - 8);  // no "CONT"
  // No save has run in this test, so the directory is made by hand for the file written next.
  std::filesystem::create_directories(envFile("cut").parent_path());
  ASSERT_TRUE(test::writeFile(envFile("cut"), std::string(cut.begin(), cut.end())));
  // The status says that the file could be read, not that it held a complete profile. The cut file
  // therefore gives ok while the profile stays as it was.
  EXPECT_EQ(loadProfile("cut", profile, m_messages, m_errors), ProfileFileStatus::ok);
  EXPECT_EQ(profile, before);
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(ProfileFileTest, NamesThatLeaveTheDirectoryAreRefused) {
  // The last name needs its explicit length of 8 to keep the NUL. Passed on as a C string it would
  // end at "nul" and name a different file.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("../escape"),
                                  std::string("a/b"), std::string("nul\0byte", 8)}) {
    // Cleared in each round so that the check for exactly one message below holds for this name
    // alone.
    m_errors.shown.clear();
    DownloadProfile profile;
    EXPECT_EQ(saveProfile(profile, name, true, m_messages, m_errors), ProfileFileStatus::refusedName) << name;
    ASSERT_EQ(m_errors.shown.size(), 1u);
    // A refused name gets a further line after the message, so just the start is compared. A
    // failed write shows the first line alone.
    EXPECT_EQ(m_errors.shown[0].rfind("Couldn't save config!\n", 0), 0u) << m_errors.shown[0];
    EXPECT_EQ(loadProfile(name, profile, m_messages, m_errors), ProfileFileStatus::refusedName);
    EXPECT_FALSE(readProfileSaveDir(name));
    EXPECT_FALSE(profilePathIn("/x", name).ok());
  }
  // Makes sure that refusing happens before anything is written: from the Pullvex directory,
  // "../escape" would have ended up in envDir.
  EXPECT_FALSE(std::filesystem::exists(m_root.path() / "escape.prefs"));
  EXPECT_FALSE(std::filesystem::exists(m_env.envDir() / "escape.prefs"));
}

TEST_F(ProfileFileTest, AnyOtherNameIsUsedUnchanged) {
  // Blanks, a wildcard, quotes and a byte that is not valid UTF-8 must reach the file name
  // untouched.
  const std::string name = "My profile * with \"quotes\" \xe4";
  ASSERT_EQ(saveProfile(DownloadProfile{}, name, false, m_messages, m_errors), ProfileFileStatus::ok);
  EXPECT_TRUE(std::filesystem::exists(envFile(name)));
  // Leading dots do no harm by themselves. "." and ".." are refused as whole names, while "..x" is
  // an ordinary file in the directory.
  EXPECT_EQ(profilePathIn("/root/env", "..x").path, "/root/env/Pullvex/..x.prefs");
}

// The profile is changed between the saves, so the three files differ in one step each: directory
// without the switch, directory with it, and the switch without a directory. A file that does not
// exist gives no directory either.
TEST_F(ProfileFileTest, SaveDirIsOfferedOnlyWhenEnabledAndSet) {
  DownloadProfile profile;
  profile.setText(P::SaveDir, "/home/me/dl");
  ASSERT_EQ(saveProfile(profile, "off", false, m_messages, m_errors), ProfileFileStatus::ok);
  profile.setInteger(P::ChangeSaveDir, 1);
  ASSERT_EQ(saveProfile(profile, "on", false, m_messages, m_errors), ProfileFileStatus::ok);
  profile.setText(P::SaveDir, std::nullopt);
  ASSERT_EQ(saveProfile(profile, "empty", false, m_messages, m_errors), ProfileFileStatus::ok);

  EXPECT_EQ(readProfileSaveDir("on"), std::optional<std::string>("/home/me/dl"));
  EXPECT_FALSE(readProfileSaveDir("off"));
  EXPECT_FALSE(readProfileSaveDir("empty"));
  EXPECT_FALSE(readProfileSaveDir("missing"));
}

TEST_F(ProfileFileTest, UnwritableDirectoryShowsCouldntSaveConfig) {
  // A directory under the file's own name makes the write fail whatever rights the test runs with,
  // which taking away permissions would not do for root.
  std::filesystem::create_directories(m_env.envDir() / "Pullvex" / "blocked.prefs");
  EXPECT_EQ(saveProfile(DownloadProfile{}, "blocked", true, m_messages, m_errors), ProfileFileStatus::writeFailed);
  ASSERT_EQ(m_errors.shown.size(), 1u);
  EXPECT_EQ(m_errors.shown[0], "Couldn't save config!");
  // The working copy is written first, and its failure ends the save, so no archived copy is left
  // that differs from what is in use.
  EXPECT_FALSE(std::filesystem::exists(envarcFile("blocked")));
}

}  // namespace
}  // namespace pullvex
