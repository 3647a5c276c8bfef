// SPDX-License-Identifier: GPL-3.0-or-later
// Plural forms: the catalog's rule read from its header and applied to the counts that
// pick between the texts of a singular/plural pair, against catalogs compiled by msgfmt.
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/plural_rule.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <libintl.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

struct CatalogEntry {
  int id;                          // the singular's id; the pair's English texts are the table's
  std::vector<std::string> forms;  // msgstr[0], msgstr[1], ...
};

std::string poText(const std::string& pluralForms, const std::vector<CatalogEntry>& entries) {
  std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  if (!pluralForms.empty()) po += "\"Plural-Forms: " + pluralForms + "\\n\"\n";
  for (const CatalogEntry& entry : entries) {
    const auto quoted = [](std::string_view text) {
      std::string out = "\"";
      for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
      return out + "\"";
    };
    po += "\nmsgctxt \"" + std::to_string(entry.id) + "\"\nmsgid " + quoted(builtinMessage(entry.id)) +
          "\nmsgid_plural " + quoted(builtinMessage(pluralIdOf(entry.id))) + "\n";
    for (std::size_t form = 0; form < entry.forms.size(); ++form)
      po += "msgstr[" + std::to_string(form) + "] " + quoted(entry.forms[form]) + "\n";
  }
  return po;
}

// A catalog of the test's own for language, compiled by msgfmt into root/locale.
bool compileCatalog(const fs::path& root, const std::string& language, const std::string& po) {
  const fs::path dir = root / "locale" / language / "LC_MESSAGES";
  fs::create_directories(dir);
  const fs::path source = root / (language + ".po");
  if (!test::writeFile(source, po)) return false;
  const std::string command =
    std::string(MSGFMT_PROGRAM) + " -o '" + (dir / "Pullvex.mo").string() + "' '" + source.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// With no language variable but those a case sets; C.UTF-8 messages, so that gettext
// itself follows LANGUAGE when a test asks it for comparison.
class PluralFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"})
      m_env.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    m_env.push_back(std::make_unique<test::ScopedEnv>("LC_ALL", "C.UTF-8"));
  }
  void setLanguage(const std::string& language) {
    m_env.push_back(std::make_unique<test::ScopedEnv>("LANGUAGE", language));
  }

  test::TempDir m_root{"core-plural-forms"};

 private:
  std::vector<std::unique_ptr<test::ScopedEnv>> m_env;
};

const char* const polishRule = "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

TEST_F(PluralFormsTest, AThreeFormCatalogPicksEachFormByTheCount) {
  ASSERT_TRUE(compileCatalog(
    m_root.path(), "pl",
    poText(polishRule, {{msg::reportSecond, {" sekunda", " sekundy", " sekund"}},
                        {msg::fileDownloaded, {" plik pobrany", " pliki pobrane", " plików pobranych"}}})));
  setLanguage("pl");
  MessageTable table;
  ASSERT_TRUE(localizeMessagesIn(table, (m_root.path() / "locale").string()));

  const struct {
    std::uint64_t count;
    const char* seconds;
    const char* files;
  } cases[] = {
    {1, " sekunda", " plik pobrany"},      {2, " sekundy", " pliki pobrane"},    {5, " sekund", " plików pobranych"},
    {0, " sekund", " plików pobranych"},   {12, " sekund", " plików pobranych"}, {22, " sekundy", " pliki pobrane"},
    {101, " sekund", " plików pobranych"}, {1004, " sekundy", " pliki pobrane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(table.countedText(msg::reportSecond, c.count), c.seconds);
    EXPECT_EQ(table.countedText(msg::fileDownloaded, c.count), c.files);
  }
  // A fraction takes the last form; the plural's own id reads as the second form.
  EXPECT_EQ(table.uncountedText(msg::reportSecond), " sekund");
  EXPECT_EQ(table.text(msg::reportSecond), " sekunda");
  EXPECT_EQ(table.text(msg::secondsSuffix), " sekundy");

  // A pair that the catalog lacks keeps the English texts and the English rule.
  EXPECT_EQ(table.countedText(msg::ftpFileDownloaded, 1), " file downloaded");
  EXPECT_EQ(table.countedText(msg::ftpFileDownloaded, 2), " files downloaded");
  EXPECT_EQ(table.countedText(msg::ftpFileDownloaded, 5), " files downloaded");
  EXPECT_EQ(table.uncountedText(msg::ftpFileDownloaded), " files downloaded");

  closeMessages(table);
  EXPECT_EQ(table.countedText(msg::reportSecond, 5), " seconds");
  EXPECT_EQ(table.countedText(msg::reportSecond, 1), " second");
}

// A catalog written before the pairs holds the singular and the plural as texts of their
// own: the count still picks between the two.
TEST_F(PluralFormsTest, ACatalogWithoutPairsKeepsSingularAndPluralApart) {
  const std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
                         "msgctxt \"445\"\nmsgid \" second\"\nmsgstr \" Sekunde\"\n\n"
                         "msgctxt \"446\"\nmsgid \" seconds\"\nmsgstr \" Sekunden\"\n";
  ASSERT_TRUE(compileCatalog(m_root.path(), "de", po));
  setLanguage("de");
  MessageTable table;
  ASSERT_TRUE(localizeMessagesIn(table, (m_root.path() / "locale").string()));
  EXPECT_EQ(table.countedText(msg::reportSecond, 1), " Sekunde");
  EXPECT_EQ(table.countedText(msg::reportSecond, 5), " Sekunden");
  EXPECT_EQ(table.uncountedText(msg::reportSecond), " Sekunden");
}

// The same form as gettext's own dngettext for every count, for rules of one to six
// forms, with C's precedences, unsigned arithmetic and the forms of millions.
TEST_F(PluralFormsTest, TheFormIsTheOneGettextPicks) {
  const struct {
    const char* language;
    const char* rule;
    std::size_t forms;
  } rules[] = {
    {"ja", "nplurals=1; plural=0;", 1},
    {"de", "nplurals=2; plural=(n != 1);", 2},
    {"pl", polishRule, 3},
    {"ru", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 3},
    {"lv", "nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;", 3},
    {"fr", "nplurals=3; plural=(n == 0 || n == 1) ? 0 : n != 0 && n % 1000000 == 0 ? 1 : 2;", 3},
    {"sl", "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);", 4},
    {"ga", "nplurals=5; plural=n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;", 5},
    {"ar", "nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;", 6},
    {"xa", "nplurals=3; plural=(n-1)/2%3 + !n*0 - (n>=7)*(n<9);", 3},
    {"xb", "", 2},  // no rule in the header: n != 1
    {"xc", "nplurals=2; plural=((((((((((((((((n != 1))))))))))))))));", 2},
  };
  std::vector<std::uint64_t> counts;
  for (std::uint64_t n = 0; n < 1200; ++n) counts.push_back(n);
  for (const std::uint64_t n : {1'000'000ull, 1'000'001ull, 2'000'000ull, 1'000'000'000ull, 4'294'967'297ull})
    counts.push_back(n);

  for (const auto& r : rules) {
    SCOPED_TRACE(r.language);
    std::vector<std::string> forms;
    for (std::size_t form = 0; form < r.forms; ++form) forms.push_back("F" + std::to_string(form));
    const fs::path root = m_root.path() / r.language;
    ASSERT_TRUE(compileCatalog(root, r.language, poText(r.rule, {{msg::reportSecond, forms}})));
    setLanguage(r.language);
    MessageTable table;
    ASSERT_TRUE(localizeMessagesIn(table, (root / "locale").string()));
    const std::string key = std::to_string(msg::reportSecond) + '\004' + std::string(builtinMessage(msg::reportSecond));
    const std::string plural(builtinMessage(msg::secondsSuffix));
    std::set<std::string> seen;
    for (const std::uint64_t n : counts) {
      const std::string expected = ::dngettext("Pullvex", key.c_str(), plural.c_str(), static_cast<unsigned long>(n));
      ASSERT_EQ(table.countedText(msg::reportSecond, n), expected) << "n = " << n;
      seen.insert(expected);
    }
    EXPECT_EQ(seen, std::set<std::string>(forms.begin(), forms.end())) << "every form is reached, none English";
  }
}

// A damaged rule falls back to the English rule; nothing in it may crash or recurse
// without end.
TEST(PluralRuleTest, AnUnreadableRuleIsTheEnglishRule) {
  const std::string deep = std::string(300, '(') + "n" + std::string(300, ')');
  const std::string notNot = std::string(1000, '!') + "n";
  const std::string huge = std::string(100000, '(') + "n" + std::string(100000, ')');
  const std::string header[] = {
    "",
    "Plural-Forms: nplurals=3;",
    "Plural-Forms: plural=n%3;",
    "Plural-Forms: nplurals=0; plural=0;",
    "Plural-Forms: nplurals=99999999999999999999; plural=n%3;",
    "Plural-Forms: nplurals=x; plural=n%3;",
    "Plural-Forms: nplurals=3; plural=n%;",
    "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : 1;",
    "Plural-Forms: nplurals=3; plural=n==1 ? 0;",
    "Plural-Forms: nplurals=3; plural=n = 1;",
    "Plural-Forms: nplurals=3; plural=m;",
    "Plural-Forms: nplurals=3; plural=n 1;",
    "Plural-Forms: nplurals=3; plural=-n;",
    "Plural-Forms: nplurals=3; plural=" + deep + ";",
    "Plural-Forms: nplurals=3; plural=" + notNot + ";",
    "Plural-Forms: nplurals=3; plural=" + huge + ";",
  };
  for (const std::string& text : header) {
    SCOPED_TRACE(text.substr(0, 60));
    const PluralRule rule = PluralRule::fromHeader(text);
    EXPECT_EQ(rule.formCount(), 2u);
    EXPECT_EQ(rule.formOf(1), 0u);
    EXPECT_EQ(rule.formOf(0), 1u);
    EXPECT_EQ(rule.formOf(7), 1u);
  }
}

TEST(PluralRuleTest, ADivisionByZeroOrAFormBeyondTheLastGivesTheFirstForm) {
  const struct {
    const char* header;
    std::uint64_t count;
    std::size_t form;
  } cases[] = {
    {"Plural-Forms: nplurals=2; plural=n/0;", 5, 0},
    {"Plural-Forms: nplurals=2; plural=1 + n%0;", 5, 1},
    {"Plural-Forms: nplurals=2; plural=n>1 ? 5 : 1;", 3, 0},
    {"Plural-Forms: nplurals=2; plural=n>1 ? 5 : 1;", 1, 1},
    // The line is read among the others of a header, blanks and all.
    {"Language: xx\nPlural-Forms:  nplurals = 3 ;  plural = ( n % 3 ) ;\nX-Other: 1\n", 5, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(PluralRule::fromHeader(c.header).formOf(c.count), c.form);
  }
}

}  // namespace
}  // namespace pullvex
