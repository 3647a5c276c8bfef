// SPDX-License-Identifier: GPL-3.0-or-later
// The program's directories:
//   runtime (ports, lock)  $PULLVEX_RUNTIME, else $XDG_RUNTIME_DIR/pullvex, else /tmp/pullvex-<uid>
//   ENV:                   $PULLVEX_ENV, else $XDG_RUNTIME_DIR/pullvex-env, else /tmp/pullvex-env-<uid>
//   ENVARC:                $PULLVEX_ENVARC, else $XDG_CONFIG_HOME, else ~/.config
//   PROGDIR:               the directory of the running executable
// A missing directory is created 0700; one that belongs to another user is refused.
// "ENV:Pullvex/x" is envPath("x"), "ENVARC:Pullvex/x" is envArcPath("x").
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace pullvex {

inline constexpr std::string_view kProgramDirName = "Pullvex";

// Each creates the directory when missing and checks that it belongs to the user.
// The runtime directory is also made private (no access for group and others).
[[nodiscard]] PlatformResult<std::filesystem::path> runtimeDir();
[[nodiscard]] PlatformResult<std::filesystem::path> envDir();
[[nodiscard]] PlatformResult<std::filesystem::path> envArcDir();
// The directory of /proc/self/exe; empty when it cannot be found.
[[nodiscard]] std::filesystem::path progDir();

// ENV:Pullvex and ENVARC:Pullvex, created 0700 when missing.
[[nodiscard]] PlatformResult<std::filesystem::path> envPullvexDir();
[[nodiscard]] PlatformResult<std::filesystem::path> envArcPullvexDir();
// A file in those directories ("Main.cfg", "Default.prefs", "Url.list"). A name that is
// empty or would leave the directory ("/", "..") is refused.
[[nodiscard]] PlatformResult<std::filesystem::path> envPath(std::string_view name);
[[nodiscard]] PlatformResult<std::filesystem::path> envArcPath(std::string_view name);

// At start-up: when ENV:Pullvex does not exist yet, creates it and copies the profiles
// (*.prefs) and Main.cfg of ENVARC:Pullvex into it as 0600 files. Url.list stays in
// ENVARC: only. An existing ENV:Pullvex is left as it is.
[[nodiscard]] PlatformStatus fillEnvFromEnvArc();

// Checks that an existing directory belongs to the effective user (no symlink owned by
// someone else on the way in); with makePrivate, drops group and other access.
// Used for the directories above; exposed for tests and the settings code.
[[nodiscard]] PlatformStatus checkOwnDirectory(const std::filesystem::path& dir, bool makePrivate);
// Creates dir (mode 0700) unless it exists, then checks it as above.
[[nodiscard]] PlatformStatus ensureOwnDirectory(const std::filesystem::path& dir, bool makePrivate);

}  // namespace pullvex
