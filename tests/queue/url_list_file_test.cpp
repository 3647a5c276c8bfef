// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/url_list_file.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "engine/own_file.h"
#include "platform/iff.h"
#include "support/recording_errors.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// The helpers from here to intChunk build a file by hand, so the bytes the tests expect do not
// come from the encoder they check.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Big-endian, as IFF stores its sizes and as the list stores its integers: 3 becomes 00 00 00 03.
Bytes u32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The size counts the body with its form type, but not the 8 bytes of "FORM" and the size itself.
Bytes form(const Bytes& body) { return bytesOf("FORM") + u32(static_cast<std::uint32_t>(body.size())) + body; }
// Data of odd length is followed by a zero byte that the size does not count: "abc" has size 3 and
// takes 8 + 3 + 1 = 12 bytes. Without it the next chunk would be looked for one byte too late.
Bytes chunk(std::string_view id, const Bytes& data) {
  Bytes out = bytesOf(id) + u32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2) out.push_back(0);
  return out;
}
Bytes intChunk(std::string_view id, std::uint32_t v) { return chunk(id, u32(v)); }

// A download with every stored field set, different for each n.
DownloadEntry sampleEntry(int n) {
  DownloadEntry e;
  const std::string tag = std::to_string(n);
  e.nodeName = "http://host/file" + tag + ".zip";
  e.infoText = "Download successfully finished";
  e.urlText = e.nodeName;
  e.doneText = tag + " KB";
  e.typeText = "application/zip";
  e.sizeText = "1,234 KB";
  e.commandLine = "\"/opt/pv/worker/wget\" --progress=bar:force -t \"20\" \"" + e.nodeName + "\"";
  e.savedFile = "/home/me/file" + tag + ".zip";
  // The text and its flag go together: entries 0, 3, 6 and so on have an input file, the others an
  // empty text. As empty texts get no chunk, the entries differ in which chunks they have, not
  // just in their values.
  e.inputFile = n % 3 ? "" : "/home/me/urls.txt";
  e.ftpUser = "ftp" + tag;
  e.ftpPassword = "pw \"" + tag;
  e.httpUser = "user" + tag;
  e.httpPassword = "secret" + tag;
  e.segCountText = n % 2 ? "10" : "";
  e.useInputFile = n % 3 ? 0 : 1;
  e.ftpAuth = 1;
  e.httpAuth = n % 2;
  // Runs from -128 at n = 0 to 128 at n = 256, so a long list covers negative, zero and positive
  // priorities.
  e.priority = (n % 257) - 128;
  e.profileIndex = n % 199;
  e.percent = n % 101;
  e.segMode = segModePlain;
  e.segmented = 0;
  e.saveDir = "/home/me/dl " + tag;
  // Not stored:
  e.speedText = "12 KB/s";
  e.timeText = "00:01";
  e.state = stateDone;
  // Not 0 for any n used here, so a loaded row whose id is 0 shows that the id was not stored.
  e.downloadId = n + 1;
  e.doneBytes = 5'000'000'000;
  return e;
}

// Compares just the fields that each stored entry shares. Session values such as the state, the
// speed and the download id are left out, and so are the rate limit, the checksum and the own-file
// record, which the tests that set them compare themselves.
void expectStoredFieldsEqual(const DownloadEntry& a, const DownloadEntry& b) {
  EXPECT_EQ(a.nodeName, b.nodeName);
  EXPECT_EQ(a.infoText, b.infoText);
  EXPECT_EQ(a.urlText, b.urlText);
  EXPECT_EQ(a.doneText, b.doneText);
  EXPECT_EQ(a.typeText, b.typeText);
  EXPECT_EQ(a.sizeText, b.sizeText);
  EXPECT_EQ(a.commandLine, b.commandLine);
  EXPECT_EQ(a.savedFile, b.savedFile);
  EXPECT_EQ(a.inputFile, b.inputFile);
  EXPECT_EQ(a.ftpUser, b.ftpUser);
  EXPECT_EQ(a.ftpPassword, b.ftpPassword);
  EXPECT_EQ(a.httpUser, b.httpUser);
  EXPECT_EQ(a.httpPassword, b.httpPassword);
  EXPECT_EQ(a.segCountText, b.segCountText);
  EXPECT_EQ(a.useInputFile, b.useInputFile);
  EXPECT_EQ(a.ftpAuth, b.ftpAuth);
  EXPECT_EQ(a.httpAuth, b.httpAuth);
  EXPECT_EQ(a.priority, b.priority);
  EXPECT_EQ(a.profileIndex, b.profileIndex);
  EXPECT_EQ(a.percent, b.percent);
  EXPECT_EQ(a.segMode, b.segMode);
  EXPECT_EQ(a.segmented, b.segmented);
  EXPECT_EQ(a.saveDir, b.saveDir);
}

// The recorded messages pile up over a whole test, so a test that loads several files clears them
// before each one to count what that load showed.
class UrlListTest : public ::testing::Test {
 protected:
  MessageTable m_messages;
  test::RecordingErrors m_errors;

  // Rows go in through insertFromTemplate, the way decoded entries are put into a list below. A
  // test that needs a certain state, id or log on the row sets it after this call, not on the
  // template.
  RowId add(DownloadList& list, const DownloadEntry& e, RowId parent = noRow) {
    return list.insertFromTemplate(e, m_messages, parent);
  }
  // The ids of the top-level chunks in file order.
  static std::vector<std::string> chunkIds(const Bytes& file) {
    // A nested FORM shows up here as one "FORM" id; the chunks inside it are not listed.
    std::vector<std::string> ids;
    for (const auto& c : iff::readIff(file).chunks) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(UrlListTest, EmptyListIsCountZeroAndCont) {
  DownloadList list;
  // The body is 4 bytes of form type, 12 of "ENTR" and 8 of an empty "CONT", 24 in all; the outer
  // header makes it 32. "CONT" is written even for no rows, because a file without it does not
  // count as whole.
  const Bytes expected = form(bytesOf("PREF") + intChunk("ENTR", 0) + chunk("CONT", {}));
  EXPECT_EQ(encodeUrlList(list), expected);
  EXPECT_EQ(expected.size(), 32u);
  EXPECT_TRUE(decodeUrlList(expected).empty());
}

TEST_F(UrlListTest, OneEntryIsTheDocumentedBytes) {
  DownloadList list;
  DownloadEntry e;
  e.nodeName = "http://h/f";  // even length: no pad
  e.urlText = "abc";          // odd length: one pad byte
  e.priority = -5;
  e.profileIndex = 2;
  add(list, e);
  // The whole file is compared, so the order of the chunks is fixed too: the texts that are not
  // empty, then the eight integers, even those that are 0. A negative priority is stored in two's
  // complement: -5 is 0xFFFFFFFB.
  const Bytes expected =
    form(bytesOf("PREF") + intChunk("ENTR", 1) + chunk("UR0q", bytesOf("http://h/f")) + chunk("UR0e", bytesOf("abc")) +
         intChunk("UR0g", 0) + intChunk("UR0h", 0) + intChunk("UR0j", 0) + intChunk("UR0k", 0xFFFFFFFB) +
         intChunk("UR0l", 2) + intChunk("UR0z", 0) + intChunk("UR0x", 0) + intChunk("UR0c", 0) + chunk("CONT", {}));
  EXPECT_EQ(encodeUrlList(list), expected);
}

// The download's own speed limit and checksum come back; an older reader skips them,
// and an entry without them is written as before.
TEST_F(UrlListTest, TheSpeedLimitAndTheChecksumComeBack) {
  DownloadList list;
  DownloadEntry e = sampleEntry(3);
  e.rateLimit = 512 * 1024;
  e.checksum = "sha256:" + std::string(64, 'a');
  e.checksumLookup = 1;
  add(list, e);
  const Bytes file = encodeUrlList(list);
  const std::vector<std::string> ids = chunkIds(file);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR0b"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR0S"), ids.end());
  // Case matters in the ids: "UR0L" is a chunk apart from "UR0l", which holds the profile index.
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR0L"), ids.end());
  const std::vector<DownloadEntry> read = decodeUrlList(file);
  ASSERT_EQ(read.size(), 1u);
  // The shared comparison does not look at the three new fields, so they are checked one by one
  // after it.
  expectStoredFieldsEqual(read[0], e);
  EXPECT_EQ(read[0].rateLimit, 512 * 1024);
  EXPECT_EQ(read[0].checksum, e.checksum);
  EXPECT_EQ(read[0].checksumLookup, 1);
}

// What is left out must leave no gap in the numbers: the entries written are 0, 1 and 2, and
// "ENTR" says 3, although the list has more rows than that.
TEST_F(UrlListTest, SegmentsAndTheUpdateCheckAreNotStored) {
  DownloadList list;
  add(list, sampleEntry(0));
  DownloadEntry parent = sampleEntry(1);
  parent.segmented = 1;
  parent.segMode = segModeSplit;
  const RowId parentRow = add(list, parent);
  for (int i = 0; i < 2; ++i) {
    DownloadEntry segment = sampleEntry(100 + i);
    segment.segMode = segModeSegment;
    ASSERT_NE(add(list, segment, parentRow), noRow);
  }
  add(list, sampleEntry(2));
  DownloadEntry update = sampleEntry(3);
  update.isUpdateCheck = 1;
  add(list, update);
  // The count includes the segments under their parent: three plain rows, the split download, and
  // its two segments.
  ASSERT_EQ(list.rowCount(), 6);

  const Bytes file = encodeUrlList(list);
  std::vector<std::string> prefixes;
  for (const std::string& id : chunkIds(file)) {
    // A prefix is noted when it differs from the one before. If the chunks of two entries were
    // mixed, a prefix would come up twice and the comparison below would fail.
    if (id.rfind("UR", 0) == 0 && (prefixes.empty() || prefixes.back() != id.substr(0, 3)))
      prefixes.push_back(id.substr(0, 3));
  }
  EXPECT_THAT(prefixes, ElementsAre("UR0", "UR1", "UR2"));
  EXPECT_EQ(iff::chunkU32(iff::readIff(file).chunks.at(0)), 3u);

  const std::vector<DownloadEntry> loaded = decodeUrlList(file);
  ASSERT_EQ(loaded.size(), 3u);
  expectStoredFieldsEqual(loaded[0], sampleEntry(0));
  // The split download itself is stored with its mode and its segmented flag; it is just its
  // segments that are dropped.
  expectStoredFieldsEqual(loaded[1], parent);
  expectStoredFieldsEqual(loaded[2], sampleEntry(2));
}

// The entry number is one character, counted on from '0': 9 is '9', and 10 is the next character,
// ':'. With 11 rows the numbers stop there, so nothing may carry ';', which would be entry 11.
TEST_F(UrlListTest, EntryTenIsNumberedWithAColon) {
  DownloadList list;
  for (int n = 0; n < 11; ++n) add(list, sampleEntry(n));
  const auto ids = chunkIds(encodeUrlList(list));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR:q"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR9v"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "UR;q"), ids.end());
}

// A reader takes a missing text chunk as an empty text, so leaving it out loses nothing. An
// integer has its chunk even when it is 0, as "UR0g" has here.
TEST_F(UrlListTest, EmptyTextsHaveNoChunkButIntegersAlways) {
  DownloadList list;
  DownloadEntry e = sampleEntry(1);
  e.urlText.clear();
  e.useInputFile = 0;
  add(list, e);
  const auto ids = chunkIds(encodeUrlList(list));
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "UR0e"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "UR0g"), ids.end());
  EXPECT_EQ(ids.back(), "CONT");
}

// An "ENTR" beyond the entries present (2 for one, or 0x7fffffff) is damage: the one
// entry loads, no empty rows are made up, and the file is kept aside.
TEST_F(UrlListTest, ACountBeyondTheEntriesPresentLoadsWhatIsThereAndKeepsACopy) {
  for (const std::uint32_t count : {2u, 0x7fffffffu}) {
    // The entry has a name and a priority and no other chunk, so this also shows that an entry
    // with few chunks loads.
    const Bytes file = form(bytesOf("PREF") + intChunk("ENTR", count) + chunk("UR0q", bytesOf("http://a/")) +
                            intChunk("UR0k", 7) + chunk("CONT", {}));
    DownloadList list;
    // A new directory for each count, so that the copy gets the plain name ".bad" and not a
    // numbered one.
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("Url.list"), std::string(file.begin(), file.end())));
    m_errors.shown.clear();
    EXPECT_EQ(loadUrlListFrom(dir.file("Url.list"), list, m_messages, m_errors), UrlListStatus::damaged) << count;
    ASSERT_EQ(list.rowCount(), 1) << count;
    const DownloadEntry& first = *list.entry(list.childAt(noRow, 0));
    EXPECT_EQ(first.nodeName, "http://a/");
    EXPECT_EQ(first.priority, 7);
    // The log text is not in the file; the row gets it when it is put into the list.
    EXPECT_EQ(first.logText, "Waiting for start signal");
    EXPECT_EQ(test::readFile(dir.file("Url.list.bad")), std::string(file.begin(), file.end())) << count;
    ASSERT_EQ(m_errors.shown.size(), 1u) << count;
    EXPECT_NE(m_errors.shown[0].find("1 download was loaded"), std::string::npos) << m_errors.shown[0];
  }
}

// Three saved rows under a damaged "ENTR" (too low, negative, too high) or with one chunk
// id damaged: every row that is there loads, nothing is made up, and the file is kept.
TEST_F(UrlListTest, ACountOrChunkIdThatDisagreesWithTheEntriesKeepsEveryRowAndACopy) {
  DownloadList saved;
  for (int n = 0; n < 3; ++n) add(saved, sampleEntry(n));
  const Bytes whole = encodeUrlList(saved);
  const auto countAt = static_cast<std::size_t>(20);  // FORM, size, PREF, ENTR, size
  // Checks the offset before anything is written there: if the layout in front of the count
  // changed, the test would stop here and not damage some other bytes.
  ASSERT_EQ(Bytes(whole.begin() + countAt, whole.begin() + countAt + 4), u32(3));
  const auto withCount = [&](std::uint32_t count) {
    Bytes file = whole;
    const Bytes value = u32(count);
    std::copy(value.begin(), value.end(), file.begin() + countAt);
    return file;
  };
  // Overwrites the first place where the id's text occurs. Both ids have four characters, so the
  // sizes and the offsets of everything behind stay right and the id is the one thing damaged.
  const auto withIdOf = [&](std::string_view id, std::string_view damagedId) {
    const std::string text(whole.begin(), whole.end());
    const std::size_t at = text.find(id);
    Bytes file = whole;
    std::copy(damagedId.begin(), damagedId.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  struct Case {
    std::string name;
    Bytes file;
    std::size_t rows;
  };
  // 0x80000003 is negative when read as a signed number, though its low byte still says 3. The
  // damaged ids take just the URL text away from entry 1: its name is in the "q" chunk, so the row
  // still loads under the right name. "UR2e" is a valid id, but of another entry.
  const std::vector<Case> cases = {
    {"count 0x80000003", withCount(0x80000003u), 3},
    {"count 1", withCount(1), 3},
    {"count 0", withCount(0), 3},
    {"count 5", withCount(5), 3},
    {"count 0x7fffffff", withCount(0x7fffffffu), 3},
    {"UR1e as UR1E", withIdOf("UR1e", "UR1E"), 3},
    {"UR1e as VR1e", withIdOf("UR1e", "VR1e"), 3},
    {"UR1e as UR2e", withIdOf("UR1e", "UR2e"), 3},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.file("Url.list"), std::string(c.file.begin(), c.file.end())));
    DownloadList list;
    m_errors.shown.clear();
    EXPECT_EQ(loadUrlListFrom(dir.file("Url.list"), list, m_messages, m_errors), UrlListStatus::damaged) << c.name;
    ASSERT_EQ(list.rowCount(), static_cast<int>(c.rows)) << c.name;
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(list.entry(list.childAt(noRow, n))->nodeName, sampleEntry(n).nodeName) << c.name << " row " << n;
    EXPECT_EQ(test::readFile(dir.file("Url.list.bad")), std::string(c.file.begin(), c.file.end())) << c.name;
    EXPECT_EQ(m_errors.shown.size(), 1u) << c.name;
  }
  // The undamaged bytes do read as whole, so the status in the cases came from the change made to
  // them.
  EXPECT_TRUE(readUrlListContents(whole).whole);
}

// How rows ended is kept in words of no language: rows that ended under German come back
// under English as done, failed and stopped, with the line that told why; a row that
// never ended gets no such chunk, and the classic fields are written as before.
TEST_F(UrlListTest, RowEndsAreKeptWhateverTheLanguage) {
  // Just the three end texts are set; all other texts stay those of a new table, which also serves
  // as the English one below.
  MessageTable german;
  german.setText(msg::downloadSuccessfullyFinished, "Download erfolgreich beendet");
  german.setText(msg::downloadFailed, "Download fehlgeschlagen");
  german.setText(msg::downloadProcessStopped, "Download-Vorgang angehalten");
  struct Case {
    std::int32_t state;
    int info;
    std::string lastLine;
    RowEnd end;
    std::int32_t shown;
  };
  // The reasons include one with spaces at both ends, which must come back unchanged. A stopped
  // row and one that never ran are both stateWaiting, so the state alone cannot tell them apart.
  const std::vector<Case> cases = {
    {stateDone, msg::downloadSuccessfullyFinished, "1 Datei heruntergeladen", RowEnd::done, stateDone},
    {stateFailed, msg::downloadFailed, " 13:00:16 ERROR 404: Not Found ", RowEnd::failed, stateFailed},
    {stateWaiting, msg::downloadProcessStopped, "[2000/9000] angehalten", RowEnd::stopped, stateWaiting},
    {stateWaiting, msg::waiting, "", RowEnd::none, stateWaiting},
  };
  DownloadList saved;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    DownloadEntry e = sampleEntry(static_cast<int>(n));
    e.infoText = german.text(cases[n].info);
    const RowId row = add(saved, e);
    DownloadEntry& entry = *saved.entry(row);
    // Set on the row in the list and not on the template, so that the row looks as it does at the
    // end of a session.
    entry.state = cases[n].state;
    entry.downloadId = static_cast<std::int32_t>(n) + 1;
    // The reason is the line before the end text. For row 0 the log is "Starte Download", "1 Datei
    // heruntergeladen", "Download erfolgreich beendet", and the middle line is what gets stored.
    entry.logText = "Starte Download\n" + cases[n].lastLine + "\n" + entry.infoText;
  }
  // The encoder is given the table the rows' texts were made with. With another language's table,
  // the German Info of the stopped row would match no end text.
  const Bytes file = encodeUrlList(saved, german);
  const UrlListContents loaded = readUrlListContents(file);
  ASSERT_TRUE(loaded.whole);
  ASSERT_EQ(loaded.entries.size(), cases.size());

  const MessageTable english;
  DownloadList list;
  for (const DownloadEntry& entry : loaded.entries) add(list, entry);
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    // Rows are put in and read back in the same order, so row n belongs to case n.
    const DownloadEntry& entry = *list.entry(list.childAt(noRow, static_cast<int>(n)));
    EXPECT_EQ(rowEndOf(entry, english), cases[n].end);
    EXPECT_EQ(shownState(entry, english), cases[n].shown);
    EXPECT_EQ(entry.savedFile, sampleEntry(static_cast<int>(n)).savedFile);
    // A row that never ended has no reason to show and starts with the usual waiting text.
    if (cases[n].end == RowEnd::none) {
      EXPECT_EQ(entry.logText, "Waiting for start signal");
      continue;
    }
    EXPECT_EQ(entry.storedReason, cases[n].lastLine);
    // Why, then the end in this session's words.
    const int endId = cases[n].end == RowEnd::done     ? msg::downloadSuccessfullyFinished
                      : cases[n].end == RowEnd::failed ? msg::downloadFailed
                                                       : msg::downloadProcessStopped;
    EXPECT_EQ(entry.logText, cases[n].lastLine + "\n" + english.text(endId));
  }
  // Saved again in English, the ends and reasons are what they were.
  EXPECT_EQ(encodeUrlList(list, english), file);

  // Only the end chunk is new: without it the bytes are the classic layout's.
  std::vector<std::string> ids = chunkIds(file);
  // The fourth character of an id names the field, and 'n' is the end chunk. Three of the four
  // rows ended, so there are three.
  const auto ends = std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id[3] == 'n'; });
  EXPECT_EQ(ends, 3);
  // The same downloads as waiting rows. Their Info is a word that is no end text, so they get no
  // end chunk, but it may not be empty, or the Info chunk would be missing too and the two id
  // lists would differ by more than the ends.
  DownloadList plain;
  for (std::size_t n = 0; n < cases.size(); ++n) add(plain, sampleEntry(static_cast<int>(n)));
  for (const RowId row : plain.children(noRow)) {
    plain.entry(row)->state = stateWaiting;
    plain.entry(row)->infoText = "Warte";
  }
  std::vector<std::string> plainIds = chunkIds(encodeUrlList(plain, german));
  ids.erase(std::remove_if(ids.begin(), ids.end(), [](const std::string& id) { return id[3] == 'n'; }), ids.end());
  EXPECT_EQ(ids, plainIds);
}

TEST_F(UrlListTest, ThreeHundredRowsSurviveWholeAndOldReadersSeeTheFirst255) {
  DownloadList list;
  // One character for the entry number and a count that old readers understand give room for 255
  // classic entries; the other 45 rows go into nested FORMs, one for each.
  for (int n = 0; n < 300; ++n) add(list, sampleEntry(n));
  test::TempDir dir;
  const std::string path = dir.file("Url.list");
  ASSERT_EQ(saveUrlListTo(path, list, m_messages, m_errors), UrlListStatus::ok);

  const Bytes file = bytesOf(test::readFile(path));
  const iff::IffReadResult parsed = iff::readIff(file);
  ASSERT_TRUE(parsed.complete);
  EXPECT_EQ(parsed.chunks.front().id, "ENTR");
  // The count is that of the classic entries, not 300, so it agrees with what a reader finds that
  // skips the nested FORMs.
  EXPECT_EQ(iff::chunkU32(parsed.chunks.front()), 255u);
  int classicNames = 0, nestedForms = 0;
  for (const auto& c : parsed.chunks) {
    if (c.id.size() == 4 && c.id.compare(0, 2, "UR") == 0 && c.id[3] == 'q') ++classicNames;
    if (c.id == "FORM") ++nestedForms;
  }
  EXPECT_EQ(classicNames, 255);
  EXPECT_EQ(nestedForms, 45);
  EXPECT_EQ(parsed.chunks.back().id, "CONT");

  // A reader of the classic layout alone (no nested FORMs) gets the first 255 whole.
  iff::IffWriter classic;
  // Writes the file again without the nested FORMs, all other chunks unchanged and in their order.
  // The count of 255 then fits exactly, and the last classic entry, 254, must still have all its
  // fields.
  classic.beginForm("PREF");
  for (const auto& c : parsed.chunks) {
    if (c.id != "FORM") classic.chunk(c.id, c.data);
  }
  classic.endForm();
  const auto first255 = decodeUrlList(classic.bytes());
  ASSERT_EQ(first255.size(), 255u);
  expectStoredFieldsEqual(first255[254], sampleEntry(254));

  DownloadList loaded;
  ASSERT_EQ(loadUrlListFrom(path, loaded, m_messages, m_errors), UrlListStatus::ok);
  ASSERT_EQ(loaded.rowCount(), 300);
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const DownloadEntry& e = *loaded.entry(loaded.childAt(noRow, n));
    // The samples differ with n, so this checks the order as well: rows 255 to 299 must follow the
    // classic ones. The state and the id below were set otherwise in the samples, so their resting
    // values show that they were not stored.
    expectStoredFieldsEqual(e, sampleEntry(n));
    EXPECT_EQ(e.state, stateWaiting);
    EXPECT_EQ(e.downloadId, 0);
    EXPECT_EQ(e.speedText, "");
  }
  // Saving the loaded queue again gives the same file.
  EXPECT_EQ(encodeUrlList(loaded), file);
  EXPECT_TRUE(m_errors.shown.empty());
}

// The record of a row's own partial file rides in a chunk of its own ("UR" n "m", also
// inside the nested FORMs): it comes back whole, and without it the entry reads the same.
TEST_F(UrlListTest, TheRecordOfARowsOwnFileComesBackAndIsAChunkOthersSkip) {
  // The byte count does not fit in 32 bits and the validator contains quotes, so a narrower number
  // or a text cut at a quote would show up when the record is compared.
  OwnFile own;
  own.path = "/home/me/dl/big.bin";
  own.mark = "0123456789abcdef";
  own.validator = "\"6b3b9c7a-400000\"";
  own.bytes = 5'000'000'000;
  own.device = 2049;
  own.inode = 1234567;
  DownloadList list;
  for (int n = 0; n < 260; ++n) {
    DownloadEntry e = sampleEntry(n);
    // Of the 260 rows, 0 to 254 are classic entries and 255 to 259 nested ones, so row 3 tests the
    // record in one layout and row 259 in the other.
    if (n == 3 || n == 259) e.ownFile = own;
    add(list, e);
  }
  const Bytes file = encodeUrlList(list);
  const std::vector<DownloadEntry> loaded = decodeUrlList(file);
  ASSERT_EQ(loaded.size(), 260u);
  for (const int n : {3, 259}) {
    SCOPED_TRACE(n);
    const OwnFile& back = loaded[static_cast<std::size_t>(n)].ownFile;
    EXPECT_EQ(back.path, own.path);
    EXPECT_EQ(back.mark, own.mark);
    EXPECT_EQ(back.validator, own.validator);
    EXPECT_EQ(back.bytes, own.bytes);
    EXPECT_EQ(back.device, own.device);
    EXPECT_EQ(back.inode, own.inode);
  }
  // The row next to one with a record must not pick that record up.
  EXPECT_TRUE(loaded[4].ownFile.path.empty());

  // Without the record chunks (a reader of the classic layout alone), every entry reads
  // the same.
  iff::IffWriter without;
  without.beginForm("PREF");
  for (const auto& c : iff::readIff(file).chunks) {
    // Drops the record chunks and the nested FORMs together, which leaves the 255 classic entries
    // that "ENTR" announces; row 3 must then lack its record and nothing else.
    const bool record = c.id.size() == 4 && c.id.compare(0, 2, "UR") == 0 && c.id[3] == 'm';
    if (!record && c.id != "FORM") without.chunk(c.id, c.data);
  }
  without.endForm();
  const std::vector<DownloadEntry> plain = decodeUrlList(without.bytes());
  ASSERT_EQ(plain.size(), 255u);
  expectStoredFieldsEqual(plain[3], sampleEntry(3));
  EXPECT_TRUE(plain[3].ownFile.path.empty());

  // A record cut short is no record.
  const std::string whole = encodeOwnFile(own);
  // Tries every seventh length from the empty string up. A record cut anywhere must give an empty
  // path, and not a path with some of its other values missing.
  for (std::size_t size = 0; size < whole.size(); size += 7)
    EXPECT_TRUE(decodeOwnFile(whole.substr(0, size)).path.empty());
}

TEST_F(UrlListTest, LoadedRowsWaitAndSegmentedOnesAreNodes) {
  DownloadList list;
  DownloadEntry parent = sampleEntry(4);
  parent.segmented = 1;
  parent.segMode = segModeSplit;
  add(list, parent);
  DownloadList loaded;
  // The segments are not stored, so the row comes back as a node without children: its flag makes
  // it a node, not the presence of segments.
  for (DownloadEntry& e : decodeUrlList(encodeUrlList(list))) loaded.insertFromTemplate(e, m_messages);
  const RowId row = loaded.childAt(noRow, 0);
  EXPECT_TRUE(loaded.isNode(row));
  EXPECT_EQ(loaded.childCount(row), 0);
  EXPECT_EQ(loaded.entry(row)->running, 0);
  EXPECT_EQ(loaded.entry(row)->segMode, segModeSplit);
}

TEST_F(UrlListTest, OddCountsAndStrayChunksLoadWhatIsThere) {
  // The length 5 is given because the literal would otherwise end at its NUL, and the chunk would
  // not hold the bytes behind it.
  const Bytes entry0 = chunk("UR0q", bytesOf("http://zero/")) + chunk("UR0w", bytesOf(std::string("in\0fo", 5)));
  // Only entries 0 and 9 are there: whatever the count says, both load, and no count
  // fits them (1 to 8 are missing), so the file is damaged.
  for (const std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 1000u, 256u, 1u, 10u}) {
    // Entry 0 goes on after the chunk of entry 9, so a chunk must be assigned by the number in its
    // id and not by its place in the file. "UR0x" has one byte where an integer needs four, so its
    // field keeps 0.
    const Bytes file =
      form(bytesOf("PREF") + intChunk("ENTR", count) + entry0 + chunk("UR9q", bytesOf("no such entry")) +
           intChunk("UR0k", 3) + chunk("UR0x", {1}) + chunk("CONT", {}));
    const UrlListContents contents = readUrlListContents(file);
    // 10 is the count that entry 9 would suggest, yet the entries between are missing, so even
    // that one is no fit.
    EXPECT_FALSE(contents.whole) << count;
    const auto& entries = contents.entries;
    ASSERT_EQ(entries.size(), 2u) << count;
    EXPECT_EQ(entries[0].nodeName, "http://zero/");
    EXPECT_EQ(entries[0].infoText, "in");  // cut at the NUL
    EXPECT_EQ(entries[0].priority, 3);
    EXPECT_EQ(entries[0].segMode, 0);  // shorter than 4 bytes
    // The gap is closed: entry 9 becomes the second row, and no empty rows stand in for 1 to 8.
    EXPECT_EQ(entries[1].nodeName, "no such entry");
  }
  // The last "ENTR" counts; a file without "CONT" gives nothing.
  EXPECT_EQ(decodeUrlList(form(bytesOf("PREF") + intChunk("ENTR", 1) + intChunk("ENTR", 2) + entry0 +
                               chunk("UR1q", bytesOf("one")) + chunk("CONT", {})))
              .size(),
            2u);
  // Neither text in entry 0 saves it: without "CONT" the file reads as cut short, and an entry is
  // then taken just if its chunks show that it was complete.
  EXPECT_TRUE(decodeUrlList(form(bytesOf("PREF") + intChunk("ENTR", 2) + entry0)).empty());
  // The form type is compared too: with "PRFX" in place of "PREF" nothing is read, "CONT" or not.
  EXPECT_TRUE(decodeUrlList(form(bytesOf("PRFX") + intChunk("ENTR", 2) + chunk("CONT", {}))).empty());
}

// Two classic entries and two of the extended series, as a long queue has them.
Bytes smallFileWithBothSeries() {
  // Most of the texts have odd lengths, such as "/dl" with 3 bytes, so pad bytes occur both in the
  // outer FORM and in the nested ones.
  iff::IffWriter writer;
  writer.beginForm("PREF");
  writer.chunkU32("ENTR", 2);
  // These entries have no "c" chunk, the last of the integers. With a whole file that does not
  // matter, but a cut file gives up such entries.
  for (const char n : {'0', '1'}) {
    writer.chunk(std::string{'U', 'R', n, 'q'}, std::string("http://host/") + n);
    writer.chunkU32(std::string{'U', 'R', n, 'k'}, 4);
  }
  for (const char* url : {"http://extra/a", "http://extra/bc"}) {
    // In a nested FORM the number's place holds '/', the same for each entry, because there the
    // FORM keeps the entries apart.
    writer.beginForm("URLX");
    writer.chunk("UR/q", std::string_view(url));
    writer.chunk("UR/v", std::string_view("/dl"));
    writer.endForm();
  }
  writer.chunk("CONT", std::string_view());
  writer.endForm();
  return writer.bytes();
}

// "ENTR" says 2 and means the classic entries alone; the nested ones are added behind them in file
// order without being counted there.
TEST_F(UrlListTest, ExtendedSeriesIsReadAfterTheClassicEntries) {
  const auto entries = decodeUrlList(smallFileWithBothSeries());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].nodeName, "http://host/1");
  EXPECT_EQ(entries[2].nodeName, "http://extra/a");
  EXPECT_EQ(entries[3].nodeName, "http://extra/bc");
  EXPECT_EQ(entries[3].saveDir, "/dl");
}

TEST_F(UrlListTest, AnyBytesLoadWithoutACrash) {
  const Bytes small = smallFileWithBothSeries();
  // Tries every length short of the full one. No cut may pass for a whole file, not even one
  // inside the closing "CONT".
  for (std::size_t cut = 0; cut < small.size(); ++cut) {
    // Cut short: the classic entries here lack "c", so only whole nested entries load.
    for (const DownloadEntry& e : decodeUrlList(std::span(small.data(), cut)))
      ASSERT_EQ(e.nodeName.rfind("http://extra/", 0), 0u) << cut;
    ASSERT_FALSE(readUrlListContents(std::span(small.data(), cut)).whole) << cut;
  }
  // The seed is fixed, so a round that fails fails again on the next run with the same library.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = small;
    std::uniform_int_distribution<std::size_t> at(0, damaged.size() - 1);
    // Between 1 and 5 bytes are overwritten, and every fourth round then also cuts the file. The
    // cut comes last because the positions are drawn for the full length and could otherwise lie
    // behind the new end.
    for (int i = 0; i < 1 + round % 5; ++i) damaged[at(random)] = static_cast<std::uint8_t>(random());
    if (round % 4 == 0) damaged.resize(at(random));
    // Damage to an id can turn one entry into two, so the exact number is open. But the classic
    // entries cannot exceed 255, and the file has just two nested FORMs.
    EXPECT_LE(decodeUrlList(damaged).size(), 255u + 2u);
  }
  DownloadList list;
  for (int n = 0; n < 260; ++n) add(list, sampleEntry(n));
  const Bytes large = encodeUrlList(list);
  // A new range of positions, since the old one ended with the small file. With 260 rows there are
  // 5 nested FORMs, hence the bound of 255 + 5 below.
  std::uniform_int_distribution<std::size_t> at(0, large.size() - 1);
  for (int round = 0; round < 40; ++round) {
    Bytes damaged = large;
    for (int i = 0; i < 1 + round % 5; ++i) damaged[at(random)] = static_cast<std::uint8_t>(random());
    EXPECT_LE(decodeUrlList(damaged).size(), 255u + 5u);
  }
}

// For the calls that take no path and find the file by the environment. The directory is declared
// before the override that uses it: members are made in this order and destroyed in reverse, so
// the environment is restored before the directory goes.
class UrlListFileTest : public UrlListTest {
 protected:
  test::TempDir m_root;
  test::PullvexEnvOverride m_env{m_root.path()};
  std::filesystem::path listFile() const { return m_env.envarcDir() / "Pullvex" / "Url.list"; }
};

TEST_F(UrlListFileTest, SavesPrivatelyToEnvarcAndLoadsBack) {
  DownloadList list;
  add(list, sampleEntry(1));
  add(list, sampleEntry(2));
  ASSERT_EQ(saveUrlList(list, m_messages, m_errors), UrlListStatus::ok);
  struct stat st {};
  ASSERT_EQ(::stat(listFile().c_str(), &st), 0);
  // The list holds the FTP and HTTP passwords, so just the owner may read or write it. The mask
  // also covers the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ::chmod(listFile().c_str(), 0644);
  // The file was opened to other readers in between; a save must bring the mode back to 0600 and
  // not take over the one it finds.
  ASSERT_EQ(saveUrlList(list, m_messages, m_errors), UrlListStatus::ok);
  ASSERT_EQ(::stat(listFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  DownloadList loaded;
  ASSERT_EQ(loadUrlList(loaded, m_messages, m_errors), UrlListStatus::ok);
  ASSERT_EQ(loaded.rowCount(), 2);
  expectStoredFieldsEqual(*loaded.entry(loaded.childAt(noRow, 1)), sampleEntry(2));
  EXPECT_TRUE(m_errors.shown.empty());
  EXPECT_FALSE(std::filesystem::exists(listFile().string() + ".bad"));
}

// A missing file has a status of its own, apart from a damaged one, and shows nothing: there is no
// queue to lose and none to warn about.
TEST_F(UrlListFileTest, MissingFileIsAnEmptyQueueWithoutMessage) {
  DownloadList list;
  EXPECT_EQ(loadUrlList(list, m_messages, m_errors), UrlListStatus::missing);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(UrlListFileTest, UnwritableFileShowsCouldntOpenConfigAndKeepsTheOldQueue) {
  DownloadList list;
  add(list, sampleEntry(1));
  test::TempDir other;
  std::filesystem::create_directory(other.file("Url.list"));  // a directory is in the way
  // A directory cannot be replaced by a file, whatever rights the user has, so this fails for root
  // as well. One message is shown, and what stood at the path is still there.
  EXPECT_EQ(saveUrlListTo(other.file("Url.list"), list, m_messages, m_errors), UrlListStatus::failed);
  EXPECT_THAT(m_errors.shown, ElementsAre("Couldn't open config!"));
  EXPECT_TRUE(std::filesystem::is_directory(other.file("Url.list")));
}

// Where entry k's chunks begin in a saved queue of sampleEntry(0), sampleEntry(1), ...
std::size_t entryStart(int k) {
  // The offset is measured by encoding the k entries before it. This works because "ENTR" takes 12
  // bytes whatever its value, so a longer list begins with the same number of bytes. For k = 0 it
  // is 32 - 8 = 24. It holds for classic entries, so up to k = 255.
  DownloadList first;
  MessageTable messages;
  for (int n = 0; n < k; ++n) first.insertFromTemplate(sampleEntry(n), messages);
  return encodeUrlList(first).size() - 8;  // before the empty "CONT"
}

TEST_F(UrlListFileTest, ADamagedFileLoadsWhatCanBeReadKeepsACopyAndTheNextSaveKeepsTheRest) {
  constexpr int kRows = 22;
  DownloadList list;
  for (int n = 0; n < kRows; ++n) add(list, sampleEntry(n));
  ASSERT_EQ(saveUrlList(list, m_messages, m_errors), UrlListStatus::ok);
  const std::string saved = test::readFile(listFile());
  Bytes lengthOverrun(saved.begin(), saved.end());
  // The chunk's size follows its four-character id, so this is the size's highest byte: the chunk
  // now claims over two billion bytes.
  lengthOverrun[entryStart(7) + 4] = 0x7F;  // entry 7's first chunk claims more than the file

  // The bytes of the damaged file, the rows it must give (-1 to have them worked out from the
  // length), and whether the last of those rows has lost its save directory.
  struct Case {
    std::string bytes;
    int rows;
    bool lastWithoutSaveDir;
  };
  // With "CONT" gone, "c" tells whether an entry was complete. A cut inside entry 7 before its "c"
  // leaves rows 0 to 6, so 7; a cut just before "UR7v" keeps entry 7 as the eighth row, without
  // the save directory that "v" holds.
  const Case cases[] = {
    {saved.substr(0, 5000), -1, false},
    {saved.substr(0, 12), 0, false},  // nothing after the form type
    {saved.substr(0, 22), 0, false},  // inside "ENTR"
    {saved.substr(0, entryStart(0)), 0, false},
    {saved.substr(0, entryStart(7) + 30), 7, false},    // inside entry 7
    {saved.substr(0, saved.find("UR7v")), 8, true},     // after entry 7's "c"
    {saved.substr(0, saved.size() - 1), kRows, false},  // inside "CONT"
    {std::string(lengthOverrun.begin(), lengthOverrun.end()), 7, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Entry n ends where entry n + 1 would start, so entries are counted for as long as that start
    // is within the cut file.
    const int rows = c.rows >= 0 ? c.rows : [&] {  // the entries that end before the cut
      int whole = 0;
      while (whole < kRows && entryStart(whole + 1) <= c.bytes.size()) ++whole;
      return whole;
    }();
    SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(c.bytes.size()) + " bytes");
    ASSERT_TRUE(test::writeFile(listFile(), c.bytes));
    m_errors.shown.clear();
    DownloadList loaded;
    ASSERT_EQ(loadUrlList(loaded, m_messages, m_errors), UrlListStatus::damaged);
    ASSERT_EQ(loaded.rowCount(), rows);
    for (int n = 0; n < rows; ++n) {
      DownloadEntry expected = sampleEntry(n);
      if (c.lastWithoutSaveDir && n == rows - 1) expected.saveDir.clear();
      expectStoredFieldsEqual(*loaded.entry(loaded.childAt(noRow, n)), expected);
    }

    // Every damaged file gets a copy of its own; none replaces an older one.
    const std::string copy = listFile().string() + ".bad" + (i == 0 ? "" : "." + std::to_string(i));
    EXPECT_EQ(test::readFile(copy), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The copy holds the same passwords as the list and is kept just as private.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(m_errors.shown.size(), 1u);
    EXPECT_EQ(m_errors.shown[0].rfind("Couldn't open config!\n", 0), 0u) << m_errors.shown[0];
    EXPECT_NE(m_errors.shown[0].find(copy), std::string::npos) << m_errors.shown[0];

    // Saving the rows that were read makes the file whole again, with a count that fits. What was
    // lost is then found in the copy alone, so the copy must still be unchanged after the save.
    ASSERT_EQ(saveUrlList(loaded, m_messages, m_errors), UrlListStatus::ok);
    const std::string after = test::readFile(listFile());
    const UrlListContents stored = readUrlListContents(Bytes(after.begin(), after.end()));
    EXPECT_TRUE(stored.whole);
    ASSERT_EQ(stored.entries.size(), static_cast<std::size_t>(rows));
    // An empty list has no last entry to look at; calling back() on it would be undefined.
    if (rows > 0) {
      EXPECT_EQ(stored.entries.back().nodeName, sampleEntry(rows - 1).nodeName);
    }
    EXPECT_EQ(test::readFile(copy), c.bytes);
  }

  // The same damage seen again (a start that ended before any save) is kept once.
  ASSERT_TRUE(test::writeFile(listFile(), cases[4].bytes));
  DownloadList again;
  // The bytes are those of case 4, so the message must name ".bad.4". The last check makes sure
  // that no ninth copy, ".bad.8", was made.
  ASSERT_EQ(loadUrlList(again, m_messages, m_errors), UrlListStatus::damaged);
  EXPECT_NE(m_errors.shown.back().find(listFile().string() + ".bad.4"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(listFile().string() + ".bad." + std::to_string(std::size(cases))));
}

TEST_F(UrlListFileTest, WholeFilesNeedNoCopyAndOneWithoutContIsKeptAside) {
  DownloadList list;
  add(list, sampleEntry(0));
  const Bytes saved = encodeUrlList(list);
  Bytes trailing = saved;  // damage after "CONT" costs nothing that is read
  // Byte 7 is the lowest of the outer FORM's size. Adding 4 makes the FORM claim the four stray
  // bytes appended next, so they lie inside it, behind "CONT".
  trailing[7] += 4;
  for (const std::uint8_t b : {'J', 'U', 'N', 'K'}) trailing.push_back(b);
  const Bytes withoutCont = form(bytesOf("PREF") + intChunk("ENTR", 1) + chunk("UR0q", bytesOf("http://x/")));
  struct Case {
    Bytes bytes;
    UrlListStatus status;
    int rows;
  };
  // The damaged file must come last: its copy stays in the directory, and a whole file tried after
  // it would seem to have got a ".bad" too.
  for (const Case& c : {Case{saved, UrlListStatus::ok, 1}, Case{trailing, UrlListStatus::ok, 1},
                        Case{withoutCont, UrlListStatus::damaged, 0}}) {
    // Nothing has been saved in this test, so the directory for the list may not be there yet.
    std::filesystem::create_directories(listFile().parent_path());
    ASSERT_TRUE(test::writeFile(listFile(), std::string(c.bytes.begin(), c.bytes.end())));
    m_errors.shown.clear();
    DownloadList loaded;
    EXPECT_EQ(loadUrlList(loaded, m_messages, m_errors), c.status);
    EXPECT_EQ(loaded.rowCount(), c.rows);
    const bool damaged = c.status == UrlListStatus::damaged;
    EXPECT_EQ(m_errors.shown.size(), damaged ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(listFile().string() + ".bad"), damaged);
  }
}

TEST_F(UrlListFileTest, ADamagedFileWithoutRoomForACopyIsNotReplacedUntilItHasOne) {
  DownloadList list;
  for (int n = 0; n < 3; ++n) add(list, sampleEntry(n));
  const Bytes saved = encodeUrlList(list);
  // A name of 252 bytes leaves no room for ".bad" (at most 255 bytes in a name).
  test::TempDir dir;
  const std::string path = dir.file(std::string(252, 'u'));
  // The cut is 10 bytes into entry 2, so entries 0 and 1 are complete and load.
  ASSERT_TRUE(test::writeFile(path, std::string(saved.begin(), saved.begin() + entryStart(2) + 10)));
  DownloadList loaded;
  // The rows load as from any damaged file, but this status tells the caller that no copy exists
  // and the file itself is the one place that still has the rest.
  EXPECT_EQ(loadUrlListFrom(path, loaded, m_messages, m_errors), UrlListStatus::damagedInPlace);
  EXPECT_EQ(loaded.rowCount(), 2);
  ASSERT_EQ(m_errors.shown.size(), 1u);
  EXPECT_NE(m_errors.shown[0].find("not replaced"), std::string::npos) << m_errors.shown[0];
  // False means that the file may not be replaced yet. Each attempt that fails shows a message of
  // its own, hence two by now.
  EXPECT_FALSE(keepDamagedUrlListFrom(path, m_messages, m_errors));
  EXPECT_EQ(m_errors.shown.size(), 2u);

  ASSERT_TRUE(test::writeFile(path, std::string(saved.begin(), saved.end())));  // whole again
  // True means that a save may go ahead. A whole file needs no copy, so the long name does not
  // matter any more.
  EXPECT_TRUE(keepDamagedUrlListFrom(path, m_messages, m_errors));
  std::filesystem::remove(path);
  EXPECT_TRUE(keepDamagedUrlListFrom(path, m_messages, m_errors));  // nothing left to keep
}

}  // namespace
}  // namespace pullvex
