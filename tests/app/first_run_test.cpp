// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/first_run.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "profiles/private_file.h"
#include "profiles/profile_file.h"
#include "profiles/worker_options.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Checks what storeFirstRunSettings writes when no settings are stored, and when it holds back.
// The fixture places an ENV: and an ENVARC: drawer in a temporary folder; a test fills them as
// needed, makes the call and then looks at what the drawers hold. Results are read back through
// loadSettings and readProfileFile, so the tests compare decoded values, not file bytes.
class FirstRunTest : public ::testing::Test {
 protected:
  // Creates only the parent folders. The Pullvex drawers stay missing, so the first-run code has
  // to make them itself.
  void SetUp() override {
    fs::create_directories(m_root.path() / "env");
    fs::create_directories(m_root.path() / "envarc");
  }
  std::string env(std::string_view name) const { return m_dirs.env + "/" + std::string(name); }
  std::string envarc(std::string_view name) const { return m_dirs.envarc + "/" + std::string(name); }
  test::TempDir m_root{"pullvex-first-run"};
  // Built from m_root, so it must stay declared after it: members are initialised in declaration
  // order.
  SettingsDirs m_dirs{(m_root.path() / "env/Pullvex").string(), (m_root.path() / "envarc/Pullvex").string()};
};

TEST_F(FirstRunTest, StoresSettingsWithAReadyDefaultProfileInBothDrawers) {
  // The expected download folder is Downloads under this HOME. Moving XDG_CONFIG_HOME as well
  // keeps the user's own desktop configuration out of the result.
  test::ScopedEnv home("HOME", m_root.path().string());
  test::ScopedEnv config("XDG_CONFIG_HOME", m_root.file("config"));
  ASSERT_TRUE(storeFirstRunSettings(m_dirs));
  // The second round names ENVARC: for both drawers, so the ENV: copy cannot hide a missing or
  // different archive copy.
  for (const SettingsDirs& from : {m_dirs, SettingsDirs{m_dirs.envarc, m_dirs.envarc}}) {
    ProgramSettings settings;
    settings.updateFrequency = 9;
    ProfileNameTable names;
    ASSERT_TRUE(loadSettings(from, settings, names));
    EXPECT_EQ(names.names(), std::vector<std::string>{"Default"});
    ProgramSettings expected;
    expected.updateFrequency = 0;  // stored initial value replaces the current one
    expected.clipboardPattern = std::string(kFirstRunClipboardPattern);
    EXPECT_EQ(settings, expected);
  }

  for (const std::string& path : {env("Default.prefs"), envarc("Default.prefs")}) {
    auto chunks = readProfileFile(path);
    ASSERT_TRUE(chunks.has_value()) << path;
    EXPECT_EQ(chunks->text(ProfileProperty::Retries), "20");
    EXPECT_EQ(chunks->text(ProfileProperty::Timeout), "900");
    EXPECT_EQ(chunks->text(ProfileProperty::MaxDepth), "5");
    EXPECT_EQ(chunks->text(ProfileProperty::SegmentCount), "10");
    EXPECT_EQ(chunks->integer(ProfileProperty::Segmented), 0);
    // Saves into the user's download folder. "Continue" keeps its default: a download
    // continues its own file anyway, and -c would append to a file it did not write.
    EXPECT_EQ(chunks->integer(ProfileProperty::ChangeSaveDir), 1);
    EXPECT_EQ(chunks->text(ProfileProperty::SaveDir), (m_root.path() / "Downloads").string());
    EXPECT_EQ(chunks->integer(ProfileProperty::Continue), 0);
    ProfileCommandLine options;
    appendProfileOptions(*chunks, options);
    EXPECT_NE(options.commandLine.find("-t \"20\" "), std::string::npos) << options.commandLine;
    EXPECT_NE(options.commandLine.find("-T \"900\" "), std::string::npos) << options.commandLine;
    EXPECT_EQ(options.commandLine.find("-c "), std::string::npos) << options.commandLine;
    EXPECT_EQ(options.segmented, 0);
    // The count is passed on even though segmenting is off; the flag alone says whether it
    // applies.
    EXPECT_EQ(options.segmentCountText, "10");
  }
}

TEST_F(FirstRunTest, DoesNothingWhenEitherDrawerHasSettings) {
  fs::create_directories(m_dirs.envarc);
  // Settings in ENVARC: alone are enough to stop the first run, and nothing is copied to ENV:
  // either.
  ASSERT_TRUE(writePrivateFile(envarc("Main.cfg"), exportSettings(ProgramSettings{}, {})));
  EXPECT_FALSE(storeFirstRunSettings(m_dirs));
  EXPECT_FALSE(fs::exists(env("Main.cfg")));
  EXPECT_FALSE(fs::exists(env("Default.prefs")));

  // Now the other way round: with the archive file gone, only ENV: has settings.
  fs::remove(envarc("Main.cfg"));
  fs::create_directories(m_dirs.env);
  ASSERT_TRUE(writePrivateFile(env("Main.cfg"), exportSettings(ProgramSettings{}, {})));
  EXPECT_FALSE(storeFirstRunSettings(m_dirs));
  EXPECT_FALSE(fs::exists(envarc("Default.prefs")));
}

TEST_F(FirstRunTest, KeepsAnExistingDefaultProfile) {
  fs::create_directories(m_dirs.env);
  DownloadProfile own;
  // Differs from the first-run value 20, so an overwritten profile would show.
  own.setText(ProfileProperty::Retries, "3");
  ASSERT_TRUE(writePrivateFile(env("Default.prefs"), encodeProfile(own)));
  // A profile without Main.cfg still counts as a first run: the call succeeds, leaves this profile
  // alone and adds the one ENVARC: lacks.
  ASSERT_TRUE(storeFirstRunSettings(m_dirs));
  auto chunks = readProfileFile(env("Default.prefs"));
  ASSERT_TRUE(chunks.has_value());
  EXPECT_EQ(chunks->text(ProfileProperty::Retries), "3");
  EXPECT_TRUE(fs::exists(envarc("Default.prefs")));
}

}  // namespace
}  // namespace pullvex
