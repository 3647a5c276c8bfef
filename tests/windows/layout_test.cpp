// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's size and the widths the user gave the list's columns survive a
// restart; the layout chunks of Main.cfg survive "Use" and "Save".
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListWidget>
#include <QTreeView>

#include "platform/iff.h"
#include "app/settings_file.h"
#include "ui/application_views.h"
#include "ui/main_window.h"
#include "ui/prefs_window.h"
#include "ui/profile_list_group.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

std::vector<std::string> chunkIds(const std::filesystem::path& file) {
  const std::string bytes = readFile(file);
  const iff::IffReadResult read =
    iff::readIff(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::vector<std::string> ids;
  for (const iff::IffChunk& chunk : read.chunks) {
    if (chunk.id != "ITEM") ids.push_back(chunk.id);
  }
  return ids;
}

class LayoutTest : public ProgramFixture {};

TEST_F(LayoutTest, ADraggedColumnAndTheWindowSizeSurviveARestart) {
  startProgram();
  window().resize(760, 520);                             // inside the offscreen screen of 800 x 600
  window().listView()->header()->resizeSection(5, 222);  // as a drag on the header does
  stopProgram();

  startProgram();
  EXPECT_EQ(window().size(), QSize(760, 520));
  EXPECT_EQ(window().listView()->columnWidth(5), 222);
  EXPECT_EQ(window().userColumnWidths()[5], 222);
  EXPECT_EQ(window().userColumnWidths()[4], 0) << "the others stay automatic";
}

TEST_F(LayoutTest, UseAndSaveKeepTheLayoutChunks) {
  startProgram();
  const std::filesystem::path env = m_env.envDir() / "Pullvex" / "Main.cfg";
  const std::filesystem::path envarc = m_env.envarcDir() / "Pullvex" / "Main.cfg";
  // A layout another copy wrote (the profile list's) is carried along.
  ProgramSettings settings;
  ProfileNameTable names;
  names.assign({"Default"});
  iff::IffChunk other;
  other.id = "NL03";
  other.data = {0, 0, 0, 1};
  ASSERT_TRUE(
    storeSettings({env.parent_path().string(), ""}, settings, names.names(), StoreMode::use, std::span(&other, 1))
      .envWritten);
  m_program->loadStoredSettings();
  window().listView()->header()->resizeSection(3, 150);
  m_program->storeSettings(m_profileNames, StoreMode::save);
  EXPECT_EQ(chunkIds(env), (std::vector<std::string>{"NL01", "NL03"}));
  EXPECT_EQ(chunkIds(envarc), (std::vector<std::string>{"NL01", "NL03"}));
}

// The profile list's chosen row ("NL03") comes back in the next start's preferences.
TEST_F(LayoutTest, TheProfileListKeepsItsChosenRow) {
  DownloadProfile second;
  addProfile("Second", second);
  startProgram();
  window().toolbarAction(6)->trigger();  // "Preferences"
  PrefsWindow* prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  prefs->profileGroup()->list()->setCurrentRow(1);
  prefs->storeSettings(true);  // "Save"
  stopProgram();

  startProgram();
  window().toolbarAction(6)->trigger();
  prefs = m_frontEnd->views()->prefs().window();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->profileGroup()->list()->currentRow(), 1);
}

}  // namespace
}  // namespace pullvex::test
