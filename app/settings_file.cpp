// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_file.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/copy_file.h"
#include "platform/paths.h"
#include "profiles/private_file.h"

namespace pullvex {
namespace {

using ItemMap = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// The most significant byte goes first whatever the host's byte order, so 0x1011 is appended as 00
// 00 10 11. It appends, so two calls in a row build an id followed by its value.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The inverse of putU32. It reads four bytes without looking at the length, so callers check
// first: collectItems skips shorter chunks and storedInteger returns nullopt for shorter entries.
std::uint32_t getU32(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// Builds one FORM in call order: the constructor opens it, integer, text and raw each append a
// chunk, and finish closes it and hands out the bytes. finish must therefore be the last call.
class ItemWriter {
 public:
  ItemWriter() { m_iff.beginForm("PREF"); }
  void integer(std::uint32_t id, std::int32_t value) {
    std::vector<std::uint8_t> data;
    putU32(data, id);
    // A negative value wraps to its two's complement pattern, so -1 is stored as FF FF FF FF and
    // the cast in storedInteger turns it back into -1.
    putU32(data, static_cast<std::uint32_t>(value));
    m_iff.chunk("ITEM", data);
  }
  void text(std::uint32_t id, std::string_view value) {
    std::vector<std::uint8_t> data;
    putU32(data, id);
    data.insert(data.end(), value.begin(), value.end());
    // storedText cuts at this byte. The text "ab" under id 101 becomes 00 00 00 65 61 62 00.
    data.push_back(0);
    m_iff.chunk("ITEM", data);
  }
  // Leaving out an empty text loses nothing for the import, because storedText returns "" for a
  // missing entry as well as for an empty one.
  void textIfAny(std::uint32_t id, std::string_view value) {
    if (!value.empty()) text(id, value);
  }
  // Writes the chunk under its own id and without the 4-byte setting id in front; the caller has
  // to filter out ids that would be mistaken for settings.
  void raw(const iff::IffChunk& chunk) { m_iff.chunk(chunk.id, chunk.data); }
  std::vector<std::uint8_t> finish() {
    m_iff.endForm();
    return m_iff.bytes();
  }

 private:
  iff::IffWriter m_iff;
};

// The keyed store: the last ITEM of an id wins, as a later write of the same key would.
ItemMap collectItems(const iff::IffReadResult& file, std::vector<iff::IffChunk>* others) {
  ItemMap items;
  for (const iff::IffChunk& chunk : file.chunks) {
    if (chunk.id != "ITEM") {
      // A null list means the caller has no use for these chunks, so they are dropped; otherwise
      // they keep their file order.
      if (others) others->push_back(chunk);
      continue;
    }
    // Too short to hold an id, and getU32 below would read past its end.
    if (chunk.data.size() < 4) continue;
    std::span<const std::uint8_t> data(chunk.data);
    // Assignment is what makes the last one win; emplace would keep the first. An ITEM of exactly
    // 4 bytes leaves an empty entry, which the readers treat like an absent one.
    items[getU32(data)] = std::vector<std::uint8_t>(data.begin() + 4, data.end());
  }
  return items;
}

// An integer entry shorter than its 4 bytes counts as absent.
std::optional<std::int32_t> storedInteger(const ItemMap& items, std::uint32_t id) {
  auto it = items.find(id);
  if (it == items.end() || it->second.size() < 4) return std::nullopt;
  // Bytes after the first four are ignored.
  return static_cast<std::int32_t>(getU32(it->second));
}

// The text up to its zero byte (or the end of the entry); "" when absent.
std::string storedText(const ItemMap& items, std::uint32_t id) {
  auto it = items.find(id);
  if (it == items.end()) return {};
  const auto& bytes = it->second;
  std::string text(bytes.begin(), bytes.end());
  // An entry of 61 62 00 63 gives "ab"; one without a zero byte is taken whole.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// Leaves the field alone when there is no usable entry, so the caller's settings must already hold
// the values to fall back on.
void takeInteger(const ItemMap& items, std::uint32_t id, std::int32_t& field) {
  if (auto value = storedInteger(items, id)) field = *value;
}

void takeText(const ItemMap& items, std::uint32_t id, std::string& field) {
  if (std::string text = storedText(items, id); !text.empty()) field = std::move(text);
}

// Unlike takeText, this always overwrites the field: a pen set earlier does not survive the import
// of a file that has none.
void takePen(const ItemMap& items, std::uint32_t id, std::string& field, std::string_view fallback) {
  std::string text = storedText(items, id);
  field = text.empty() ? std::string(fallback) : std::move(text);
}

void takeProfileNames(const ItemMap& items, ProfileNameTable& profiles) {
  // The count comes from the file, so it is brought into range before it sizes the reserve and
  // drives the loop. A stored -1 becomes 0 instead of a huge size_t, and 500 becomes kMaxNames.
  std::int64_t count = storedInteger(items, setting_id::kProfileCount).value_or(0);
  if (count < 0) count = 0;
  if (count > static_cast<std::int64_t>(ProfileNameTable::kMaxNames)) count = ProfileNameTable::kMaxNames;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  // An id missing from the run yields "" but still takes its slot, so the names after it keep
  // their index.
  for (std::int64_t i = 0; i < count; ++i)
    names.push_back(storedText(items, setting_id::kFirstProfileName + static_cast<std::uint32_t>(i)));
  profiles.assign(std::move(names));
}

std::string settingsPath(const std::string& dir) { return dir + "/" + std::string(kSettingsFileName); }

// Unlike exportSettings it filters nothing. withLayout uses it twice, first to test that a stored
// file can be reproduced exactly and then to write the changed chunks.
std::vector<std::uint8_t> formOf(std::span<const iff::IffChunk> chunks) {
  iff::IffWriter writer;
  writer.beginForm("PREF");
  for (const iff::IffChunk& chunk : chunks) writer.chunk(chunk.id, chunk.data);
  writer.endForm();
  return writer.bytes();
}

// The same bytes as ItemWriter::integer makes, but as a loose chunk that withLayout can compare
// and put in place.
iff::IffChunk integerItem(std::uint32_t id, std::int32_t value) {
  iff::IffChunk item{"ITEM", {}};
  putU32(item.data, id);
  putU32(item.data, static_cast<std::uint32_t>(value));
  return item;
}

// The ITEMs of the window's place and size, which Quit stores.
std::vector<iff::IffChunk> placeItems(const ProgramSettings& s) {
  namespace id = setting_id;
  return {integerItem(id::kWindowX, s.windowX), integerItem(id::kWindowY, s.windowY),
          integerItem(id::kWindowWidth, s.windowWidth), integerItem(id::kWindowHeight, s.windowHeight),
          integerItem(id::kWindowMaximized, s.windowMaximized)};
}

// Chunks name the same setting: ITEMs of one id, or layout chunks of one id.
bool sameSetting(const iff::IffChunk& a, const iff::IffChunk& b) {
  if (a.id != b.id) return false;
  if (a.id != "ITEM") return true;
  // Only the id is compared, so an old and a new value of one setting match. Both lengths are
  // checked first because std::equal reads four bytes from each side; an ITEM too short for an id
  // matches nothing and stays as it is.
  return a.data.size() >= 4 && b.data.size() >= 4 && std::equal(a.data.begin(), a.data.begin() + 4, b.data.begin());
}

}  // namespace

// The two empty strings weigh differently later: without env, loadSettings and storeSettings do
// nothing, while without envarc only the copy is dropped.
SettingsDirs programSettingsDirs() {
  SettingsDirs dirs;
  if (auto env = envPullvexDir()) dirs.env = env.value().string();
  if (auto envarc = envArcPullvexDir()) dirs.envarc = envarc.value().string();
  return dirs;
}

// The integers are written whatever their value, so importing the result replaces the reader's
// own. A field added here also needs its take call in importSettings, or it is stored but not read
// back.
std::vector<std::uint8_t> exportSettings(const ProgramSettings& s, std::span<const std::string> profileList,
                                         std::span<const iff::IffChunk> layoutChunks) {
  namespace id = setting_id;
  ItemWriter out;
  out.integer(id::kClipboardSupport, s.clipboardSupport);
  out.textIfAny(id::kClipboardPattern, s.clipboardPattern);
  out.integer(id::kRemoveSuccessful, s.removeSuccessful);
  out.integer(id::kRunAfterSuccess, s.runAfterSuccess);
  out.textIfAny(id::kSuccessCommand, s.successCommand);
  out.integer(id::kRunAfterFailure, s.runAfterFailure);
  out.textIfAny(id::kFailureCommand, s.failureCommand);
  out.integer(id::kCheckForUpdates, s.checkForUpdates);
  out.integer(id::kSimultaneousDownloads, s.simultaneousDownloads);
  out.integer(id::kUpdateFrequency, s.updateFrequency);
  out.textIfAny(id::kSpeedometerPen, s.speedometerPen);
  out.textIfAny(id::kSpeedometerBackground, s.speedometerBackground);
  out.integer(id::kToolbarAppearance, s.toolbarAppearance);
  out.integer(id::kCutLongStrings, s.cutLongStrings);
  out.integer(id::kToolbarBorderless, s.toolbarBorderless);
  out.integer(id::kToolbarRaised, s.toolbarRaised);
  out.integer(id::kHideFileName, s.hideFileName);
  out.integer(id::kHideGauge, s.hideGauge);
  out.integer(id::kHideSpeedometer, s.hideSpeedometer);
  out.integer(id::kHideInfo, s.hideInfo);
  out.integer(id::kDesktopNotifications, s.desktopNotifications);
  out.integer(id::kAskBeforeQuit, s.askBeforeQuit);
  out.integer(id::kWindowX, s.windowX);
  out.integer(id::kWindowY, s.windowY);
  out.integer(id::kWindowWidth, s.windowWidth);
  out.integer(id::kWindowHeight, s.windowHeight);
  out.integer(id::kWindowMaximized, s.windowMaximized);
  out.integer(id::kAskBeforeDelete, s.askBeforeDelete);
  out.integer(id::kQueueRetries, s.queueRetries);
  out.integer(id::kQueueRetryCount, s.queueRetryCount);
  out.integer(id::kStartQueueAtStartup, s.startQueueAtStartup);
  out.integer(id::kSpeedLimitOn, s.speedLimitOn);
  out.integer(id::kSpeedLimit, s.speedLimit);
  out.integer(id::kCloseToTray, s.closeToTray);
  out.integer(id::kScheduleOn, s.scheduleOn);
  out.integer(id::kScheduleDays, s.scheduleDays);
  out.integer(id::kScheduleStart, s.scheduleStart);
  out.integer(id::kScheduleStopOn, s.scheduleStopOn);
  out.integer(id::kScheduleStop, s.scheduleStop);
  out.integer(id::kWhenQueueDone, s.whenQueueDone);

  // The profile list writes its names up to the first empty one, then their count.
  std::int32_t written = 0;
  // Import reads as many consecutive ids as the count says, so the run may have no gap. The list
  // "a", "b", "", "c" gives ids 101 and 102 and a count of 2; "c" is not written.
  for (const std::string& name : profileList) {
    if (name.empty() || written >= static_cast<std::int32_t>(ProfileNameTable::kMaxNames)) break;
    out.text(id::kFirstProfileName + static_cast<std::uint32_t>(written), name);
    ++written;
  }
  out.integer(id::kProfileCount, written);

  for (const iff::IffChunk& chunk : layoutChunks) {
    // IFF chunk ids are four characters long. An "ITEM" passed in here would be read back as a
    // setting, and "FORM" is the id of the container itself.
    if (chunk.id.size() == 4 && chunk.id != "ITEM" && chunk.id != "FORM") out.raw(chunk);
  }
  return out.finish();
}

bool importSettings(std::span<const std::uint8_t> bytes, ProgramSettings& s, ProfileNameTable& profiles,
                    std::vector<iff::IffChunk>* layoutChunks) {
  iff::IffReadResult file = iff::readIff(bytes);
  // Decided before anything is touched, so a rejected file leaves the settings, the names and the
  // caller's layout list as they were. A readable but incomplete file is accepted here; withLayout
  // is stricter because it writes the result back.
  if (!file.readable || file.formType != "PREF") return false;
  // collectItems appends, so a list reused from an earlier import would otherwise hold both files'
  // chunks.
  if (layoutChunks) layoutChunks->clear();
  const ItemMap items = collectItems(file, layoutChunks);
  namespace id = setting_id;

  takeInteger(items, id::kClipboardSupport, s.clipboardSupport);
  takeInteger(items, id::kRemoveSuccessful, s.removeSuccessful);
  takeInteger(items, id::kRunAfterSuccess, s.runAfterSuccess);
  takeInteger(items, id::kRunAfterFailure, s.runAfterFailure);
  takeInteger(items, id::kCheckForUpdates, s.checkForUpdates);
  takeInteger(items, id::kUpdateFrequency, s.updateFrequency);
  takeInteger(items, id::kToolbarAppearance, s.toolbarAppearance);
  takeInteger(items, id::kCutLongStrings, s.cutLongStrings);
  takeInteger(items, id::kHideFileName, s.hideFileName);
  takeInteger(items, id::kHideGauge, s.hideGauge);
  takeInteger(items, id::kHideSpeedometer, s.hideSpeedometer);
  takeInteger(items, id::kHideInfo, s.hideInfo);
  takeInteger(items, id::kSimultaneousDownloads, s.simultaneousDownloads);
  takeInteger(items, id::kAskBeforeQuit, s.askBeforeQuit);
  takeInteger(items, id::kAskBeforeDelete, s.askBeforeDelete);
  takeInteger(items, id::kWindowX, s.windowX);
  takeInteger(items, id::kWindowY, s.windowY);
  takeInteger(items, id::kWindowWidth, s.windowWidth);
  takeInteger(items, id::kWindowHeight, s.windowHeight);
  takeInteger(items, id::kWindowMaximized, s.windowMaximized);
  takeInteger(items, id::kQueueRetries, s.queueRetries);
  takeInteger(items, id::kQueueRetryCount, s.queueRetryCount);
  takeInteger(items, id::kStartQueueAtStartup, s.startQueueAtStartup);
  takeInteger(items, id::kSpeedLimitOn, s.speedLimitOn);
  takeInteger(items, id::kSpeedLimit, s.speedLimit);
  takeInteger(items, id::kCloseToTray, s.closeToTray);
  takeInteger(items, id::kScheduleOn, s.scheduleOn);
  takeInteger(items, id::kScheduleDays, s.scheduleDays);
  takeInteger(items, id::kScheduleStart, s.scheduleStart);
  takeInteger(items, id::kScheduleStopOn, s.scheduleStopOn);
  takeInteger(items, id::kScheduleStop, s.scheduleStop);
  takeInteger(items, id::kWhenQueueDone, s.whenQueueDone);
  takeInteger(items, id::kDesktopNotifications, s.desktopNotifications);
  // These two do not keep their current value: a file without them switches off what was on
  // before.
  s.toolbarBorderless = storedInteger(items, id::kToolbarBorderless).value_or(0);
  s.toolbarRaised = storedInteger(items, id::kToolbarRaised).value_or(0);

  takeText(items, id::kClipboardPattern, s.clipboardPattern);
  takeText(items, id::kSuccessCommand, s.successCommand);
  takeText(items, id::kFailureCommand, s.failureCommand);
  takePen(items, id::kSpeedometerPen, s.speedometerPen, kDefaultSpeedometerPen);
  takePen(items, id::kSpeedometerBackground, s.speedometerBackground, kDefaultSpeedometerBackground);

  // Also runs for a file without a count, which then hands over an empty list instead of keeping
  // the old names.
  takeProfileNames(items, profiles);
  return true;
}

bool loadSettings(const SettingsDirs& dirs, ProgramSettings& settings, ProfileNameTable& profiles,
                  std::vector<iff::IffChunk>* layoutChunks) {
  // With an empty directory the path would become "/Main.cfg", at the root of the file system.
  if (dirs.env.empty()) return false;
  auto bytes = readWholeFile(settingsPath(dirs.env));
  if (!bytes) return false;
  return importSettings(*bytes, settings, profiles, layoutChunks);
}

std::optional<std::vector<std::uint8_t>> withLayout(std::span<const std::uint8_t> stored, const ProgramSettings& place,
                                                    std::span<const iff::IffChunk> layoutChunks) {
  iff::IffReadResult file = iff::readIff(stored);
  if (!file.readable || !file.complete || file.formType != "PREF") return std::nullopt;
  // Must run before any chunk is changed. Whatever differs after a round trip through the writer
  // would be lost or altered when the file is written back.
  if (!std::ranges::equal(formOf(file.chunks), stored)) return std::nullopt;
  std::vector<iff::IffChunk> wanted = placeItems(place);
  for (const iff::IffChunk& chunk : layoutChunks) {
    // The same filter as in exportSettings, so both ways of storing accept the same layout chunks.
    if (chunk.id.size() == 4 && chunk.id != "ITEM" && chunk.id != "FORM") wanted.push_back(chunk);
  }
  for (const iff::IffChunk& value : wanted) {
    bool placed = false;
    for (iff::IffChunk& chunk : file.chunks) {
      if (!sameSetting(chunk, value)) continue;
      // The loop goes on after a match, since import uses the last ITEM of an id and changing only
      // the first would leave the old value in effect. With stored window positions 10 and 20
      // under one id and a new value of 30, both become 30.
      chunk.data = value.data;
      placed = true;
    }
    // Added chunks take part in the following rounds, so a second wanted chunk of the same id
    // overwrites the first instead of being added twice.
    if (!placed) file.chunks.push_back(value);
  }
  return formOf(file.chunks);
}

void storeLayoutInto(const SettingsDirs& dirs, const ProgramSettings& place,
                     std::span<const iff::IffChunk> layoutChunks) {
  // Each drawer's file is updated from its own bytes. Settings that were put in use but not saved
  // therefore do not slip from env into envarc.
  for (const std::string& dir : {dirs.env, dirs.envarc}) {
    if (dir.empty()) continue;
    const std::string path = settingsPath(dir);
    const auto bytes = readWholeFile(path);
    if (!bytes) continue;
    const auto updated = withLayout(*bytes, place, layoutChunks);
    // Unchanged bytes cause no write. A failed write is ignored, and the loop still goes on to the
    // other drawer.
    if (updated && *updated != *bytes) (void)writePrivateFile(path, *updated);
  }
}

StoreResult storeSettings(const SettingsDirs& dirs, const ProgramSettings& settings,
                          std::span<const std::string> profileList, StoreMode mode,
                          std::span<const iff::IffChunk> layoutChunks) {
  // An existing drawer is fine; a failure shows up as a failed write below.
  StoreResult result;
  if (dirs.env.empty()) return result;
  ensureDirectory(dirs.env);
  if (!dirs.envarc.empty()) ensureDirectory(dirs.envarc);
  result.envWritten = writePrivateFile(settingsPath(dirs.env), exportSettings(settings, profileList, layoutChunks));
  // The copy is taken from the file just written, so both drawers end up with the same bytes.
  // Without the envWritten check, a failed write could carry the previous env file into envarc.
  if (mode == StoreMode::save && result.envWritten && !dirs.envarc.empty())
    result.envarcCopied = copyFile(settingsPath(dirs.env), settingsPath(dirs.envarc)) == copyOk;
  return result;
}

}  // namespace pullvex
