// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/url_list_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "engine/own_file.h"
#include "platform/iff.h"
#include "platform/paths.h"
#include "profiles/private_file.h"
#include "profiles/profile_file.h"

namespace pullvex {
namespace {

constexpr std::string_view kFormType = "PREF";
constexpr std::string_view kCountChunk = "ENTR";
constexpr std::string_view kEndChunk = "CONT";
constexpr std::string_view kExtraFormType = "URLX";
constexpr char kExtraEntryByte = '/';  // (0x30 + 255) mod 256: no classic entry has it
constexpr std::string_view kFileName = "Url.list";

struct Field {
  char letter;
  std::string DownloadEntry::*text = nullptr;
  std::int32_t DownloadEntry::*integer = nullptr;
  bool onlyWhenSet = false;  // an integer written only when not 0, as texts only when not empty
};

// The chunks of one entry in the order they are written.
constexpr std::array<Field, 28> kFields = {{
  {'q', &DownloadEntry::nodeName},
  {'w', &DownloadEntry::infoText},
  {'e', &DownloadEntry::urlText},
  {'r', &DownloadEntry::doneText},
  {'t', &DownloadEntry::typeText},
  {'y', &DownloadEntry::sizeText},
  {'u', &DownloadEntry::commandLine},
  {'i', &DownloadEntry::savedFile},
  {'o', &DownloadEntry::inputFile},
  {'p', &DownloadEntry::ftpUser},
  {'a', &DownloadEntry::ftpPassword},
  {'s', &DownloadEntry::httpUser},
  {'d', &DownloadEntry::httpPassword},
  {'f', &DownloadEntry::segCountText},
  {'g', nullptr, &DownloadEntry::useInputFile},
  {'h', nullptr, &DownloadEntry::ftpAuth},
  {'j', nullptr, &DownloadEntry::httpAuth},
  {'k', nullptr, &DownloadEntry::priority},
  {'l', nullptr, &DownloadEntry::profileIndex},
  {'z', nullptr, &DownloadEntry::percent},
  {'x', nullptr, &DownloadEntry::segMode},
  {'c', nullptr, &DownloadEntry::segmented},
  {'v', &DownloadEntry::saveDir},
  // Fields a reader of the classic layout skips: the download's own speed limit and checksum.
  {'b', nullptr, &DownloadEntry::rateLimit, true},
  {'S', &DownloadEntry::checksum},
  {'L', nullptr, &DownloadEntry::checksumLookup, true},
  // And whether the row is a job of many files, with the count of files it wrote.
  {'J', nullptr, &DownloadEntry::manyFiles, true},
  {'F', nullptr, &DownloadEntry::jobFiles, true},
}};

// Returns -1 for a letter that is not in the table, which lets the reader skip chunks it does not
// know.
constexpr int fieldIndexOf(char letter) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].letter == letter) return static_cast<int>(i);
  }
  return -1;
}

// Beside the fields, a chunk that readers of the classic layout skip: how the row had
// ended (a RowEnd, 4 bytes) and then the log line that told why. Written for ended rows.
constexpr char kEndLetter = 'n';
constexpr std::size_t kEndSlot = kFields.size();
// And one more: the record of the row's own partial file (engine/own_file.h), written
// while the row has one.
constexpr char kOwnFileLetter = 'm';
constexpr std::size_t kOwnFileSlot = kFields.size() + 1;

// Where an entry's chunk of this letter goes: a field's index, kEndSlot, kOwnFileSlot, or -1.
constexpr int chunkSlotOf(char letter) {
  if (letter == kEndLetter) return static_cast<int>(kEndSlot);
  return letter == kOwnFileLetter ? static_cast<int>(kOwnFileSlot) : fieldIndexOf(letter);
}

// The last chunk that every entry has: once it is read, so are all before it.
constexpr auto kLastAlwaysWritten = static_cast<std::size_t>(fieldIndexOf('c'));

// Wraps within one byte: entry 0 gives 0x30, entry 207 gives 0xFF, entry 208 gives 0x00 and entry
// 254 gives 0x2E. Entry 255 would give 0x2F, the byte kept for the extra entries.
char entryByte(int n) { return static_cast<char>((0x30 + n) & 0xFF); }

// Built from a list of characters, so the ID stays four bytes long even for entry 208, whose
// number byte is zero.
std::string chunkId(char entry, char letter) { return std::string{'U', 'R', entry, letter}; }

bool isStored(const DownloadEntry& entry) { return entry.segMode != segModeSegment && entry.isUpdateCheck != 1; }

void writeEntry(iff::IffWriter& writer, const DownloadEntry& entry, char entryNumber, const MessageTable& messages) {
  for (const Field& field : kFields) {
    const std::string id = chunkId(entryNumber, field.letter);
    if (field.text) {
      const std::string& text = entry.*field.text;
      if (!text.empty()) writer.chunk(id, text);
    } else if (!field.onlyWhenSet || entry.*field.integer != 0) {
      writer.chunkU32(id, static_cast<std::uint32_t>(entry.*field.integer));
    }
  }
  if (!entry.ownFile.path.empty()) writer.chunk(chunkId(entryNumber, kOwnFileLetter), encodeOwnFile(entry.ownFile));
  const RowEnd end = rowEndOf(entry, messages);
  if (end == RowEnd::none) return;
  const auto value = static_cast<std::uint32_t>(end);
  std::string data = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                      static_cast<char>(value)};
  data += rowEndReasonOf(entry);
  writer.chunk(chunkId(entryNumber, kEndLetter), data);
}

// The chunks of one entry, by field (and kEndSlot, kOwnFileSlot), as last seen.
using EntryChunks = std::array<const iff::IffChunk*, kFields.size() + 2>;

std::string textUpToNul(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

DownloadEntry entryFrom(const EntryChunks& chunks) {
  DownloadEntry entry;
  if (const iff::IffChunk* ownFile = chunks[kOwnFileSlot]) entry.ownFile = decodeOwnFile(ownFile->text());
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const iff::IffChunk* chunk = chunks[i];
    if (!chunk) continue;
    if (kFields[i].text) {
      entry.*kFields[i].text = textUpToNul(chunk->text());
    } else {
      entry.*kFields[i].integer = static_cast<std::int32_t>(iff::chunkU32(*chunk));
    }
  }
  if (const iff::IffChunk* end = chunks[kEndSlot]; end && end->data.size() >= 4) {
    entry.storedEnd = static_cast<std::int32_t>(iff::chunkU32(*end));
    entry.storedReason = textUpToNul(end->text().substr(4));
  }
  return entry;
}

// A field chunk "U" "R" entry letter: the field's index, or -1.
int fieldOfChunk(const iff::IffChunk& chunk, char& entry) {
  if (chunk.id.size() != 4 || chunk.id[0] != 'U' || chunk.id[1] != 'R') return -1;
  entry = chunk.id[2];
  return chunkSlotOf(chunk.id[3]);
}

// The entry of a nested FORM "URLX" (its data holds the type, then the chunks).
std::optional<DownloadEntry> extraEntryFrom(const iff::IffChunk& form) {
  // The length test comes first, so a form too short to hold a type is passed over like one of
  // another type.
  if (form.data.size() < 4 || form.text().substr(0, 4) != kExtraFormType) return std::nullopt;
  // readIff takes a whole FORM: give the contents their header back.
  std::vector<std::uint8_t> whole = {'F', 'O', 'R', 'M'};
  const auto size = static_cast<std::uint32_t>(form.data.size());
  // The size goes in with its highest byte first, as IFF requires: 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) whole.push_back(static_cast<std::uint8_t>(size >> shift));
  whole.insert(whole.end(), form.data.begin(), form.data.end());
  const iff::IffReadResult inner = iff::readIff(whole);
  // These pointers refer to chunks owned by inner, so the entry must be built before inner goes
  // out of scope.
  EntryChunks chunks{};
  for (const iff::IffChunk& chunk : inner.chunks) {
    char entry = 0;
    const int field = fieldOfChunk(chunk, entry);
    // Field chunks with another number byte are ignored, so a nested form yields one entry at
    // most.
    if (field >= 0 && entry == kExtraEntryByte) chunks[static_cast<std::size_t>(field)] = &chunk;
  }
  return entryFrom(chunks);
}

std::int32_t storedCount(const iff::IffReadResult& file) {
  std::int32_t count = 0;
  for (const iff::IffChunk& chunk : file.chunks) {
    // The last count wins if there are several, and a file without one counts 0 classic entries.
    if (chunk.id == kCountChunk) count = static_cast<std::int32_t>(iff::chunkU32(chunk));
  }
  // Keeps the later loop within the 255 number bytes. A stored FFFFFFFF reads as -1 and becomes 0.
  return std::clamp(count, 0, kClassicUrlListEntries);
}

void reportFailure(const MessageTable& messages, ErrorReporter& errors) {
  errors.showErrorWindow(messages.text(msg::couldntOpenConfig));
}

bool holdsBytes(const std::string& name, std::span<const std::uint8_t> bytes) {
  struct stat info {};
  // lstat() does not follow a symbolic link, so a link under this name is not taken for a kept
  // copy.
  if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Comparing sizes first avoids reading a file that cannot match.
  if (static_cast<std::uint64_t>(info.st_size) != bytes.size()) return false;
  const auto kept = readWholeFile(name);
  return kept && std::ranges::equal(*kept, bytes);
}

void reportDamage(const std::string& path, std::size_t loaded, const DamagedCopy& copy, const MessageTable& messages,
                  ErrorReporter& errors) {
  std::string text = messages.text(msg::couldntOpenConfig) + "\n" + path + messages.text(msg::couldNotReadWhole) +
                     std::to_string(loaded) + messages.countedText(msg::downloadWasLoaded, loaded);
  if (copy.path.empty()) {
    // keepDamagedCopy() leaves both strings empty when all names are taken, so that case gets its
    // own wording here.
    const std::string why = copy.failure.empty() ? messages.text(msg::noFreeNameCopy) + path : copy.failure;
    text += messages.text(msg::noCopyCouldKept) + why + messages.text(msg::soNotReplaced);
  } else
    text += messages.text(msg::fileWasKept) + copy.path + ".";
  errors.showErrorWindow(text);
}

}  // namespace

std::vector<std::uint8_t> encodeUrlList(const DownloadList& list) {
  static const MessageTable english;
  return encodeUrlList(list, english);
}

std::vector<std::uint8_t> encodeUrlList(const DownloadList& list, const MessageTable& messages) {
  std::vector<const DownloadEntry*> stored;
  for (const RowId row : list.rowsInDisplayOrder()) {
    const DownloadEntry* entry = list.entry(row);
    if (entry && isStored(*entry)) stored.push_back(entry);
  }
  const int classic = std::min<int>(static_cast<int>(stored.size()), kClassicUrlListEntries);

  iff::IffWriter writer;
  writer.beginForm(kFormType);
  writer.chunkU32(kCountChunk, static_cast<std::uint32_t>(classic));
  for (int n = 0; n < classic; ++n) writeEntry(writer, *stored[static_cast<std::size_t>(n)], entryByte(n), messages);
  for (std::size_t n = static_cast<std::size_t>(classic); n < stored.size(); ++n) {
    writer.beginForm(kExtraFormType);
    writeEntry(writer, *stored[n], kExtraEntryByte, messages);
    writer.endForm();
  }
  writer.chunk(kEndChunk, std::string_view());
  writer.endForm();
  return writer.bytes();
}

UrlListContents readUrlListContents(std::span<const std::uint8_t> bytes) {
  const iff::IffReadResult file = iff::readIff(bytes);
  if (!file.readable || file.formType != kFormType) return {};
  const std::int32_t count = storedCount(file);

  std::array<EntryChunks, 256> byEntryByte{};  // classic entries, by their number byte
  std::vector<DownloadEntry> extra;
  bool reachedEnd = false;
  // A chunk this format never writes, or one field written twice: a damaged id.
  bool strayChunk = false;
  for (const iff::IffChunk& chunk : file.chunks) {
    if (chunk.id == kEndChunk) {
      reachedEnd = true;
      break;
    }
    if (chunk.id == kCountChunk) continue;
    if (chunk.id == "FORM") {
      if (auto entry = extraEntryFrom(chunk))
        extra.push_back(std::move(*entry));
      else
        strayChunk = true;
      continue;
    }
    char entry = 0;
    const int field = fieldOfChunk(chunk, entry);
    if (field < 0 || entry == kExtraEntryByte) {
      strayChunk = true;
      continue;
    }
    const iff::IffChunk*& slot = byEntryByte[static_cast<unsigned char>(entry)][static_cast<std::size_t>(field)];
    if (slot != nullptr) strayChunk = true;
    slot = &chunk;
  }
  // A whole FORM that never says "CONT" holds no list.
  if (!reachedEnd && file.complete) return {};

  UrlListContents contents;
  contents.whole = reachedEnd && !strayChunk;
  contents.entries.reserve(static_cast<std::size_t>(count) + extra.size());
  for (int n = 0; n < kClassicUrlListEntries; ++n) {
    const EntryChunks& chunks = byEntryByte[static_cast<unsigned char>(entryByte(n))];
    const bool present = std::ranges::any_of(chunks, [](const iff::IffChunk* chunk) { return chunk != nullptr; });
    // A count that disagrees with the entries present is damage either way: no row of
    // empty fields is made up, and no entry that is there is left out.
    if (present != (n < count)) contents.whole = false;
    if (!present) continue;
    // Past the damage, an entry cut short is left to the kept copy of the file.
    if (!reachedEnd && !chunks[kLastAlwaysWritten]) continue;
    contents.entries.push_back(entryFrom(chunks));
  }
  for (DownloadEntry& entry : extra) contents.entries.push_back(std::move(entry));
  return contents;
}

std::vector<DownloadEntry> decodeUrlList(std::span<const std::uint8_t> bytes) {
  // Drops the whole flag, so a caller that must know about damage needs readUrlListContents().
  return readUrlListContents(bytes).entries;
}

DamagedCopy keepDamagedCopy(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The names tried run from ".bad" and ".bad.1" up to ".bad.99".
  for (int n = 0; n < kMaxDamagedCopies; ++n) {
    const std::string name = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
    // O_EXCL makes the test for a free name and the creation one step, so an existing file is
    // never opened for writing.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      // Reusing a matching copy keeps repeated starts with the same damaged file from using up the
      // names.
      if (holdsBytes(name, bytes)) return {name, {}};  // the same damage, seen by an earlier start
      continue;
    }
    // Any failure other than a taken name ends the search and is passed on as the reason.
    if (fd < 0) return {{}, name + ": " + std::strerror(errno)};
    // The umask may have narrowed the mode given to open(), so it is set again. The flush comes
    // before success is reported, since the caller may then let the original be replaced.
    const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // Saved at once, because close() and unlink() can overwrite errno.
    const int writeError = errno;
    // close() stands first in the condition so that the descriptor is closed even after a failed
    // write.
    if (::close(fd) == 0 && written) return {name, {}};
    (void)::unlink(name.c_str());
    return {{}, name + ": " + std::strerror(written ? errno : writeError)};
  }
  return {};
}

UrlListStatus saveUrlListTo(const std::string& path, const DownloadList& list, const MessageTable& messages,
                            ErrorReporter& errors) {
  if (!writePrivateFile(path, encodeUrlList(list, messages))) {
    reportFailure(messages, errors);
    return UrlListStatus::failed;
  }
  return UrlListStatus::ok;
}

UrlListStatus loadUrlListFrom(const std::string& path, DownloadList& list, const MessageTable& messages,
                              ErrorReporter& errors) {
  const auto bytes = readWholeFile(path);
  if (!bytes) return UrlListStatus::missing;  // no message, as for a missing file
  const UrlListContents contents = readUrlListContents(*bytes);
  // The readable entries go in before the damage is dealt with, so they are in the list even if no
  // copy can be made.
  for (const DownloadEntry& templ : contents.entries) list.insertFromTemplate(templ, messages);
  if (contents.whole) return UrlListStatus::ok;
  // Kept before anything can save over it: what was not loaded lives on in the copy.
  const DamagedCopy copy = keepDamagedCopy(path, *bytes);
  reportDamage(path, contents.entries.size(), copy, messages, errors);
  // Tells the caller whether the original is now the sole holder of the entries that were not
  // loaded.
  return copy.path.empty() ? UrlListStatus::damagedInPlace : UrlListStatus::damaged;
}

bool keepDamagedUrlListFrom(const std::string& path, const MessageTable& messages, ErrorReporter& errors) {
  const auto bytes = readWholeFile(path);
  // The file is read afresh, since it may have been removed or replaced after the load that found
  // the damage.
  if (!bytes || readUrlListContents(*bytes).whole) return true;
  const DamagedCopy copy = keepDamagedCopy(path, *bytes);
  if (!copy.path.empty()) return true;
  errors.showErrorWindow(messages.text(msg::couldntOpenConfig) + "\n" + path +
                         " is damaged and no copy of it could be kept (" + copy.failure + "), so it is not replaced.");
  return false;
}

bool keepDamagedUrlList(const MessageTable& messages, ErrorReporter& errors) {
  const auto path = envArcPath(kFileName);
  // Without a path there is no file to protect; saveUrlList() fails on the same lookup and reports
  // it.
  if (!path.ok()) return true;
  return keepDamagedUrlListFrom(path.value().string(), messages, errors);
}

UrlListStatus saveUrlList(const DownloadList& list, const MessageTable& messages, ErrorReporter& errors) {
  const auto path = envArcPath(kFileName);
  if (!path.ok()) {
    reportFailure(messages, errors);
    return UrlListStatus::failed;
  }
  return saveUrlListTo(path.value().string(), list, messages, errors);
}

UrlListStatus loadUrlList(DownloadList& list, const MessageTable& messages, ErrorReporter& errors) {
  const auto path = envArcPath(kFileName);
  // Silent, unlike the same case in saveUrlList(): an unresolved path is treated as having no
  // queue yet, whereas a failed save would lose one.
  if (!path.ok()) return UrlListStatus::missing;
  return loadUrlListFrom(path.value().string(), list, messages, errors);
}

}  // namespace pullvex
