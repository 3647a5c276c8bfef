// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/worker_options.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/message_table.h"
#include "core/program_settings.h"
#include "platform/iff.h"
#include "profiles/command_line.h"
#include "support/recording_errors.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using P = ProfileProperty;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// What the all-empty profile gives, piece by piece, in order.
const std::vector<std::string> kEmptyPieces = {R"(-t "0" )", R"(-T "0" )",    "-Y off ",
                                               "-C off ",    "--cookies=on ", R"(-U "Pullvex (Linux) 1.0" )",
                                               "-g off ",    R"(-l "0" )"};

// Pieces are put together without a separator because each one brings its own trailing blank.
std::string joined(const std::vector<std::string>& pieces) {
  std::string line;
  for (const auto& piece : pieces) line += piece;
  return line;
}

// Saved and read back through the file format, as the starter sees it.
ProfileCommandLine optionsFor(const DownloadProfile& profile) {
  // Going through the file format changes the profile: an unset number text comes back as "0".
  // That is why options such as -t and -T appear even for an empty profile.
  ProfileCommandLine options;
  appendProfileOptions(decodeProfile(encodeProfile(profile)), options);
  return options;
}

// Sorts the options by what switches them on. Forms flag, text, amount and pair are absent while
// off; onOff writes one of two spellings either way. A number has no switch and shows its stored
// text, and an agent is picked by an integer choice.
enum class Form { flag, onOff, text, number, amount, pair, agent };

struct Row {
  Form form;
  P enable;  // the flag (or the only property)
  // A {} in the table overrides this default and gives the enum value 0. As property numbers start
  // at 1, that names no property, so a row may have {} here only if its form does not read the
  // field.
  P value = P::NoParent;
  // Read for pair rows alone, where it is the password. Amount rows list their unit here, but
  // switchOn leaves it unset.
  P second = P::NoParent;
  std::string whenOn;  // the text the row gives when switched on
  // Counted in kEmptyPieces, which has entries 0 to 7; 8 means behind the last one.
  std::size_t piece;   // the empty-profile piece it stands before (or replaces)
};

// Holds the three characters that the quoting has to deal with: a blank, which would split the
// word, and a quote and a backslash, which each get a backslash in front.
constexpr std::string_view kText = "v a\"l\\ue";
constexpr std::string_view kQuotedText = R"("v a\"l\\ue")";

// The option brings its own separator, a blank as in "-B " or an equals sign as in "--header=", so
// the quoted text follows it directly.
std::string withText(std::string_view option) { return std::string(option) + std::string(kQuotedText) + " "; }

// The 55 rows in their order; value texts carry a blank, a quote and a backslash.
const std::vector<Row>& rows() {
  // The order counts, also among rows with the same piece number. A row that replaces its piece
  // moves the following rows on by one: Retries takes the place of piece 0, so the rows after it
  // stand before piece 1. A new row has to go where the builder writes its option.
  static const std::vector<Row> table = {
    {Form::flag, P::ForceHtml, {}, {}, "-F ", 0},
    {Form::text, P::UseBaseUrl, P::BaseUrl, {}, withText("-B "), 0},
    {Form::text, P::UseBindAddress, P::BindAddress, {}, withText("--bind-address="), 0},
    {Form::number, P::Retries, {}, {}, R"(-t "20" )", 0},
    {Form::text, P::UseOutputDocument, P::OutputDocument, {}, withText("-O "), 1},
    {Form::flag, P::NoClobber, {}, {}, "-nc ", 1},
    {Form::flag, P::Continue, {}, {}, "-c ", 1},
    {Form::flag, P::TimeStamping, {}, {}, "-N ", 1},
    {Form::flag, P::PrintHeaders, {}, {}, "-S ", 1},
    {Form::flag, P::Spider, {}, {}, "--spider ", 1},
    {Form::flag, P::Segmented, {}, {}, "-c ", 1},
    {Form::number, P::Timeout, {}, {}, R"(-T "20" )", 1},
    {Form::amount, P::LimitSpeed, P::SpeedLimit, P::SpeedUnit, R"(--limit-rate="20" )", 2},
    {Form::amount, P::UseWait, P::Wait, P::WaitUnit, R"(-w "20" )", 2},
    {Form::text, P::UseWaitRetry, P::WaitRetry, {}, withText("--waitretry="), 2},
    {Form::flag, P::RandomWait, {}, {}, "--random-wait ", 2},
    {Form::onOff, P::UseProxy, {}, {}, "-Y on ", 2},
    {Form::amount, P::UseQuota, P::Quota, P::QuotaUnit, R"(-Q "20" )", 3},
    {Form::flag, P::NoDirectories, {}, {}, "-nd ", 3},
    {Form::flag, P::ForceDirectories, {}, {}, "-x ", 3},
    {Form::flag, P::NoHostDirectories, {}, {}, "-nH ", 3},
    {Form::text, P::UseCutDirs, P::CutDirs, {}, withText("--cut-dirs="), 3},
    {Form::flag, P::AddHtmlExtension, {}, {}, "-E ", 3},
    {Form::onOff, P::DisableCache, {}, {}, "-C on ", 3},
    {Form::onOff, P::DisableCookies, {}, {}, "--cookies=off ", 4},
    {Form::text, P::UseLoadCookies, P::LoadCookiesFile, {}, withText("--load-cookies "), 5},
    {Form::text, P::UseSaveCookies, P::SaveCookiesFile, {}, withText("--save-cookies "), 5},
    {Form::flag, P::IgnoreLength, {}, {}, "--ignore-length ", 5},
    {Form::text, P::UseHeader, P::Header, {}, withText("--header="), 5},
    {Form::pair, P::UseProxyAuth, P::ProxyUser, P::ProxyPassword,
     withText("--proxy-user=") + withText("--proxy-passwd="), 5},
    {Form::text, P::UseReferer, P::Referer, {}, withText("--referer="), 5},
    {Form::flag, P::SaveHeaders, {}, {}, "-s ", 5},
    {Form::agent, P::UserAgent, P::OwnUserAgent, {}, withText("-U "), 5},
    {Form::flag, P::KeepListing, {}, {}, "-nr ", 6},
    {Form::onOff, P::UseWildcards, {}, {}, "-g on ", 6},
    {Form::flag, P::PassiveFtp, {}, {}, "--passive-ftp ", 7},
    {Form::flag, P::RetrSymlinks, {}, {}, "--retr-symlinks ", 7},
    {Form::flag, P::Recursive, {}, {}, "-r ", 7},
    {Form::number, P::MaxDepth, {}, {}, R"(-l "20" )", 7},
    {Form::flag, P::DeleteAfter, {}, {}, "--delete-after ", 8},
    {Form::flag, P::ConvertLinks, {}, {}, "-k ", 8},
    {Form::flag, P::BackupConverted, {}, {}, "-K ", 8},
    {Form::flag, P::Mirror, {}, {}, "-m ", 8},
    {Form::flag, P::PageRequisites, {}, {}, "-p ", 8},
    {Form::text, P::UseAcceptList, P::AcceptList, {}, withText("-A "), 8},
    {Form::text, P::UseRejectList, P::RejectList, {}, withText("-R "), 8},
    {Form::text, P::UseIncludeDomains, P::IncludeDomains, {}, withText("-D "), 8},
    {Form::text, P::UseExcludeDomains, P::ExcludeDomains, {}, withText("--exclude-domains "), 8},
    {Form::flag, P::FollowFtp, {}, {}, "--follow-ftp ", 8},
    {Form::text, P::UseFollowTags, P::FollowTags, {}, withText("--follow-tags="), 8},
    {Form::text, P::UseIgnoreTags, P::IgnoreTags, {}, withText("-G "), 8},
    {Form::flag, P::SpanHosts, {}, {}, "-H ", 8},
    {Form::flag, P::RelativeOnly, {}, {}, "-L ", 8},
    {Form::text, P::UseIncludeDirs, P::IncludeDirs, {}, withText("-I "), 8},
    {Form::text, P::UseExcludeDirs, P::ExcludeDirs, {}, withText("-X "), 8},
    {Form::flag, P::NoParent, {}, {}, "-np ", 8},
  };
  return table;
}

// These three forms already have a piece in the empty profile's line, so switching them on changes
// that piece; the others add a new one.
bool replacesItsPiece(Form form) { return form == Form::onOff || form == Form::number || form == Form::agent; }

// Sets just what its own row needs and resets nothing, so rows can be added up in one profile, as
// the test with all rows on does.
void switchOn(const Row& row, DownloadProfile& profile) {
  switch (row.form) {
    case Form::flag:
    case Form::onOff:
      profile.setInteger(row.enable, 1);
      break;
    case Form::text:
      profile.setInteger(row.enable, 1);
      profile.setText(row.value, std::string(kText));
      break;
    case Form::number:
      // A number row has no flag, so its enable field is the text property itself.
      profile.setText(row.enable, "20");
      break;
    case Form::amount:
      // The unit is left at 0, which has no suffix, so "20" appears as it is. The suffixes have
      // their own test.
      profile.setInteger(row.enable, 1);
      profile.setText(row.value, "20");
      break;
    case Form::pair:
      profile.setInteger(row.enable, 1);
      profile.setText(row.value, std::string(kText));
      profile.setText(row.second, std::string(kText));
      break;
    case Form::agent:
      // This choice tells the builder to take the agent from the stored text and not from its
      // table.
      profile.setInteger(row.enable, kOwnUserAgent);
      profile.setText(row.value, std::string(kText));
      break;
  }
}

// Ways of leaving a row off: each gives the empty profile's options, except that the
// own agent left empty gives no agent option at all.
std::vector<DownloadProfile> offVariants(const Row& row) {
  std::vector<DownloadProfile> variants;
  DownloadProfile on;
  switchOn(row, on);
  switch (row.form) {
    case Form::flag:
    case Form::onOff:
    case Form::text:
    case Form::amount:
    case Form::pair: {
      DownloadProfile flagOff = on;  // the value stays stored while the flag is off
      flagOff.setInteger(row.enable, 0);
      // push_back stores a copy, so flagOff can be changed again for the next variant.
      variants.push_back(flagOff);
      flagOff.setInteger(row.enable, 2);  // anything but 1 is off
      variants.push_back(flagOff);
      // An empty number text is stored as "0", so only a real text can be empty.
      const P emptied = row.form == Form::pair ? row.second : row.value;
      // The form is checked first because flag and onOff rows have no value property, and
      // propertyKind would be asked about number 0. For a pair the password is emptied: a user
      // name alone must give neither of the two options.
      if (row.form != Form::flag && row.form != Form::onOff && propertyKind(emptied) == PropertyKind::Text) {
        DownloadProfile emptyValue = on;
        emptyValue.setText(emptied, std::nullopt);
        variants.push_back(emptyValue);
      }
      break;
    }
    case Form::number:
      variants.push_back(DownloadProfile{});  // empty text is stored as "0"
      break;
    case Form::agent: {
      // The choice stays on the own agent while its text is missing, the one variant here whose
      // line is shorter than the empty profile's.
      DownloadProfile noOwnText = on;
      noOwnText.setText(row.value, std::nullopt);
      variants.push_back(noOwnText);
      break;
    }
  }
  return variants;
}

// Builds the line from the table alone, without the code under test: a copy of the empty pieces
// with this row's text put in.
std::string expectedWithRowOn(const Row& row) {
  std::vector<std::string> pieces = kEmptyPieces;
  if (replacesItsPiece(row.form)) {
    pieces[row.piece] = row.whenOn;
  } else {
    // With piece 8 the position is the end, so the text is appended.
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(row.piece), row.whenOn);
  }
  return joined(pieces);
}

TEST(ProfileCommandLine, EmptyProfileGivesTheFixedSequence) {
  const ProfileCommandLine options = optionsFor(DownloadProfile{});
  EXPECT_EQ(options.commandLine, joined(kEmptyPieces));
  EXPECT_EQ(options.segmented, 0);
  // SegmentCount was not set; the "0" comes from the chunk that is written for it all the same.
  EXPECT_EQ(options.segmentCountText, "0");
  EXPECT_EQ(options.proxyText, "");
  // Means that a complete profile was read, even though it holds nothing that was set.
  EXPECT_TRUE(options.profileRead);
}

TEST(ProfileCommandLine, EachRowOnAndOff) {
  ASSERT_EQ(rows().size(), 56u);  // 55 rows and the segmented "-c "
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.whenOn);
    DownloadProfile on;
    switchOn(row, on);
    EXPECT_EQ(optionsFor(on).commandLine, expectedWithRowOn(row));
    std::vector<std::string> offPieces = kEmptyPieces;
    // Piece 5 is the -U option, which disappears when the own agent has no text.
    if (row.form == Form::agent) offPieces.erase(offPieces.begin() + 5);
    for (const DownloadProfile& off : offVariants(row)) {
      EXPECT_EQ(optionsFor(off).commandLine, joined(offPieces));
    }
  }
}

// Merges two ordered lists, the rows and the empty profile's pieces, to get the expected line. It
// catches options that are right one at a time but come in the wrong order together.
TEST(ProfileCommandLine, AllRowsOnComeInTheirOrder) {
  DownloadProfile profile;
  std::vector<std::string> pieces;
  std::size_t next = 0;  // the next empty-profile piece not yet passed
  for (const Row& row : rows()) {
    switchOn(row, profile);
    // First copies the unchanged pieces that stand before this row.
    for (; next < row.piece; ++next) pieces.push_back(kEmptyPieces[next]);
    pieces.push_back(row.whenOn);
    // The row has taken this piece's place, so it must not be copied as well. After Retries, for
    // example, next goes from 0 to 1 and the "-t" piece with "0" is left out.
    if (replacesItsPiece(row.form)) ++next;
  }
  // In the present table all eight pieces are replaced, so next is already 8 here. The loop is
  // needed as soon as a piece at the end has no row that replaces it.
  for (; next < kEmptyPieces.size(); ++next) pieces.push_back(kEmptyPieces[next]);
  EXPECT_EQ(optionsFor(profile).commandLine, joined(pieces));
}

// The HTTPS rows come after the 55 rows, each only when set: the certificate's form
// only with a certificate, and only when it is not PEM.
TEST(ProfileCommandLine, HttpsRowsComeLastAndOnlyWhenSet) {
  DownloadProfile profile;
  // A certificate type without a certificate describes nothing, so the line stays that of the
  // empty profile.
  profile.setInteger(P::CertificateType, 1);
  EXPECT_EQ(optionsFor(profile).commandLine, joined(kEmptyPieces));
  profile.setText(P::CaCertificateFile, std::string(kText));
  profile.setText(P::CaDirectory, "/etc/my ca");
  profile.setText(P::ClientCertificate, "/home/u/me.der");
  profile.setText(P::PrivateKeyFile, "/home/u/me.key");
  profile.setInteger(P::NoCheckCertificate, 1);
  std::vector<std::string> pieces = kEmptyPieces;
  for (const std::string& piece :
       {withText("--ca-certificate="), std::string(R"(--ca-directory="/etc/my ca" )"),
        std::string(R"(--certificate="/home/u/me.der" )"), std::string(R"(--certificate-type="DER" )"),
        std::string(R"(--private-key="/home/u/me.key" )"), std::string("--no-check-certificate ")})
    pieces.push_back(piece);
  EXPECT_EQ(optionsFor(profile).commandLine, joined(pieces));
  // Type 0 is PEM and gets no option, although a certificate is still set.
  profile.setInteger(P::CertificateType, 0);
  EXPECT_EQ(optionsFor(profile).commandLine.find("--certificate-type"), std::string::npos);
}

TEST(ProfileCommandLine, ContinueAndSegmentedGiveTwoContinueOptions) {
  DownloadProfile profile;
  profile.setInteger(P::Continue, 1);
  profile.setInteger(P::Segmented, 1);
  profile.setText(P::SegmentCount, "10");
  const ProfileCommandLine both = optionsFor(profile);
  // The 21 characters reach up to the dash of the following "-Y off", which shows that nothing
  // else stands between these options.
  EXPECT_EQ(both.commandLine.substr(0, 21), R"(-t "0" -c -c -T "0" -)");
  EXPECT_EQ(both.segmented, 1);
  EXPECT_EQ(both.segmentCountText, "10");

  // Segmented asks for "-c " by itself, so one of the two stays when Continue is switched off.
  profile.setInteger(P::Continue, 0);
  EXPECT_EQ(optionsFor(profile).commandLine.substr(0, 18), R"(-t "0" -c -T "0" -)");
}

TEST(ProfileCommandLine, HandsBackTheStoredSwitchAndTexts) {
  DownloadProfile profile;
  profile.setInteger(P::Segmented, 2);  // handed back as stored, but not "on"
  profile.setText(P::ProxyAddress, "proxy.example:3128");
  const ProfileCommandLine options = optionsFor(profile);
  EXPECT_EQ(options.segmented, 2);
  // The address is handed back although UseProxy is off and the line says "-Y off"; the text does
  // not depend on the switch.
  EXPECT_EQ(options.proxyText, "proxy.example:3128");
  EXPECT_EQ(options.commandLine, joined(kEmptyPieces));
}

TEST(ProfileCommandLine, EmptyAmountIsStoredAsZeroAndSoEmitted) {
  DownloadProfile profile;
  profile.setInteger(P::LimitSpeed, 1);
  profile.setInteger(P::UseWaitRetry, 1);
  profile.setInteger(P::SpeedUnit, 1);
  const std::string line = optionsFor(profile).commandLine;
  // SpeedLimit was never set, is stored as "0" and gets the suffix of unit 1, giving "0k".
  // Searching for the three options in one string also checks that nothing comes between them.
  EXPECT_NE(line.find(R"(--limit-rate="0k" --waitretry="0" -Y off )"), std::string::npos) << line;
}

TEST(ProfileCommandLine, UnitSuffixesByIndex) {
  struct Amount {
    P enable, value, unit;
    std::string option;
    // A blank at index 3 is a real suffix and ends up inside the quotes, as in "7 ".
    std::vector<std::string> suffixes;  // for unit index 0..3
  };
  const std::vector<Amount> amounts = {
    {P::LimitSpeed, P::SpeedLimit, P::SpeedUnit, "--limit-rate=", {"", "k", "m", " "}},
    {P::UseWait, P::Wait, P::WaitUnit, "-w ", {"", "m", "h", "d"}},
    {P::UseQuota, P::Quota, P::QuotaUnit, "-Q ", {"", "k", "m", " "}},
  };
  for (const Amount& amount : amounts) {
    // Goes beyond both ends of the suffix lists, since a file can hold any 32-bit integer as its
    // unit.
    for (const std::int32_t unit : {-1, 0, 1, 2, 3, 4, 99, INT32_MIN}) {
      DownloadProfile profile;
      profile.setInteger(amount.enable, 1);
      profile.setText(amount.value, "7");
      profile.setInteger(amount.unit, unit);
      // The range is checked before the cast, because -1 as size_t would be a huge index. Units
      // outside 0 to 3 give the amount without a suffix.
      const std::string suffix = unit >= 0 && unit <= 3 ? amount.suffixes[static_cast<std::size_t>(unit)] : "";
      // For a wait of 7 with unit 2 this gives -w "7h" and a blank.
      const std::string expected = amount.option + "\"7" + suffix + "\" ";
      EXPECT_NE(optionsFor(profile).commandLine.find(expected), std::string::npos)
        << amount.option << " unit " << unit << ": " << optionsFor(profile).commandLine;
    }
  }
}

TEST(ProfileCommandLine, UserAgentByChoice) {
  const std::string agentPiece = kEmptyPieces[5];
  // Returns just the agent option by cutting off the five pieces before it and the two behind it,
  // so the result is "" when there is none. The checks inside have to be EXPECT, as ASSERT returns
  // without a value and would not compile in a lambda that returns a string.
  auto agentOf = [&](std::int32_t choice, std::optional<std::string> own) {
    DownloadProfile profile;
    profile.setInteger(P::UserAgent, choice);
    profile.setText(P::OwnUserAgent, std::move(own));
    const std::string line = optionsFor(profile).commandLine;
    const std::string before = joined({kEmptyPieces.begin(), kEmptyPieces.begin() + 5});
    const std::string after = joined({kEmptyPieces.begin() + 6, kEmptyPieces.end()});
    EXPECT_EQ(line.substr(0, before.size()), before);
    EXPECT_EQ(line.substr(line.size() - after.size()), after);
    return line.substr(before.size(), line.size() - before.size() - after.size());
  };
  // For the choices 0 to 7 the agent comes from the table, and a stored own text has no effect.
  for (std::int32_t choice = 0; choice < 8; ++choice) {
    EXPECT_EQ(agentOf(choice, "ignored"), "-U " + quoteArgument(kUserAgents[static_cast<std::size_t>(choice)]) + " ");
  }
  // Written out and not taken from kUserAgents, so that reordering the table, which would change
  // the meaning of saved choices, makes the test fail.
  EXPECT_EQ(agentOf(1, std::nullopt), R"(-U "Wget/1.8.2" )");
  EXPECT_EQ(agentOf(7, std::nullopt), R"(-U "Opera/7.23 (X11; Linux ppc; U) [en]" )");
  EXPECT_EQ(agentOf(8, "Own \"agent\""), R"(-U "Own \"agent\"" )");
  // An unset and an empty own text are treated alike: the option is left out altogether.
  EXPECT_EQ(agentOf(8, std::nullopt), "");
  EXPECT_EQ(agentOf(8, ""), "");
  // A choice outside the table still writes the option, with an empty agent. That differs from
  // choice 8 without a text, where no -U appears.
  EXPECT_EQ(agentOf(9, "x"), R"(-U "" )");
  EXPECT_EQ(agentOf(-1, "x"), R"(-U "" )");
}

// Makes files that encodeProfile would not write, such as one without the number chunks. The
// caller has to add CONT, or the reader will give no values.
std::vector<std::uint8_t> handMade(const std::vector<std::pair<std::string, std::string>>& chunks) {
  iff::IffWriter writer;
  writer.beginForm("PREF");
  for (const auto& [id, data] : chunks) writer.chunk(id, data);
  writer.endForm();
  return writer.bytes();
}

TEST(ProfileCommandLine, NumbersNeedTheirChunkAndOnOffRowsAlwaysShow) {
  ProfileCommandLine options;
  appendProfileOptions(decodeProfile(handMade({{"A017", ""}, {"A029", "p:1"}, {"CONT", ""}})), options);
  // Options -t, -T and -l are missing because the file has no chunk for them. The on/off options
  // and the agent do not need one: a missing integer counts as 0 and gives their default spelling.
  EXPECT_EQ(options.commandLine, R"(-Y off -C off --cookies=on -U "Pullvex (Linux) 1.0" -g off )");
  // The empty A017 chunk counts as "0". In the second file, which has no such chunk, the text
  // stays empty.
  EXPECT_EQ(options.segmentCountText, "0");
  EXPECT_EQ(options.proxyText, "p:1");

  ProfileCommandLine none;
  appendProfileOptions(decodeProfile(handMade({{"CONT", ""}})), none);
  EXPECT_EQ(none.segmentCountText, "");
}

TEST(ProfileCommandLine, FileWithoutContGivesNoOptionsAndNoValues) {
  DownloadProfile profile;
  profile.setInteger(P::Segmented, 1);
  profile.setText(P::SegmentCount, "4");
  profile.setText(P::ProxyAddress, "p:1");
  auto bytes = encodeProfile(profile);
  // Cuts off the CONT chunk, id and size. All values in front of it are undamaged, and still none
  // may be used.
  bytes.resize(bytes.size() - 8);
  ProfileCommandLine options;
  // Text that is already there must survive, because the worker part is on the line before the
  // profile's options are added.
  options.commandLine = "start ";
  appendProfileOptions(decodeProfile(bytes), options);
  EXPECT_EQ(options.commandLine, "start ");
  EXPECT_EQ(options.segmented, 0);
  EXPECT_EQ(options.segmentCountText, "");
  EXPECT_EQ(options.proxyText, "");
  EXPECT_FALSE(options.profileRead);
}

// A slash is added unless the directory already ends in one or in a colon: "/" must not become
// "//worker/wget", nor "Work:" turn into "Work:/worker/wget".
TEST(ProfileCommandLine, WorkerPathFollowsTheVolumeRootRule) {
  EXPECT_EQ(workerPath("/opt/pullvex"), "/opt/pullvex/worker/wget");
  EXPECT_EQ(workerPath("Work:"), "Work:worker/wget");
  EXPECT_EQ(workerPath("/"), "/worker/wget");
  EXPECT_EQ(workerPart("/opt/pullvex"), "\"/opt/pullvex/worker/wget\" --progress=bar:force ");
  EXPECT_EQ(workerPart("Work:"), "\"Work:worker/wget\" --progress=bar:force ");
  // Splitting the line again must return the path as a single word, with its blanks and inner
  // quotes unchanged.
  EXPECT_THAT(splitCommandLine(workerPart("/my \"odd\" dir")),
              ElementsAre("/my \"odd\" dir/worker/wget", "--progress=bar:force"));
}

class BuildWorkerOptionsTest : public ::testing::Test {
 protected:
  // Has to be declared before m_env, which takes its path when it is built.
  test::TempDir m_root;
  test::PullvexEnvOverride m_env{m_root.path()};
  MessageTable m_messages;
  test::RecordingErrors m_errors;
  // The tests create nothing at this path; it only has to show up in the command line.
  const std::string m_progDir = "/opt/pv";
};

TEST_F(BuildWorkerOptionsTest, ReadsTheSavedProfileByName) {
  DownloadProfile profile;
  profile.setInteger(P::UseHeader, 1);
  profile.setText(P::Header, "Cookie: a=\"b c\"");
  profile.setInteger(P::UseProxyAuth, 1);
  profile.setText(P::ProxyUser, "me");
  // Puts a blank, a wildcard, a backslash and a quote in one value, with the backslash right
  // before the quote, where wrong escaping would end the word too early.
  profile.setText(P::ProxyPassword, "p w*\\\"");
  ASSERT_EQ(saveProfile(profile, "Default", false, m_messages, m_errors), ProfileFileStatus::ok);

  ProfileNameTable names;
  ASSERT_TRUE(names.append("Other"));
  ASSERT_TRUE(names.append("Default"));
  // Positions in the name table start at 0, so 1 picks "Default". Saving without the archived copy
  // is enough, as the options are read from the working copy.
  const ProfileCommandLine options = buildProfileCommandLine(names, 1, m_progDir, m_messages, m_errors);
  EXPECT_TRUE(m_errors.shown.empty());
  EXPECT_TRUE(options.profileRead);
  // rfind with position 0 can match at the start only, so this tests for a prefix: the worker
  // comes first on the line.
  EXPECT_EQ(options.commandLine.rfind(workerPart(m_progDir), 0), 0u);
  // Compares the words after splitting, which shows that each value arrives exactly as it was
  // stored. A superset is enough because the empty profile's options are on the line as well.
  EXPECT_THAT(splitCommandLine(options.commandLine),
              IsSupersetOf({std::string("/opt/pv/worker/wget"), std::string("--header=Cookie: a=\"b c\""),
                            std::string("--proxy-user=me"), std::string("--proxy-passwd=p w*\\\"")}));
}

TEST_F(BuildWorkerOptionsTest, MissingProfileGivesOnlyTheWorkerPart) {
  const ProfileCommandLine options = buildProfileCommandLine("Deleted", m_progDir, m_messages, m_errors);
  // The line still starts the worker, just without any options from a profile. Callers can tell
  // this case by profileRead and by the message.
  EXPECT_EQ(options.commandLine, workerPart(m_progDir));
  EXPECT_FALSE(options.profileRead);
  EXPECT_THAT(m_errors.shown, ElementsAre("Couldn't open config!"));

  m_errors.shown.clear();
  // A refused name ends like a missing file, with the bare worker part and one message.
  const ProfileCommandLine refused = buildProfileCommandLine("../x", m_progDir, m_messages, m_errors);
  EXPECT_EQ(refused.commandLine, workerPart(m_progDir));
  EXPECT_EQ(m_errors.shown.size(), 1u);
}

TEST_F(BuildWorkerOptionsTest, EmptyProfileFileGivesTheFixedSequence) {
  ASSERT_EQ(saveProfile(DownloadProfile{}, "Empty", false, m_messages, m_errors), ProfileFileStatus::ok);
  const ProfileCommandLine options = buildProfileCommandLine("Empty", m_progDir, m_messages, m_errors);
  // Unlike a missing profile, one that was saved empty adds the whole fixed sequence and shows no
  // message.
  EXPECT_EQ(options.commandLine, workerPart(m_progDir) + joined(kEmptyPieces));
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(BuildWorkerOptionsTest, TruncatedFilesNeverCrash) {
  DownloadProfile profile;
  // Fills each property of the loop so that the cuts fall into chunks of all kinds: ids, sizes,
  // integers, texts and pad bytes.
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    if (isTextKind(propertyKind(n)))
      profile.setText(propertyAt(n), "t" + std::to_string(n));
    else
      profile.setInteger(propertyAt(n), 1);
  }
  const auto bytes = encodeProfile(profile);
  const auto path = m_env.envDir() / "Pullvex" / "cut.prefs";
  std::filesystem::create_directories(path.parent_path());
  // The upper bound is included on purpose: the last round writes the whole file and must be the
  // one that is read.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    ASSERT_TRUE(test::writeFile(path, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))));
    const ProfileCommandLine options = buildProfileCommandLine("cut", m_progDir, m_messages, m_errors);
    // A cut anywhere, even one byte before the end, must count as not read.
    EXPECT_EQ(options.profileRead, cut == bytes.size()) << cut;
  }
}

}  // namespace
}  // namespace pullvex
