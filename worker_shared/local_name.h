// SPDX-License-Identifier: GPL-3.0-or-later
// Where a URL is saved: the name comes from the URL as given (never from a redirect
// target or the server), after decoding it cannot leave the save directory, and the
// directory options of the command line (-P, -x, -nH, -nd, --cut-dirs) shape the path.
#pragma once

#include <filesystem>
#include <string>

#include "worker_shared/option_parser.h"
#include "worker_shared/url_parts.h"

namespace pullvex::worker {

// One path piece made safe: "/", NUL and control characters become "_", "." and ".."
// become "_." and "_..", an empty piece becomes "_".
[[nodiscard]] std::string safeNamePiece(const std::string& decoded);

// The local path for `url` (relative to the current directory unless -P is absolute).
[[nodiscard]] std::filesystem::path localPathFor(const UrlParts& url, const WorkerOptions& options);

// Creates the missing directories on the way to `file`.
[[nodiscard]] bool makeParentDirectories(const std::filesystem::path& file, std::string& error);

}  // namespace pullvex::worker
