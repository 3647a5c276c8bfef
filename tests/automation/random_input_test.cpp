// SPDX-License-Identifier: GPL-3.0-or-later
// Outside input of any shape: clips, command lines, patterns and Update.dat texts made
// of random bytes (seeded, so a failure repeats) end with an answer, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/recording_views.h"
#include "platform/iff.h"
#include "platform/clip_reader.h"
#include "automation/pattern_match.h"
#include "automation/script_commands.h"
#include "automation/update_check.h"

namespace pullvex {
namespace {

// Feeds seeded random input to the clip reader, the script commands, the pattern matcher and the
// update parser. This helper makes the texts, from 0 to maxLength characters long, and an empty
// alphabet stands for every byte value. As the right answer to noise is not known, the tests check
// rules that hold for any input, or just that the call returns.
std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength) {
  std::string text(random() % (maxLength + 1), '\0');
  for (char& c : text) c = alphabet.empty() ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
  return text;
}

TEST(RandomInput, ClipsOfAnyBytes) {
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> clip;
    if (round % 2 == 0) {  // a plausible start, then noise
      iff::IffWriter writer;
      writer.beginForm("FTXT");
      writer.chunk("CHRS", randomText(random, "", 40));
      writer.endForm();
      clip = writer.bytes();
      // Up to four bytes change anywhere, the headers included, and the clip is then cut at a
      // random length, so the sizes it states may no longer fit its data.
      for (int flips = 0; flips < 4 && !clip.empty(); ++flips)
        clip[random() % clip.size()] = static_cast<std::uint8_t>(random());
      clip.resize(random() % (clip.size() + 1));
    } else {
      const std::string noise = randomText(random, "", 64);
      clip.assign(noise.begin(), noise.end());
    }
    ClipRequest request(clip);
    // A refused clip is a valid answer and leaves nothing more to check.
    if (!beginClipRead(request)) continue;
    int texts = 0;
    while (std::optional<ClipText> text = nextClipText(request)) {
      EXPECT_EQ(text->text.find('\0'), std::string::npos);
      EXPECT_EQ(static_cast<std::size_t>(text->length), text->text.size());
      // Ends the test if the reader keeps giving texts without moving on through the clip.
      ASSERT_LT(++texts, 64);
    }
    EXPECT_EQ(request.offset, request.clip.size()) << "the clip is always finished";
  }
}

TEST(RandomInput, CommandLinesOfAnyBytes) {
  std::mt19937 random(9);
  test::RecordingUrlDialog dialog;
  int downloads = 0;
  const std::vector<ScriptCommand> commands = pullvexScriptCommands(dialog, [&](const DownloadRequest&) {
    ++downloads;
    return AddResult::added;
  });
  for (int round = 0; round < 3000; ++round) {
    // Even rounds start with a real command name and use letters of its keywords, so that more
    // lines get as far as the argument parser.
    const std::string line =
      round % 2 ? randomText(random, "", 80) : "ADDURL " + randomText(random, "URLCONFIGSAVEDIR= \"\\\t", 60);
    const ScriptResult result = runScriptCommand(commands, line);
    EXPECT_TRUE(result.code == kScriptOk || result.code == kScriptError) << line;
    // A reason has to come with every error and with no success.
    EXPECT_EQ(result.code == kScriptError, !result.reason.empty()) << line;
  }
  EXPECT_EQ(downloads, 0) << "no random line names DOWNLOAD with all three arguments";
}

TEST(RandomInput, PatternsAndTextsOfAnyShape) {
  std::mt19937 random(10);
  for (int round = 0; round < 2000; ++round) {
    const std::string pattern = randomText(random, "#?~()|[]-%'ab.", 24);
    std::optional<PatternMatcher> matcher = PatternMatcher::compile(pattern);
    // The answer is dropped on purpose: the test only needs the call to return.
    for (int text = 0; text < 5 && matcher; ++text) (void)matcher->matches(randomText(random, "ab.#()", 30));
  }
}

TEST(RandomInput, UpdateTextsOfAnyBytes) {
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    // Odd rounds use any bytes; even ones use digits, signs and blanks, which come closer to a
    // real version line.
    const std::string text = randomText(random, round % 2 ? "" : "0123456789 +-\tx\n", 40);
    if (std::optional<UpdateNotice> notice = parseUpdateText(text)) {
      EXPECT_EQ(notice->url.find_first_of(" \t\n"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace pullvex
