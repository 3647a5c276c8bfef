// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_ids.h"
#include "core/message_table.h"

#include <gtest/gtest.h>

namespace pullvex {
namespace {

// Pins down what the message table returns for its ids. A fresh table must give the built-in text
// for ids 0 to messageCount - 1 and an empty string outside that range. Lists of known ids then
// fix single texts exactly, or by beginning and length; this catches ids that shifted in the table
// and in builtinMessage together. The last test overwrites a text, and each test builds its own
// table, so the change stays there.
TEST(MessageTableTest, EveryIdHasItsBuiltInTextAndNothingOutsideTheRange) {
  const MessageTable table;
  for (int id = 0; id < messageCount; ++id) {
    // Needed beside the comparison, which would also pass if both sides were empty for some id.
    EXPECT_FALSE(table.text(id).empty()) << "message " << id;
    EXPECT_EQ(table.text(id), builtinMessage(id)) << "message " << id;
  }
  EXPECT_EQ(table.text(-1), "");
  // messageCount is the first id past the end, so an off-by-one bound check shows here.
  EXPECT_EQ(table.text(messageCount), "");
  EXPECT_EQ(builtinMessage(100000), "");
}

struct KnownText {
  int id;
  const char* text;
};

// Fragments keep their blanks and line breaks; the same word stands under several ids.
TEST(MessageTableTest, TextsKeepTheirBlanksLineBreaksAndQuotes) {
  const KnownText known[] = {
    {0, "Could not create message port!\nPlease report this to the author!"},
    {13, "Specify the username user and password password on an HTTP server. According to the type of "
         "the challenge, Pullvex will encode them using either the basic (insecure) or the digest "
         "authentication scheme."},
    {22, "Cancel"},
    {68, "Cancel"},
    {69, "Download prefs for the "},
    {70, " profile"},
    {85, "\nDownload process started!\nPullvex calls Wget demon..."},
    {92, "\nDownload process stopped"},
    {96, "Removing "},
    {119, " done"},
    {129, " request sent, awaiting response..."},
    {220, "min "},
    {231, " Unknown error"},
    {232, "Waiting for start signal"},
    {233, "Pullvex calls Wget demon"},
    {234, "URL"},
    {240, "Info"},
    {266, "The documents will not be written to the appropriate files, but all will be concatenated "
          "together and written to file.  If file already exists, it will be overwritten."},
    {330, "Include `Referer: url' header in HTTP request. Useful for retrieving documents with "
          "server-side processing that come out properly when Referer is set to one of the pages "
          "that point to them."},
    {340, "Turn FTP globbing on or off. Globbing means you may use the shell-like special characters "
          "(wildcards), like *, , [ and ] to retrieve more than one file from the same directory at once."},
    {384, " premature end of string"},
    {387, ", closing control connection."},
    {407, "Can't create app!\nMake sure, that you have all needed MUI custom classes in lastest version "
          "(BetterString, NListtree, NList, NListview and TheBar.mcc)"},
    {430, "Hide fields"},
  };
  const MessageTable table;
  // The whole string is compared, so losing the trailing blank of id 69 or the leading one of id
  // 70 fails.
  for (const KnownText& k : known) EXPECT_EQ(table.text(k.id), k.text) << "message " << k.id;
}

struct HelpText {
  int id;
  const char* firstSentence;
  // In bytes, with 12 either way allowed below: 202 accepts 190 to 214.
  std::size_t length;
};

// The long help texts start with their fixed sentence and run to about their stated length.
TEST(MessageTableTest, HelpTextsStartWithTheirSentenceAndHaveAboutTheirLength) {
  const HelpText help[] = {
    {13, "Specify the username user and password password on an HTTP server.", 202},
    {262, "When input is read from a file, force it to be treated as an HTML file.", 224},
    {282, "Sets the read timeout to seconds seconds.", 251},
    {302, "Load cookies from file.", 241},
    {358,
     "This option causes Pullvex to download all the files that are necessary to properly "
     "display a given HTML page.",
     191},
    {370,
     "Pullvex has an internal table of HTML tag / attribute pairs that it considers when looking "
     "for linked documents during a recursive retrieval.",
     257},
  };
  const MessageTable table;
  for (const HelpText& h : help) {
    const std::string& text = table.text(h.id);
    // A backward search from position 0 can match only at the start, so 0 means the text begins
    // with the sentence; otherwise the result is npos.
    EXPECT_EQ(text.rfind(h.firstSentence, 0), 0u) << "message " << h.id;
    EXPECT_NEAR(static_cast<double>(text.size()), static_cast<double>(h.length), 12.0) << "message " << h.id;
  }
}

TEST(MessageTableTest, AboutTextsNameTheDevelopersAndNoMailAddress) {
  const MessageTable table;
  EXPECT_NE(table.text(msg::cpullvexDownloadManagerCcopyright).find("the Pullvex developers"), std::string::npos);
  for (int id = 398; id <= 402; ++id) {
    EXPECT_EQ(table.text(id).find('@'), std::string::npos) << "message " << id;
    // The literal is split because a hex escape takes in every hex digit that follows, and c is
    // one. Written together it would be a single value too large for a char; apart, the pieces
    // join into ESC followed by c.
    EXPECT_NE(table.text(id).find("\x1b"
                                  "c"),
              std::string::npos)
      << "message " << id;
  }
}

TEST(MessageTableTest, SetTextReplacesOneIdAndIgnoresIdsOutsideTheTable) {
  MessageTable table;
  table.setText(23, "Hinzufügen");
  table.setText(-4, "lost");
  table.setText(messageCount, "lost");
  // Set by number and read by name, so this also ties the constant to id 23.
  EXPECT_EQ(table.text(msg::addButton), "Hinzufügen");
  // Replacement goes by id: another entry keeps its own text.
  EXPECT_EQ(table.text(msg::addProfile), "Add");
  EXPECT_EQ(table.text(-4), "");
}

}  // namespace
}  // namespace pullvex
