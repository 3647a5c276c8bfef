// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/own_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include "core/download_entry.h"
#include "core/message_table.h"
#include "engine/engine_texts.h"
#include "engine/segments.h"
#include "engine/text_format.h"
#include "platform/file_note.h"
#include "worker_shared/option_parser.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Ties a row to the one partial file its worker created and decides at the next start whether that
// file may be continued. prepareOwnFileRun comes first: it sets ownFileRun, without which the note
// functions do nothing, and bytes and validator are taken only once noteOwnFileOpened has stored a
// path. ownFileState compares the record with the disk for continuing, for removing the mark and
// for naming the partial file. encodeOwnFile and decodeOwnFile turn the record into bytes and
// back.
constexpr std::size_t kLongestValidator = 1024;
constexpr std::uint32_t kRecordVersion = 1;

bool anyOf(const std::string& word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

void removeWords(std::vector<std::string>& arguments, std::initializer_list<std::string_view> words) {
  std::erase_if(arguments, [&](const std::string& argument) { return anyOf(argument, words); });
}

// One URL into one file whose name the worker chooses: the file is the row's own.
bool writesOneOwnFile(const worker::WorkerOptions& options) {
  return options.urls.size() == 1 && options.inputFile.empty() && options.outputDocument.empty() &&
         !options.recursive && !options.pageRequisites && !options.timestamping && !options.spider;
}

// Gives one spelling per path, so that noteOwnFileOpened can compare names as text. When the
// absolute path cannot be had, the given one is normalized; symbolic links are not resolved.
std::string absoluteName(std::string_view path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  return (error ? fs::path(path) : absolute).lexically_normal().string();
}

// A mark is 32 hexadecimal digits and so never empty, which matters because ownFileState takes an
// empty mark to mean that there is none.
std::string newMark() {
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string mark;
  for (int i = 0; i < 32; ++i) mark += "0123456789abcdef"[digit(random)];
  return mark;
}

// The cast lets bytes from 0x80 up pass, as in UTF-8 text; as signed chars they would be negative
// and fail. Empty text passes too.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

// The highest byte goes first: 258 in 4 bytes is 00 00 01 02.
void putNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putText(std::string& out, std::string_view text) {
  // The length in front lets takeText find the end whatever characters the text holds.
  putNumber(out, text.size(), 4);
  out += text;
}

// Reads from the front of bytes; false when they end too soon.
bool takeNumber(std::string_view& bytes, std::uint64_t& value, int count) {
  if (bytes.size() < static_cast<std::size_t>(count)) return false;
  value = 0;
  // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher bits
  // already read.
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  bytes.remove_prefix(static_cast<std::size_t>(count));
  return true;
}

bool takeText(std::string_view& bytes, std::string& text) {
  std::uint64_t size = 0;
  // The length is checked against what is left, so a damaged one fails here before any text is
  // copied.
  if (!takeNumber(bytes, size, 4) || size > bytes.size()) return false;
  text = std::string(bytes.substr(0, size));
  bytes.remove_prefix(size);
  return true;
}

}  // namespace

OwnFileState ownFileState(const OwnFile& file) {
  const FileFacts facts = fileFacts(file.path);
  if (!facts.exists) return OwnFileState::gone;
  if (!facts.regular) return OwnFileState::foreign;
  const std::string mark = readDownloadMark(file.path);
  // A mark on either side decides alone: a marked record with an unmarked file is foreign, and so
  // is the reverse. Device, inode and size count only when neither has one.
  if (!file.mark.empty() || !mark.empty()) return mark == file.mark ? OwnFileState::ours : OwnFileState::foreign;
  // A file system without attributes: the same file, and no shorter than written.
  const bool same = facts.device == file.device && facts.inode == file.inode && facts.size >= file.bytes;
  return same ? OwnFileState::ours : OwnFileState::foreign;
}

std::vector<std::string> prepareOwnFileRun(DownloadEntry& entry, WorkerCommand& command, const MessageTable& messages,
                                           char groupSeparator) {
  entry.ownFileRun = false;
  // Done before the first return, so that runs of every shape lose the profile's option.
  removeWords(command.arguments, {"-c", "--continue"});
  if (!command.options || !writesOneOwnFile(*command.options)) {
    // A run of another shape also drops the record, so an earlier partial file is no longer
    // continued by this row.
    entry.ownFile = {};
    return {};
  }
  entry.ownFileRun = true;
  std::vector<std::string> lines;
  if (!entry.ownFile.path.empty()) {
    const OwnFile& file = entry.ownFile;
    switch (ownFileState(file)) {
      case OwnFileState::ours: {
        // -nc and -N would keep or replace it; it is to be continued.
        removeWords(command.arguments, {"-nc", "--no-clobber", "-N", "--timestamping"});
        // The recorded path is passed with -O, so the worker does not choose a name again.
        command.arguments.insert(command.arguments.end(), {"-c", "-O", file.path});
        if (!file.validator.empty()) command.arguments.push_back("--range-validator=" + file.validator);
        lines.push_back(messages.text(engineText::continuingOwnFile) + file.path +
                        messages.text(engineText::continuingFromByte) +
                        groupedNumber(fileFacts(file.path).size, groupSeparator));
        // The record stays in place, so when the worker reports the same path, noteOwnFileOpened
        // keeps its mark and validator.
        return lines;
      }
      case OwnFileState::gone:
        lines.push_back(messages.text(engineText::ownFileGone) + file.path + messages.text(engineText::ownFileGoneEnd));
        break;
      case OwnFileState::foreign:
        lines.push_back(file.path + messages.text(engineText::notThisDownloadsFile));
        break;
    }
    // Gone and foreign files both end here: with the old record emptied, the next opened file
    // starts a new one.
    entry.ownFile = {};
    return lines;
  }
  // With no record, a file already under the expected name gets a log line only; the arguments
  // stay as they are.
  const std::string wanted = plainTargetOf(*command.options);
  if (!wanted.empty() && !command.options->noClobber && fileFacts(wanted).exists)
    lines.push_back(wanted + messages.text(engineText::notThisDownloadsFile));
  return lines;
}

void noteOwnFileOpened(DownloadEntry& entry, std::string_view path) {
  if (!entry.ownFileRun || path.empty()) return;
  const std::string name = absoluteName(path);
  OwnFile& file = entry.ownFile;
  const FileFacts facts = fileFacts(name);
  // Another name starts a fresh record, with no bytes or validator carried over. If the mark
  // cannot be set it stays empty, and ownFileState falls back on device and inode.
  if (file.path != name) {
    // A file of its own that this run created: the worker was given no -c.
    file = {};
    file.path = name;
    const std::string mark = newMark();
    if (setDownloadMark(name, mark)) file.mark = mark;
  }
  file.device = facts.device;
  file.inode = facts.inode;
}

void noteOwnFileBytes(DownloadEntry& entry, std::int64_t bytes) {
  if (entry.ownFileRun && !entry.ownFile.path.empty()) entry.ownFile.bytes = bytes;
}

void noteOwnFileValidator(DownloadEntry& entry, std::string_view validator) {
  if (!entry.ownFileRun || entry.ownFile.path.empty()) return;
  // It goes into a command line: a usable one is short and printable.
  const bool usable = printable(validator) && validator.size() <= kLongestValidator;
  // An unusable validator also clears the one before, so the next start adds no --range-validator.
  entry.ownFile.validator = usable ? std::string(validator) : std::string();
}

void forgetOwnFile(DownloadEntry& entry) {
  if (entry.ownFile.path.empty()) return;
  // The mark is removed only while the file is still the row's, so another file under that name is
  // not touched.
  if (!entry.ownFile.mark.empty() && ownFileState(entry.ownFile) == OwnFileState::ours)
    removeDownloadMark(entry.ownFile.path);
  entry.ownFile = {};
}

std::string partialFileOf(const DownloadEntry& entry) {
  if (entry.ownFile.path.empty() || entry.state == stateDone) return {};
  return ownFileState(entry.ownFile) == OwnFileState::ours ? entry.ownFile.path : std::string();
}

std::string encodeOwnFile(const OwnFile& file) {
  std::string out;
  // decodeOwnFile reads the fields in exactly this order and rejects any other version, so both
  // functions must change together.
  putNumber(out, kRecordVersion, 4);
  putNumber(out, static_cast<std::uint64_t>(file.bytes), 8);
  putNumber(out, file.device, 8);
  putNumber(out, file.inode, 8);
  putText(out, file.path);
  putText(out, file.mark);
  putText(out, file.validator);
  return out;
}

OwnFile decodeOwnFile(std::string_view bytes) {
  OwnFile file;
  std::uint64_t version = 0, size = 0;
  // The && chain reads from left to right and stops at the first field that fails; a half-filled
  // file is then thrown away.
  const bool whole = takeNumber(bytes, version, 4) && version == kRecordVersion && takeNumber(bytes, size, 8) &&
                     takeNumber(bytes, file.device, 8) && takeNumber(bytes, file.inode, 8) &&
                     takeText(bytes, file.path) && takeText(bytes, file.mark) && takeText(bytes, file.validator);
  // A larger size would turn negative in the cast below. The validator is tested again because it
  // goes from here into a command line.
  if (!whole || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !printable(file.validator))
    return {};
  file.bytes = static_cast<std::int64_t>(size);
  return file;
}

}  // namespace pullvex
