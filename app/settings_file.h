// SPDX-License-Identifier: GPL-3.0-or-later
// Main.cfg: the program settings and the profile names as an IFF FORM "PREF" of
// "ITEM" chunks, each the 4-byte id and then the value (integers as 4 big-endian
// bytes, texts with their zero byte). Chunks of other ids (the list layouts) are
// carried along untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_settings.h"
#include "platform/iff.h"

namespace pullvex {

inline constexpr std::string_view kSettingsFileName = "Main.cfg";

// The two "Pullvex" drawers: ENV:Pullvex (in effect) and ENVARC:Pullvex (kept).
struct SettingsDirs {
  std::string env;
  std::string envarc;
};

// ENV:Pullvex and ENVARC:Pullvex of this user (platform/paths.h); empty strings for a
// directory that cannot be used.
[[nodiscard]] SettingsDirs programSettingsDirs();

// The whole file in export order: ids 1..20 (texts only when not empty), the queue's
// 0x1020..0x1022, then the profile names 101.. up to the first empty one, then 100 with
// their count, then the layout chunks.
[[nodiscard]] std::vector<std::uint8_t> exportSettings(const ProgramSettings& settings,
                                                       std::span<const std::string> profileList,
                                                       std::span<const iff::IffChunk> layoutChunks = {});

// Applies a stored file with the import rules: integers replace the current value
// when present (15 and 16 fall back to 0), an empty stored text
// never replaces a text, the pen texts fall back to their defaults, and the profile
// table is refilled with at most 199 names. Returns false and changes nothing when
// the bytes are not a FORM "PREF". The layout chunks found go to layoutChunks.
bool importSettings(std::span<const std::uint8_t> bytes, ProgramSettings& settings, ProfileNameTable& profiles,
                    std::vector<iff::IffChunk>* layoutChunks = nullptr);

// Reads ENV:Pullvex/Main.cfg and imports it; a missing or unreadable file changes
// nothing and returns false.
bool loadSettings(const SettingsDirs& dirs, ProgramSettings& settings, ProfileNameTable& profiles,
                  std::vector<iff::IffChunk>* layoutChunks = nullptr);

// The stored file with only the layout put in: the ITEMs of the window's place and size
// (0x1011..0x1015) and the layout chunks ("NL01", "NL03") take their new values where
// they are, the missing ones are added at the end, and every other byte stays (ITEMs
// this program does not know, every profile name). Empty when the bytes are not a whole
// FORM "PREF" that this writer would write byte for byte: such a file is left alone.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> withLayout(std::span<const std::uint8_t> stored,
                                                                  const ProgramSettings& place,
                                                                  std::span<const iff::IffChunk> layoutChunks);

// Quit's store: withLayout into ENV:Pullvex/Main.cfg and ENVARC:Pullvex/Main.cfg, each
// where it exists (a missing file has no other settings to keep the layout with).
void storeLayoutInto(const SettingsDirs& dirs, const ProgramSettings& place,
                     std::span<const iff::IffChunk> layoutChunks);

enum class StoreMode { use = 0, save = 1 };

struct StoreResult {
  bool envWritten = false;
  bool envarcCopied = false;
};

// "Use" writes ENV:Pullvex/Main.cfg; "Save" also copies it to ENVARC:Pullvex. Both
// drawers are created first (0700). The file is created 0600 through a temporary
// file and a rename. Failures are not shown to the user; the result is for callers
// that want to know. The caller then closes the preferences window (which loads the
// file again) and re-arms the refresh timer.
StoreResult storeSettings(const SettingsDirs& dirs, const ProgramSettings& settings,
                          std::span<const std::string> profileList, StoreMode mode,
                          std::span<const iff::IffChunk> layoutChunks = {});

}  // namespace pullvex
