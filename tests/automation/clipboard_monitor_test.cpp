// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/clipboard_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program_settings.h"
#include "engine/recording_views.h"
#include "platform/clip_bytes.h"
#include "platform/iff.h"
#include "platform/clip_reader.h"

namespace pullvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes clipOf(std::initializer_list<std::pair<const char*, std::string>> chunks, const char* type = "FTXT") {
  iff::IffWriter writer;
  writer.beginForm(type);
  for (const auto& [id, data] : chunks) writer.chunk(id, data);
  writer.endForm();
  return writer.bytes();
}

// A clipboard that serves a given clip and counts how often it was read.
class FakeClipboard : public ClipboardSource {
 public:
  std::optional<Bytes> clip;
  int reads = 0;
  std::optional<Bytes> currentClip() override {
    ++reads;
    return clip;
  }
};

class ClipboardMonitorTest : public ::testing::Test {
 protected:
  ClipboardMonitorTest() {
    settings.clipboardSupport = 1;
    settings.clipboardPattern = std::string(kDefaultClipboardPattern);
  }
  std::vector<std::string> offered() const {
    std::vector<std::string> urls;
    for (const DialogFill& fill : dialog.opened) urls.push_back(fill.url);
    return urls;
  }
  void copy(const std::string& text) { clipboard.clip = clipFromText(text); }

  ProgramSettings settings;
  FakeClipboard clipboard;
  test::RecordingUrlDialog dialog;
  ClipboardMonitor monitor{settings, &clipboard, dialog};
};

TEST_F(ClipboardMonitorTest, OffersAMatchingTextWithEveryOtherFieldEmpty) {
  copy("HTTP://host/file.LHA");
  monitor.checkClipboardForUrl();
  ASSERT_EQ(dialog.opened.size(), 1u);
  const DialogFill& fill = dialog.opened[0];
  EXPECT_EQ(fill.url, "HTTP://host/file.LHA");
  EXPECT_TRUE(fill.profileName.empty());
  EXPECT_TRUE(fill.saveDir.empty());
  EXPECT_EQ(fill.useInputFile + fill.ftpAuth + fill.httpAuth + fill.priority + fill.editMode, 0);
}

// The whole text without the blanks and line breaks around it, as a terminal copies it.
TEST_F(ClipboardMonitorTest, TestsTheTrimmedTextWithTheDefaultPattern) {
  for (const char* text :
       {"http://host/file.lha\n", "https://host/a.zip", "see http://host/a.zip", " ftp://h/x.ace\r\n", "\n\t "}) {
    copy(text);
    monitor.checkClipboardForUrl();
  }
  EXPECT_EQ(offered(), (std::vector<std::string>{"http://host/file.lha", "https://host/a.zip", "ftp://h/x.ace"}));
}

TEST_F(ClipboardMonitorTest, ZeroBytesAreRemovedBeforeTheMatch) {
  clipboard.clip = clipOf({{"CHRS", std::string("http://ho\0st/a.z\0ip\0", 20)}});
  monitor.checkClipboardForUrl();
  EXPECT_EQ(offered(), std::vector<std::string>{"http://host/a.zip"});
}

TEST_F(ClipboardMonitorTest, OnlyTheFirstChrsChunkIsTested) {
  clipboard.clip = clipOf({{"FONS", "font"}, {"CHRS", "not a url"}, {"CHRS", "http://host/a.zip"}});
  monitor.checkClipboardForUrl();
  EXPECT_TRUE(dialog.opened.empty());

  clipboard.clip = clipOf({{"CHRS", "http://host/first.zip"}, {"CHRS", "http://host/second.zip"}});
  monitor.checkClipboardForUrl();
  EXPECT_EQ(offered(), std::vector<std::string>{"http://host/first.zip"});
}

TEST_F(ClipboardMonitorTest, NothingIsReadWhileClipboardSupportIsOff) {
  settings.clipboardSupport = 0;
  copy("http://host/a.zip");
  monitor.checkClipboardForUrl();
  monitor.check("http://host/a.zip");
  EXPECT_EQ(clipboard.reads, 0);
  EXPECT_TRUE(dialog.opened.empty());

  settings.clipboardSupport = 1;
  settings.clipboardPattern.clear();  // no pattern: no test either
  monitor.checkClipboardForUrl();
  EXPECT_EQ(clipboard.reads, 0);

  settings.clipboardPattern = "#?.zip";  // a changed pattern takes effect at once
  monitor.checkClipboardForUrl();
  EXPECT_EQ(clipboard.reads, 1);
  EXPECT_EQ(offered(), std::vector<std::string>{"http://host/a.zip"});
}

TEST_F(ClipboardMonitorTest, ClipsWithoutUsableTextDoNothing) {
  const std::vector<std::optional<Bytes>> clips = {
    std::nullopt,                                     // no clipboard
    Bytes{},                                          // no text on it
    clipOf({{"CHRS", "http://host/a.zip"}}, "ILBM"),  // a picture
    clipOf({{"CHRS", ""}}),                           // an empty text
    clipOf({{"FONS", "x"}}),                          // no CHRS at all
    Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'F', 'T'},  // cut short
  };
  for (const auto& clip : clips) {
    clipboard.clip = clip;
    monitor.checkClipboardForUrl();
  }
  EXPECT_TRUE(dialog.opened.empty());
}

TEST_F(ClipboardMonitorTest, AMalformedPatternMatchesNothing) {
  settings.clipboardPattern = "(http|ftp#?";
  copy("http://host/a.zip");
  monitor.checkClipboardForUrl();
  EXPECT_TRUE(dialog.opened.empty());
}

TEST_F(ClipboardMonitorTest, WithoutAClipboardNothingHappens) {
  ClipboardMonitor withoutClipboard(settings, nullptr, dialog);
  withoutClipboard.checkClipboardForUrl();
  EXPECT_TRUE(dialog.opened.empty());
}

TEST(TextClipboardSource, ServesTheTextAsAnFtxtClip) {
  TextClipboardSource source([] { return std::optional<std::string>("http://h/a.zip"); });
  const std::optional<Bytes> clip = source.currentClip();
  ASSERT_TRUE(clip);
  EXPECT_EQ(firstClipText(*clip), "http://h/a.zip");
  TextClipboardSource empty([] { return std::optional<std::string>(); });
  ASSERT_TRUE(empty.currentClip());
  EXPECT_FALSE(firstClipText(*empty.currentClip()));
}

TEST(ClipReader, ReadsEachChrsChunkThenFinishesTheClip) {
  ClipRequest request(clipOf({{"CHRS", "one"}, {"FTXT", "skipped"}, {"CHRS", "three"}}));
  ASSERT_TRUE(beginClipRead(request));
  std::optional<ClipText> first = nextClipText(request);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "one");
  EXPECT_EQ(first->length, 3);
  EXPECT_EQ(first->allocated, 5);  // 3 rounded up to even, plus 1
  std::optional<ClipText> second = nextClipText(request);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "three");
  EXPECT_FALSE(nextClipText(request));
  EXPECT_EQ(request.offset, request.clip.size()) << "the whole clip was read";
}

// Every prefix of a clip, and sizes that claim more than there is, end the read
// without a partial text.
TEST(ClipReader, SurvivesTruncatedAndLyingClips) {
  const Bytes clip = clipOf({{"CHRS", "http://host/a.zip"}, {"CHRS", "b"}});
  for (std::size_t cut = 0; cut < clip.size(); ++cut) {
    ClipRequest request(Bytes(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(cut)));
    if (!beginClipRead(request)) continue;
    while (std::optional<ClipText> text = nextClipText(request)) {
      EXPECT_TRUE(text->text == "http://host/a.zip" || text->text == "b") << "cut at " << cut;
    }
  }
  Bytes lying = clipOf({{"CHRS", "abcd"}});
  lying[16] = lying[17] = lying[18] = lying[19] = 0xFF;  // CHRS size 0xFFFFFFFF
  ClipRequest request(lying);
  ASSERT_TRUE(beginClipRead(request));
  EXPECT_FALSE(nextClipText(request));
}

}  // namespace
}  // namespace pullvex
