// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/second_user.h"
#include "support/test_support.h"

namespace pullvex {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

constexpr uid_t kNobody = 65534;

// Returns the permission bits with setuid, setgid and sticky, or 0 if the path cannot be examined.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Starts each test with the directory variables given as nullopt, so that the settings of whoever
// runs the suite do not decide the result. A test then sets what it needs in local objects, which
// are destroyed before these members.
class PathsTest : public ::testing::Test {
 protected:
  TempDir m_root{"pullvex-paths"};
  ScopedEnv m_runtime{"PULLVEX_RUNTIME", std::nullopt};
  ScopedEnv m_env{"PULLVEX_ENV", std::nullopt};
  ScopedEnv m_envArc{"PULLVEX_ENVARC", std::nullopt};
  ScopedEnv m_xdgRuntime{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv m_xdgConfig{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(PathsTest, OverridesWinAndMissingDirectoriesAreCreated0700) {
  ScopedEnv runtime("PULLVEX_RUNTIME", m_root.file("a/run"));
  ScopedEnv env("PULLVEX_ENV", m_root.file("b/env"));
  ScopedEnv envArc("PULLVEX_ENVARC", m_root.file("c/arc"));
  // Set as well, to show that it loses to the two overrides it would otherwise feed.
  ScopedEnv xdg("XDG_RUNTIME_DIR", m_root.file("xdg"));
  auto r = runtimeDir();
  auto e = envDir();
  auto a = envArcDir();
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_TRUE(e.ok()) << e.error().message;
  ASSERT_TRUE(a.ok()) << a.error().message;
  // The override is used as given, with no program name added, and both missing levels of it are
  // created.
  EXPECT_EQ(r.value(), fs::path(m_root.file("a/run")));
  EXPECT_EQ(e.value(), fs::path(m_root.file("b/env")));
  EXPECT_EQ(a.value(), fs::path(m_root.file("c/arc")));
  for (const auto& dir : {r.value(), e.value(), a.value()}) EXPECT_EQ(modeOf(dir), 0700u) << dir;
}

TEST_F(PathsTest, XdgFallbacks) {
  ScopedEnv xdg("XDG_RUNTIME_DIR", m_root.file("xdg"));
  ScopedEnv config("XDG_CONFIG_HOME", m_root.file("config"));
  // The runtime base is made here, while the config directory is left for envArcDir to create.
  ASSERT_TRUE(ensureOwnDirectory(m_root.file("xdg"), true).ok());
  EXPECT_EQ(runtimeDir().value(), fs::path(m_root.file("xdg/pullvex")));
  EXPECT_EQ(envDir().value(), fs::path(m_root.file("xdg/pullvex-env")));
  EXPECT_EQ(envArcDir().value(), fs::path(m_root.file("config")));
  // The Pullvex level comes from envPath, not from envDir, and is created by asking for the path,
  // as the mode check below shows.
  EXPECT_EQ(envPath("Main.cfg").value(), fs::path(m_root.file("xdg/pullvex-env/Pullvex/Main.cfg")));
  EXPECT_EQ(envArcPath("Url.list").value(), fs::path(m_root.file("config/Pullvex/Url.list")));
  EXPECT_EQ(modeOf(m_root.file("xdg/pullvex-env/Pullvex")), 0700u);
}

TEST_F(PathsTest, HomeConfigAndTmpFallbacks) {
  ScopedEnv home("HOME", m_root.file("home"));
  EXPECT_EQ(envArcDir().value(), fs::path(m_root.file("home/.config")));
  const std::string uid = std::to_string(::geteuid());
  // With neither override nor XDG variable the directory lies in /tmp, outside m_root. The user id
  // in the name keeps users apart: for root it is /tmp/pullvex-0.
  auto r = runtimeDir();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value(), fs::path("/tmp/pullvex-" + uid));
  EXPECT_EQ(modeOf(r.value()) & 077, 0u);
  auto e = envDir();
  ASSERT_TRUE(e.ok()) << e.error().message;
  EXPECT_EQ(e.value(), fs::path("/tmp/pullvex-env-" + uid));
}

TEST_F(PathsTest, ADirectoryOfAnotherUserIsRefusedWithAClearMessage) {
  if (test::ranAsRootElsewhere()) return;
  const fs::path foreign = m_root.file("foreign");
  fs::create_directory(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
  ScopedEnv runtime("PULLVEX_RUNTIME", foreign.string());
  ScopedEnv env("PULLVEX_ENV", foreign.string());
  ScopedEnv envArc("PULLVEX_ENVARC", foreign.string());
  for (const auto& result : {runtimeDir(), envDir(), envArcDir()}) {
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("belongs to another user"), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find(foreign.string()), std::string::npos);
  }
  EXPECT_FALSE(fillEnvFromEnvArc().ok());
}

TEST_F(PathsTest, ALinkOfAnotherUserIsRefused) {
  if (test::ranAsRootElsewhere()) return;
  const fs::path own = m_root.file("own");
  const fs::path link = m_root.file("link");
  fs::create_directory(own);
  fs::create_directory_symlink(own, link);
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
  ScopedEnv runtime("PULLVEX_RUNTIME", link.string());
  EXPECT_FALSE(runtimeDir().ok());
}

TEST_F(PathsTest, AFileInPlaceOfTheDirectoryIsRefused) {
  ASSERT_TRUE(test::writeFile(m_root.file("plain"), "x"));
  ScopedEnv runtime("PULLVEX_RUNTIME", m_root.file("plain"));
  auto r = runtimeDir();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("not a directory"), std::string::npos);
}

// The runtime directory is for this program alone, so its mode is tightened. ENVARC: may be a
// directory shared with other programs, such as ~/.config, and changing its mode would affect
// them.
TEST_F(PathsTest, AnOpenRuntimeDirectoryIsMadePrivateButEnvArcIsLeftAsItIs) {
  fs::create_directory(m_root.file("run"));
  fs::create_directory(m_root.file("arc"));
  ::chmod(m_root.file("run").c_str(), 0755);
  ::chmod(m_root.file("arc").c_str(), 0755);
  ScopedEnv runtime("PULLVEX_RUNTIME", m_root.file("run"));
  ScopedEnv envArc("PULLVEX_ENVARC", m_root.file("arc"));
  ASSERT_TRUE(runtimeDir().ok());
  ASSERT_TRUE(envArcDir().ok());
  EXPECT_EQ(modeOf(m_root.file("run")), 0700u);
  EXPECT_EQ(modeOf(m_root.file("arc")), 0755u);
}

TEST_F(PathsTest, FileNamesThatLeaveTheDirectoryAreRefused) {
  ScopedEnv env("PULLVEX_ENV", m_root.file("env"));
  ScopedEnv envArc("PULLVEX_ENVARC", m_root.file("arc"));
  // An absolute name is listed because joining it with fs::path's / operator discards the
  // directory on the left.
  for (const char* name : {"", ".", "..", "../Main.cfg", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(envPath(name).ok()) << name;
    EXPECT_FALSE(envArcPath(name).ok()) << name;
  }
  EXPECT_TRUE(envPath("My Profile.prefs").ok());
}

TEST_F(PathsTest, ProgDirIsTheDirectoryOfTheRunningProgram) {
  // Both sides are made canonical, so a symbolic link or a dot in the build path does not make
  // equal directories differ.
  EXPECT_EQ(fs::canonical(progDir()), fs::canonical(fs::path(PULLVEX_PROGDIR) / "tests"));
}

class FillEnvTest : public PathsTest {
 protected:
  void SetUp() override {
    fs::create_directories(m_arc / "Pullvex");
    ASSERT_TRUE(test::writeFile(m_arc / "Pullvex/Default.prefs", "profile bytes"));
    // The length is given because the first byte is zero; the copy must treat profiles as binary
    // data.
    ASSERT_TRUE(test::writeFile(m_arc / "Pullvex/My Site.prefs", std::string("\0\x01\xff", 3)));
    ASSERT_TRUE(test::writeFile(m_arc / "Pullvex/Main.cfg", "settings"));
    ASSERT_TRUE(test::writeFile(m_arc / "Pullvex/Url.list", "queue with passwords"));
    ASSERT_TRUE(test::writeFile(m_arc / "Pullvex/notes.txt", "other"));
    // A directory whose name ends like a profile's: matching the suffix is not enough to be
    // copied.
    fs::create_directory(m_arc / "Pullvex/sub.prefs");
    ::chmod((m_arc / "Pullvex/Default.prefs").c_str(), 0644);
  }
  // The paths stand before the variables built from them, since members are initialised in order
  // of declaration; m_root belongs to the base class and exists already.
  fs::path m_arc = m_root.path() / "arc";
  fs::path m_envBase = m_root.path() / "env";
  ScopedEnv m_envVar{"PULLVEX_ENV", m_envBase.string()};
  ScopedEnv m_arcVar{"PULLVEX_ENVARC", m_arc.string()};
};

TEST_F(FillEnvTest, CopiesProfilesAndSettingsPrivatelyButNotTheQueue) {
  ASSERT_TRUE(fillEnvFromEnvArc().ok());
  const fs::path env = m_envBase / "Pullvex";
  EXPECT_EQ(test::readFile(env / "Default.prefs"), "profile bytes");
  EXPECT_EQ(test::readFile(env / "My Site.prefs"), std::string("\0\x01\xff", 3));
  EXPECT_EQ(test::readFile(env / "Main.cfg"), "settings");
  EXPECT_FALSE(fs::exists(env / "Url.list"));
  EXPECT_FALSE(fs::exists(env / "notes.txt"));
  EXPECT_FALSE(fs::exists(env / "sub.prefs"));
  EXPECT_EQ(modeOf(env), 0700u);
  // The modes are set and not taken over from the source, as Default.prefs is 0644 there.
  for (const char* name : {"Default.prefs", "My Site.prefs", "Main.cfg"}) EXPECT_EQ(modeOf(env / name), 0600u) << name;
  // Nothing else is left behind in ENV:.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_envBase)) ++entries;
  // The one entry is the Pullvex directory; a temporary directory or file beside it would raise
  // the count.
  EXPECT_EQ(entries, 1);
}

TEST_F(FillEnvTest, AnExistingEnvCopyIsLeftAlone) {
  fs::create_directories(m_envBase / "Pullvex");
  ASSERT_TRUE(test::writeFile(m_envBase / "Pullvex/Main.cfg", "in effect"));
  ASSERT_TRUE(fillEnvFromEnvArc().ok());
  EXPECT_EQ(test::readFile(m_envBase / "Pullvex/Main.cfg"), "in effect");
  // The existing directory as a whole blocks the copy. Missing files are not filled in, so a
  // profile deleted from ENV: does not come back.
  EXPECT_FALSE(fs::exists(m_envBase / "Pullvex/Default.prefs"));
}

TEST_F(FillEnvTest, WithoutEnvArcCopyTheEnvDirectoryStartsEmpty) {
  // Removes the source but leaves the ENVARC: directory itself. Nothing to copy counts as success,
  // and later writes find their directory in place.
  fs::remove_all(m_arc / "Pullvex");
  ASSERT_TRUE(fillEnvFromEnvArc().ok());
  EXPECT_TRUE(fs::is_directory(m_envBase / "Pullvex"));
  EXPECT_TRUE(fs::is_empty(m_envBase / "Pullvex"));
}

}  // namespace
}  // namespace pullvex
