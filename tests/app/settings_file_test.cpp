// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Checks how the program settings become an IFF form of type PREF and come back, and how that file
// is stored on disk and loaded again. The import tests build their input with makeFile, so that
// items can be absent, empty or too short. The export tests read the written bytes back, through
// importSettings or chunk by chunk. everythingChanged supplies a filled settings object, which
// tells a kept value from a reset one. The StoreSettingsTest cases work in a temporary directory
// that is new for each test.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The most significant byte comes first: 0x01020304 gives 1, 2, 3, 4. Each cast keeps only the low
// eight bits of its shifted value.
std::vector<std::uint8_t> u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// A hand-made Main.cfg: each item is an id and its raw value bytes.
struct Item {
  std::uint32_t id;
  // The value alone, without the id; makeFile puts the four id bytes in front of it.
  std::vector<std::uint8_t> value;
};
// The cast keeps the bit pattern of a negative number, so -5 is written as FF FF FF FB.
Item intItem(std::uint32_t id, std::int32_t v) { return {id, u32(static_cast<std::uint32_t>(v))}; }
Item textItem(std::uint32_t id, std::string_view text) {
  auto v = bytesOf(text);
  // The zero byte belongs to the value, so an empty text still has one byte. An item with no value
  // bytes at all has to be written by hand as {id, {}}.
  v.push_back(0);
  return {id, v};
}

// Writes the items in the order given and checks nothing, so a test can put the profile count
// before or after the names, or leave it out.
std::vector<std::uint8_t> makeFile(const std::vector<Item>& items) {
  iff::IffWriter w;
  w.beginForm("PREF");
  for (const Item& item : items) {
    // The chunk's data is the id followed by the value: {10, {1, 2}} becomes the six bytes 0, 0,
    // 0, 10, 1, 2.
    auto data = u32(item.id);
    data.insert(data.end(), item.value.begin(), item.value.end());
    w.chunk("ITEM", data);
  }
  w.endForm();
  return w.bytes();
}

// Returns the ids in file order and keeps duplicates, so a comparison with a list checks the order
// of the items as well as their presence.
std::vector<std::uint32_t> itemIds(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint32_t> ids;
  for (const auto& chunk : iff::readIff(file).chunks)
    if (chunk.id == "ITEM") ids.push_back(iff::chunkU32(chunk));
  return ids;
}

// The window's place and desktopNotifications are not touched here and keep their initial values.
ProgramSettings everythingChanged() {
  ProgramSettings s;
  s.clipboardSupport = 1;
  // A new ProgramSettings has no pattern, so even the default pattern counts as a change: it makes
  // the export write item 2.
  s.clipboardPattern = std::string(kDefaultClipboardPattern);
  s.removeSuccessful = 1;
  s.runAfterSuccess = 1;
  s.successCommand = "notify-send \"done\"";
  s.runAfterFailure = 1;
  s.failureCommand = "logger failed";
  s.checkForUpdates = 1;
  s.simultaneousDownloads = 3;
  s.updateFrequency = 15;
  s.cutLongStrings = 1;
  s.speedometerPen = "rffffffff,00000000,00000000";
  s.speedometerBackground = "r00000000,00000000,ffffffff";
  // Stored as the number 2, which the import test on absent integers expects to find again.
  s.toolbarAppearance = static_cast<std::int32_t>(ToolbarAppearance::text);
  s.toolbarBorderless = 1;
  s.toolbarRaised = 1;
  s.hideFileName = 1;
  s.hideGauge = 1;
  s.hideSpeedometer = 1;
  s.hideInfo = 1;
  s.queueRetries = 1;
  s.queueRetryCount = 5;
  s.startQueueAtStartup = 1;
  s.speedLimitOn = 1;
  s.speedLimit = 300;
  s.closeToTray = 1;
  s.scheduleOn = 1;
  // Bits 0 and 6 are set, 64 + 1 = 65, so both ends of a seven-bit mask are covered.
  s.scheduleDays = 0x41;
  // Minutes since midnight: 1350 here and 360 for the stop below. The start may be the larger
  // number of the two.
  s.scheduleStart = 22 * 60 + 30;
  s.scheduleStopOn = 1;
  s.scheduleStop = 6 * 60;
  s.whenQueueDone = 2;
  return s;
}

TEST(SettingsExport, RoundTripKeepsEveryField) {
  const ProgramSettings written = everythingChanged();
  const std::vector<std::string> profiles{"Default", "Fast mirror", "Slow"};
  const auto file = exportSettings(written, profiles);

  ProgramSettings read;
  ProfileNameTable table;
  ASSERT_TRUE(importSettings(file, read, table));
  // Compares the whole structure.
  EXPECT_EQ(read, written);
  EXPECT_EQ(table.names(), profiles);
  // Positions count from 0, so the third name has index 2.
  EXPECT_EQ(table.indexOf("Slow"), 2);
}

TEST(SettingsExport, WritesIdsInOrderAndTextsOnlyWhenPresent) {
  ProgramSettings s;  // no pattern, no commands; the pens have their defaults
  // Names get the ids from 101 up. The empty third name ends the list: 101 and 102 are written,
  // but no 104 for the fourth name. The count, id 100, comes after the names.
  const std::vector<std::string> profiles{"A", "B", "", "after the gap"};
  // Ids 2, 5 and 7 are the texts that are empty here and so have no item. The pens, 11 and 12, are
  // written because their defaults are not empty.
  EXPECT_EQ(itemIds(exportSettings(s, profiles)),
            (std::vector<std::uint32_t>{1,      3,      4,      6,      8,      9,      10,     11,     12,     13,
                                        14,     15,     16,     17,     18,     19,     20,     0x1001, 0x1010, 0x1011,
                                        0x1012, 0x1013, 0x1014, 0x1015, 0x1016, 0x1020, 0x1021, 0x1022, 0x1030, 0x1031,
                                        0x1032, 0x1040, 0x1041, 0x1042, 0x1043, 0x1044, 0x1045, 101,    102,    100}));
  // With the pattern and both commands set, 2, 5 and 7 take their places in the order. Without
  // profiles there are no ids from 101 up, but the count item is still written.
  EXPECT_EQ(
    itemIds(exportSettings(everythingChanged(), {})),
    (std::vector<std::uint32_t>{1,      2,      3,      4,      5,      6,      7,      8,      9,      10,     11,
                                12,     13,     14,     15,     16,     17,     18,     19,     20,     0x1001, 0x1010,
                                0x1011, 0x1012, 0x1013, 0x1014, 0x1015, 0x1016, 0x1020, 0x1021, 0x1022, 0x1030, 0x1031,
                                0x1032, 0x1040, 0x1041, 0x1042, 0x1043, 0x1044, 0x1045, 100}));
}

TEST(SettingsExport, EncodesIntegersBigEndianAndTextsWithTheirZeroByte) {
  ProgramSettings s;
  // Four different bytes, so a wrong byte order cannot go unnoticed.
  s.updateFrequency = 0x01020304;
  s.clipboardPattern = "ab";
  const auto file = exportSettings(s, std::vector<std::string>{"P"});
  const auto result = iff::readIff(file);
  ASSERT_TRUE(result.complete);
  EXPECT_EQ(result.formType, "PREF");
  // Finds the first chunk whose leading four bytes are the id and returns its data with the id
  // still in front. An absent id gives an empty vector, which equals none of the expected values.
  auto itemData = [&](std::uint32_t id) {
    for (const auto& c : result.chunks)
      if (iff::chunkU32(c) == id) return c.data;
    return std::vector<std::uint8_t>{};
  };
  // Seven bytes: four for the id, two letters and the closing zero byte.
  EXPECT_EQ(itemData(2), (std::vector<std::uint8_t>{0, 0, 0, 2, 'a', 'b', 0}));
  EXPECT_EQ(itemData(10), (std::vector<std::uint8_t>{0, 0, 0, 10, 1, 2, 3, 4}));
  // The count is the last chunk of the file: id 100, then 1 for the single profile.
  EXPECT_EQ(result.chunks.back().data, (std::vector<std::uint8_t>{0, 0, 0, 100, 0, 0, 0, 1}));
}

TEST(SettingsImport, AbsentIntegersKeepTheCurrentValueExceptTheToolbarLooks) {
  ProgramSettings s = everythingChanged();
  ProfileNameTable table;
  // The file holds item 10 alone, so every other setting counts as absent.
  ASSERT_TRUE(importSettings(makeFile({intItem(10, 7)}), s, table));
  EXPECT_EQ(s.updateFrequency, 7);
  EXPECT_EQ(s.clipboardSupport, 1);
  EXPECT_EQ(s.hideInfo, 1);
  // The appearance is kept like the other integers; only the two flags below are reset.
  EXPECT_EQ(s.toolbarAppearance, 2);
  EXPECT_EQ(s.toolbarBorderless, 0);  // 15 and 16 fall back to 0
  EXPECT_EQ(s.toolbarRaised, 0);
}

// The queue's settings: id 9 and the items 0x1020.. are read back when present and
// kept when absent, as a file of an older copy has them.
TEST(SettingsImport, ReadsTheQueueSettingsAndKeepsThemWhenAbsent) {
  ProgramSettings s;
  // Set before the import, so that the check after it shows a kept value.
  s.simultaneousDownloads = 4;
  ProfileNameTable table;
  ASSERT_TRUE(importSettings(makeFile({intItem(10, 1)}), s, table));
  EXPECT_EQ(s.simultaneousDownloads, 4);
  EXPECT_EQ(s.queueRetries, 0);
  // 3 is the initial value of a new ProgramSettings; the file has no item for it.
  EXPECT_EQ(s.queueRetryCount, 3);
  EXPECT_EQ(s.startQueueAtStartup, 0);
  // A second import into the same object: the items now present replace what the first import
  // kept.
  ASSERT_TRUE(
    importSettings(makeFile({intItem(9, 9), intItem(0x1020, 1), intItem(0x1021, 7), intItem(0x1022, 1)}), s, table));
  EXPECT_EQ(s.simultaneousDownloads, 9);
  EXPECT_EQ(s.queueRetries, 1);
  EXPECT_EQ(s.queueRetryCount, 7);
  EXPECT_EQ(s.startQueueAtStartup, 1);
}

TEST(SettingsImport, EmptyTextsAreIgnoredAndEmptyPensFallBackToDefaults) {
  ProgramSettings s = everythingChanged();
  ProfileNameTable table;
  ASSERT_TRUE(
    importSettings(makeFile({textItem(2, ""), textItem(5, ""), {7, {}}, textItem(11, ""), {12, {}}}), s, table));
  EXPECT_EQ(s.clipboardPattern, kDefaultClipboardPattern);
  EXPECT_EQ(s.successCommand, "notify-send \"done\"");
  EXPECT_EQ(s.failureCommand, "logger failed");
  // everythingChanged gave both pens other values, so finding the defaults here proves that the
  // import replaced them, whereas the commands above were kept.
  EXPECT_EQ(s.speedometerPen, kDefaultSpeedometerPen);
  EXPECT_EQ(s.speedometerBackground, kDefaultSpeedometerBackground);

  // Absent pens fall back too; a text without its zero byte is read to the chunk's end.
  s = everythingChanged();
  // Id and text make seven bytes. IFF pads an odd chunk with one byte that its size does not
  // count, and that byte must not end up in the text.
  ASSERT_TRUE(importSettings(makeFile({{5, bytesOf("run")}}), s, table));
  EXPECT_EQ(s.successCommand, "run");
  EXPECT_EQ(s.speedometerPen, kDefaultSpeedometerPen);
}

TEST(SettingsImport, ProfileNamesFollowTheCountWithEmptySlotsAndAtMost199) {
  ProgramSettings s;
  ProfileNameTable table;
  // An import replaces the table, so this name must be gone afterwards.
  table.append("old");

  // The slot is the id minus 101. Id 102 is missing, so slot 1 stays empty and "three" still lands
  // in slot 2.
  ASSERT_TRUE(importSettings(makeFile({intItem(100, 3), textItem(101, "one"), textItem(103, "three")}), s, table));
  EXPECT_EQ(table.names(), (std::vector<std::string>{"one", "", "three"}));

  std::vector<Item> many;
  // The ids run from 101 to 350, and the count follows after them, so the import cannot depend on
  // meeting the count first.
  for (int i = 0; i < 250; ++i) many.push_back(textItem(101 + i, "p" + std::to_string(i)));
  many.push_back(intItem(100, 250));
  ASSERT_TRUE(importSettings(makeFile(many), s, table));
  EXPECT_EQ(table.size(), 199u);
  // Slot 198 is the last one kept; it comes from id 299. Asking for a slot beyond the end gives an
  // empty text.
  EXPECT_EQ(table.at(198), "p198");
  EXPECT_EQ(table.at(199), "");

  // A count of zero or below empties the table, which still holds 199 names on the first pass, and
  // the name in the file is not taken.
  for (std::int32_t count : {0, -5}) {
    ASSERT_TRUE(importSettings(makeFile({intItem(100, count), textItem(101, "x")}), s, table));
    EXPECT_TRUE(table.empty()) << count;
  }
  // A name without a count item is not taken either.
  ASSERT_TRUE(importSettings(makeFile({textItem(101, "no count")}), s, table));
  EXPECT_TRUE(table.empty());
}

TEST(SettingsImport, ForeignOrBrokenBytesChangeNothingAndNeverCrash) {
  const ProgramSettings before = everythingChanged();
  ProgramSettings s = before;
  ProfileNameTable table;
  table.append("kept");
  EXPECT_FALSE(importSettings(bytesOf("not an iff file"), s, table));
  iff::IffWriter other;
  // A well-formed IFF file with another form type: the import must refuse it because of the type,
  // not because it cannot be read.
  other.beginForm("FTXT");
  other.endForm();
  EXPECT_FALSE(importSettings(other.bytes(), s, table));
  EXPECT_EQ(s, before);
  EXPECT_EQ(table.at(0), "kept");

  // Every truncation of a real file imports what it can.
  const auto file = exportSettings(before, std::vector<std::string>{"A", "B"});
  // Runs from no bytes at all up to the whole file. The result depends on where the cut falls, so
  // it is ignored; the test asks only that the call returns and never yields more names than were
  // written.
  for (std::size_t n = 0; n <= file.size(); ++n) {
    // New objects for each length, so that nothing carries over from the cut before.
    ProgramSettings partial;
    ProfileNameTable names;
    (void)importSettings(std::span(file.data(), n), partial, names);
    EXPECT_LE(names.size(), 2u);
  }
  // Items too short for their id or their integer count as absent.
  s = before;
  // Item 10 has two value bytes where an integer needs four, and item 13 has none. The import as a
  // whole still succeeds.
  ASSERT_TRUE(importSettings(makeFile({{10, {1, 2}}, {13, {}}}), s, table));
  EXPECT_EQ(s.updateFrequency, before.updateFrequency);
}

TEST(SettingsImport, KeepsTheLayoutChunksOfOtherObjects) {
  iff::IffChunk layout{"NL01", {1, 2, 3}};
  const auto file = exportSettings(ProgramSettings{}, {}, std::span(&layout, 1));
  ProgramSettings s;
  ProfileNameTable table;
  std::vector<iff::IffChunk> layouts;
  // Chunks that are not ITEMs reach the caller through the optional last argument; the settings'
  // own ITEMs do not appear there.
  ASSERT_TRUE(importSettings(file, s, table, &layouts));
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].id, "NL01");
  EXPECT_EQ(layouts[0].data, layout.data);
}

// Quit puts in the layout only: the window's place and the layout chunks change where
// they are (or are added at the end), and every other byte of the file stays, ITEMs of
// unknown ids, 250 profile names and a 250-character name included.
TEST(SettingsLayout, OnlyTheLayoutChangesAndEveryOtherByteStays) {
  namespace id = setting_id;
  std::vector<Item> items = {intItem(id::kClipboardSupport, 1), intItem(0x7777, 42), textItem(0x7778, "future")};
  for (int i = 0; i < 250; ++i)
    items.push_back(textItem(id::kFirstProfileName + static_cast<std::uint32_t>(i),
                             i == 3 ? std::string(250, 'n') : "profile " + std::to_string(i)));
  // More names than the 199 that importSettings takes. A rewrite by way of import and export would
  // lose the rest, so withLayout has to work on the stored chunks.
  items.push_back(intItem(id::kProfileCount, 250));
  // Only the width is in the stored file. It tests replacing an item where it stands, while the
  // other window items test adding at the end.
  items.push_back(intItem(id::kWindowWidth, 640));
  std::vector<std::uint8_t> stored = makeFile(items);
  iff::IffWriter tail;  // NL07: the layout of an object this program does not have
  const std::vector<iff::IffChunk> foreign = {{"NL07", {9, 9, 9}}, {"NL01", {1, 2, 3}}};
  {
    // makeFile writes only ITEM chunks, so its file is read and written again with the two layout
    // chunks behind the items.
    iff::IffReadResult file = iff::readIff(stored);
    file.chunks.insert(file.chunks.end(), foreign.begin(), foreign.end());
    tail.beginForm("PREF");
    for (const auto& chunk : file.chunks) tail.chunk(chunk.id, chunk.data);
    tail.endForm();
    stored = tail.bytes();
  }
  ProgramSettings place;
  place.windowX = 10;
  place.windowY = 20;
  place.windowWidth = 800;
  place.windowHeight = 600;
  // NL01 is already stored and has to be replaced, with four bytes instead of three. NL03 is new
  // and has to be added.
  const std::vector<iff::IffChunk> layout = {{"NL01", {4, 5, 6, 7}}, {"NL03", {0, 0, 0, 2}}};
  const auto updated = withLayout(stored, place, layout);
  ASSERT_TRUE(updated);

  // Everything but the layout is what it was, in the same order.
  const auto withoutLayout = [](const std::vector<std::uint8_t>& bytes) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> kept;
    for (const auto& chunk : iff::readIff(bytes).chunks) {
      // Other chunks get the number 0, so that their first bytes are not taken for an item id.
      const std::uint32_t item = chunk.id == "ITEM" ? iff::chunkU32(chunk) : 0;
      // The range test relies on the window ids lying together from kWindowX to kWindowMaximized.
      if (chunk.id == "NL01" || chunk.id == "NL03" || (item >= id::kWindowX && item <= id::kWindowMaximized)) continue;
      kept.emplace_back(chunk.id, chunk.data);
    }
    return kept;
  };
  EXPECT_EQ(withoutLayout(*updated), withoutLayout(stored));
  // The width changed where it was; the rest of the place and NL03 came at the end.
  const auto itemBytes = [](const Item& item) {
    const std::vector<std::uint8_t> form = makeFile({item});
    // Skips the form's header of 12 bytes: FORM, the four size bytes and PREF. What remains is the
    // item's chunk alone, 16 bytes for an integer.
    return std::vector<std::uint8_t>(form.begin() + 12, form.end());
  };
  const std::vector<std::uint8_t> widthBefore = itemBytes(intItem(id::kWindowWidth, 640));
  const std::vector<std::uint8_t> widthAfter = itemBytes(intItem(id::kWindowWidth, 800));
  const auto at = std::search(stored.begin(), stored.end(), widthBefore.begin(), widthBefore.end());
  ASSERT_NE(at, stored.end());
  const auto offset = at - stored.begin();
  // Both width chunks have 16 bytes, so the new one sits at the old offset and nothing behind it
  // moves.
  EXPECT_TRUE(std::equal(widthAfter.begin(), widthAfter.end(), updated->begin() + offset));
  // The comparison starts at byte 8 because bytes 4 to 7 hold the form's size, which grows with
  // the added chunks.
  EXPECT_TRUE(std::equal(stored.begin() + 8, stored.begin() + offset, updated->begin() + 8));

  ProgramSettings read;
  ProfileNameTable names;
  std::vector<iff::IffChunk> layouts;
  ASSERT_TRUE(importSettings(*updated, read, names, &layouts));
  EXPECT_EQ(read.windowX, 10);
  EXPECT_EQ(read.windowWidth, 800);
  EXPECT_EQ(read.windowHeight, 600);
  // The order is NL07, NL01, NL03: the foreign chunk stays first, NL01 keeps its place and NL03
  // follows at the end.
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_EQ(layouts[1].id, "NL01");
  EXPECT_EQ(layouts[1].data, layout[0].data);
  EXPECT_EQ(layouts[2].id, "NL03");

  // A file this writer would not write byte for byte is left alone.
  std::vector<std::uint8_t> trailing = stored;
  trailing.push_back(0);
  EXPECT_FALSE(withLayout(trailing, place, layout));
  EXPECT_FALSE(withLayout(bytesOf("not a file"), place, layout));
}

TEST(SettingChanged, StoresTheValueOfItsCodeOnly) {
  ProgramSettings s;
  settingChanged(s, SettingCode::updateFrequency, std::int32_t{5});
  settingChanged(s, SettingCode::successCommand, std::string("echo ok"));
  settingChanged(s, SettingCode::hideGauge, std::int32_t{1});
  // A text for an integer setting is dropped, so toolbarRaised must keep its initial value.
  settingChanged(s, SettingCode::toolbarRaised, std::string("wrong kind"));
  ProgramSettings expected;
  expected.updateFrequency = 5;
  expected.successCommand = "echo ok";
  expected.hideGauge = 1;
  // Comparing whole objects also catches a value stored in a wrong field.
  EXPECT_EQ(s, expected);
}

class StoreSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the six X characters, so it needs a string it can change,
    // and m_root is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "pullvex-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    // Only the parents env and envarc are created below. The Pullvex directories are left for
    // storeSettings to make.
    m_dirs = {(m_root / "env" / "Pullvex").string(), (m_root / "envarc" / "Pullvex").string()};
    fs::create_directories(m_root / "env");
    fs::create_directories(m_root / "envarc");
  }
  void TearDown() override { fs::remove_all(m_root); }
  // Includes the set-id and sticky bits. A path that cannot be read gives 0, which fails the
  // expectations on the mode.
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  fs::path m_root;
  SettingsDirs m_dirs;
};

TEST_F(StoreSettingsTest, UseWritesOnlyTheEnvCopyPrivately) {
  ::umask(022);
  ProgramSettings s = everythingChanged();
  const std::vector<std::string> profiles{"Default"};
  const StoreResult r = storeSettings(m_dirs, s, profiles, StoreMode::use);
  EXPECT_TRUE(r.envWritten);
  EXPECT_FALSE(r.envarcCopied);
  // Under the umask 022 set above, ordinary creation would give 0644 and 0755. The narrower modes
  // show that the store asks for them itself.
  EXPECT_EQ(modeOf(fs::path(m_dirs.env) / "Main.cfg"), 0600u);
  EXPECT_EQ(modeOf(m_dirs.env), 0700u);
  EXPECT_FALSE(fs::exists(fs::path(m_dirs.envarc) / "Main.cfg"));
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dirs.env), fs::directory_iterator()), 1)
    << "no temporary file left behind";

  ProgramSettings loaded;
  ProfileNameTable table;
  ASSERT_TRUE(loadSettings(m_dirs, loaded, table));
  EXPECT_EQ(loaded.successCommand, s.successCommand);
  EXPECT_EQ(table.at(0), "Default");
}

TEST_F(StoreSettingsTest, SaveAlsoCopiesToEnvarcAndReplacesTheOldFile) {
  ProgramSettings s;
  s.toolbarAppearance = 2;
  ASSERT_TRUE(storeSettings(m_dirs, s, {}, StoreMode::save).envarcCopied);
  s.toolbarAppearance = 1;
  // The second save meets existing files in both places and must replace them; the load below has
  // to find 1, not 2.
  ASSERT_TRUE(storeSettings(m_dirs, s, {}, StoreMode::save).envarcCopied);
  EXPECT_EQ(modeOf(fs::path(m_dirs.envarc) / "Main.cfg"), 0600u);

  // Both directories point to the archive, so the load cannot take the env copy instead.
  SettingsDirs fromArchive{m_dirs.envarc, m_dirs.envarc};
  ProgramSettings loaded;
  ProfileNameTable table;
  ASSERT_TRUE(loadSettings(fromArchive, loaded, table));
  EXPECT_EQ(loaded.toolbarAppearance, 1);
}

TEST_F(StoreSettingsTest, MissingFileLeavesTheInitialValues) {
  ProgramSettings s;
  ProfileNameTable table;
  // Not even the Pullvex directories exist at this point, and the load reports that by returning
  // false.
  EXPECT_FALSE(loadSettings(m_dirs, s, table));
  EXPECT_EQ(s, ProgramSettings{});
  EXPECT_EQ(s.speedometerPen, "r00010001,ffffffff,00000000");
  EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace pullvex

namespace pullvex {
namespace {

// The notification preference is one more ITEM: a file without it (an older Main.cfg)
// leaves notifications on, and one that turns them off is read back so.
TEST(SettingsImport, DesktopNotificationsStayOnWithoutTheirItemAndFollowIt) {
  ProgramSettings off;
  off.desktopNotifications = 0;
  const std::vector<std::string> profiles{"A"};
  std::vector<std::uint8_t> withItem = exportSettings(off, profiles);
  ProgramSettings read;
  ProfileNameTable names;
  ASSERT_TRUE(importSettings(withItem, read, names, nullptr));
  EXPECT_EQ(read.desktopNotifications, 0);

  iff::IffReadResult file = iff::readIff(withItem);
  ASSERT_TRUE(file.readable);
  iff::IffWriter older;
  older.beginForm("PREF");
  for (const iff::IffChunk& chunk : file.chunks) {
    // The size is tested before the four bytes are read. Together they spell the id 0x1001 with
    // the highest byte first.
    const bool notificationItem = chunk.id == "ITEM" && chunk.data.size() >= 4 && chunk.data[0] == 0 &&
                                  chunk.data[1] == 0 && chunk.data[2] == 0x10 && chunk.data[3] == 0x01;
    if (!notificationItem) older.chunk(chunk.id, chunk.data);
  }
  older.endForm();
  // A new object, so the 1 expected below is the initial value and not a leftover of the import
  // above.
  ProgramSettings fromOlder;
  ASSERT_TRUE(importSettings(older.bytes(), fromOlder, names, nullptr));
  EXPECT_EQ(fromOlder.desktopNotifications, 1);
  // The same table served both imports. One "A" shows that the names were replaced and not
  // appended.
  EXPECT_EQ(names.names(), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace pullvex
