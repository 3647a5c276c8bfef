// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_ids.h"
#include "core/message_table.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

// Runs each case with none of the language variables set; a case sets the ones it needs.
class MessageLocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
      m_env.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
  }
  void setEnv(const char* name, const char* value) {
    m_env.push_back(std::make_unique<test::ScopedEnv>(name, std::string(value)));
  }

  MessageTable m_table;

 private:
  std::vector<std::unique_ptr<test::ScopedEnv>> m_env;
};

TEST_F(MessageLocalizationTest, GermanCatalogGivesAGermanTable) {
  setEnv("LANGUAGE", "de");
  ASSERT_TRUE(localizeMessages(m_table, PULLVEX_PROGDIR));
  EXPECT_EQ(m_table.language(), "de");
  // Toolbar, menus, column titles and the Add/Edit URL dialog are German ...
  EXPECT_EQ(m_table.text(msg::addButton), "Hinzufügen");
  EXPECT_EQ(m_table.text(msg::quit), "Beenden");
  EXPECT_EQ(m_table.text(msg::downloadedColumnTitle), "Heruntergeladen");
  EXPECT_EQ(m_table.text(msg::addEditUrl), "URL hinzufügen/bearbeiten");
  // ... the same English word under another id is a message of its own ...
  EXPECT_EQ(m_table.text(msg::editButton), "Bearbeiten");
  EXPECT_EQ(m_table.text(msg::editProfile), "Bearbeiten");
  // ... and the log's fragments keep their blanks and line breaks.
  EXPECT_EQ(m_table.text(msg::connectingTo), "Verbinde mit ");
  EXPECT_EQ(m_table.text(msg::notRetrievingSentence), " -- wird nicht geholt.");
  EXPECT_EQ(m_table.text(msg::downloadProcessStartedPullvex),
            "\nDownload-Prozess gestartet!\nPullvex ruft den Wget-Dämon...");
}

// The engine's own texts (worker start, handshake, segments, join) have their German.
TEST_F(MessageLocalizationTest, GermanCatalogTranslatesEveryTextOfTheEngine) {
  setEnv("LANGUAGE", "de");
  ASSERT_TRUE(localizeMessages(m_table, PULLVEX_PROGDIR));
  int texts = 0;
  for (int id = 440; id < 500; ++id) {
    if (programText(id).empty()) continue;
    ++texts;
    EXPECT_NE(m_table.text(id), programText(id)) << id << " has no German text";
  }
  EXPECT_GT(texts, 0);
  EXPECT_EQ(m_table.text(msg::couldNotStartDownload), "Der Download-Worker konnte nicht gestartet werden!\n");
}

TEST_F(MessageLocalizationTest, PartialCatalogTranslatesOnlyIdsWhoseEnglishTextMatches) {
  setEnv("LANGUAGE", "fr");
  ASSERT_TRUE(localizeMessages(m_table, CORE_TEST_PROGDIR));
  EXPECT_EQ(m_table.text(msg::addEditUrl), "Ajouter/modifier l'URL");
  EXPECT_EQ(m_table.text(msg::prefsTitleStart), "Réglages de téléchargement du profil ");
  EXPECT_EQ(m_table.text(msg::downloadProcessStartedPullvex),
            "\nTéléchargement lancé !\nPullvex appelle le démon Wget...");
  EXPECT_EQ(m_table.text(msg::info), "Infos");
  // Same English text, other id: not translated.
  EXPECT_EQ(m_table.text(msg::profileTitleStart), "Download prefs for the ");
  EXPECT_EQ(m_table.text(msg::url), "URL:");
}

struct LanguageCase {
  const char* language;  // LANGUAGE, or null
  const char* lcAll;     // LC_ALL, or null
  const char* lang;      // LANG, or null
  const char* expected;  // catalog chosen, "" = English
};

TEST_F(MessageLocalizationTest, PreferredLanguagesChooseTheFirstInstalledCatalog) {
  const LanguageCase cases[] = {
    {"it:fr", nullptr, nullptr, "fr"},        // no Italian catalog: the next language
    {"en:fr", nullptr, nullptr, ""},          // English first: the built-in table
    {nullptr, nullptr, "fr_FR.UTF-8", "fr"},  // reduced to the language
    {nullptr, "fr_CA", "de_DE", "fr"},        // LC_ALL before LANG
    {nullptr, nullptr, "C", ""},
    {nullptr, nullptr, nullptr, ""},
    {"it", nullptr, nullptr, ""},     // no catalog at all
    {"../fr", nullptr, nullptr, ""},  // never a path outside the catalogs
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " / " + (c.lcAll ? c.lcAll : "-") + " / " +
                 (c.lang ? c.lang : "-"));
    test::ScopedEnv language("LANGUAGE", c.language ? std::optional<std::string>(c.language) : std::nullopt);
    test::ScopedEnv lcAll("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
    test::ScopedEnv lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
    MessageTable table;
    const bool localized = localizeMessages(table, CORE_TEST_PROGDIR);
    EXPECT_EQ(localized, *c.expected != '\0');
    EXPECT_EQ(table.language(), c.expected);
    EXPECT_EQ(table.text(msg::addEditUrl), localized ? "Ajouter/modifier l'URL" : "Add/Edit Url");
  }
}

TEST_F(MessageLocalizationTest, NoCatalogDirectoryKeepsEnglish) {
  setEnv("LANGUAGE", "de");
  test::TempDir empty("core-no-catalog");
  EXPECT_FALSE(localizeMessages(m_table, empty.path().string()));
  EXPECT_EQ(m_table.text(msg::addButton), "Add");
  EXPECT_EQ(m_table.language(), "");
}

// The catalog reader of the C library trusts the file's offsets; a damaged catalog must
// give the English table, never a crash.
TEST_F(MessageLocalizationTest, DamagedCatalogKeepsEnglish) {
  setEnv("LANGUAGE", "de");
  std::ifstream in(std::string(PULLVEX_PROGDIR) + "/locale/de/LC_MESSAGES/Pullvex.mo", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 28u);

  std::vector<std::string> damaged;
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{4}, std::size_t{27}, std::size_t{40}, good.size() / 2, good.size() - 1})
    damaged.push_back(good.substr(0, length));
  // The most significant byte of the count, both table offsets, the hash size and offset.
  for (const std::size_t offset : {11u, 15u, 19u, 23u, 27u}) {
    std::string bytes = good;
    bytes[offset] = '\x7f';
    damaged.push_back(bytes);
  }
  test::TempDir root("core-damaged-catalog");
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    // A directory of its own for each case: the C library keeps a catalog it has loaded.
    const std::filesystem::path dir = root.path() / std::to_string(i);
    std::filesystem::create_directories(dir / "locale/de/LC_MESSAGES");
    ASSERT_TRUE(test::writeFile(dir / "locale/de/LC_MESSAGES/Pullvex.mo", damaged[i]));
    MessageTable table;
    EXPECT_FALSE(localizeMessages(table, dir.string()));
    EXPECT_EQ(table.text(msg::addButton), "Add");
  }
}

TEST_F(MessageLocalizationTest, LocalizationLeavesTheLanguageEnvironmentAsItWas) {
  setEnv("LANGUAGE", "it:de");
  ASSERT_TRUE(localizeMessages(m_table, PULLVEX_PROGDIR));
  ASSERT_NE(std::getenv("LANGUAGE"), nullptr);
  EXPECT_STREQ(std::getenv("LANGUAGE"), "it:de");
}

TEST_F(MessageLocalizationTest, CloseMessagesBringsBackTheEnglishTable) {
  setEnv("LANGUAGE", "de");
  ASSERT_TRUE(localizeMessages(m_table, PULLVEX_PROGDIR));
  closeMessages(m_table);
  EXPECT_EQ(m_table.text(msg::addButton), "Add");
  EXPECT_EQ(m_table.language(), "");
}

}  // namespace
}  // namespace pullvex
