// SPDX-License-Identifier: GPL-3.0-or-later
// The file name a server suggests in its Content-Disposition header (RFC 6266, with the
// filename* form of RFC 5987 taking precedence over filename), and the rule that makes
// any outside name (a server's, a browser's) a plain name inside the save directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pullvex::worker {

// The name as the header gives it, decoded but not yet made safe; none when the header
// names no file (or only in a character set other than UTF-8 and ISO-8859-1).
[[nodiscard]] std::optional<std::string> contentDispositionName(std::string_view header);

// The first of the header's names (filename*, then filename) that serverFileName leaves
// usable, made so; empty when there is none.
[[nodiscard]] std::string contentDispositionFileName(std::string_view header);

// The last path piece of `name` (after any "/" or "\"), without control characters,
// leading dots and surrounding blanks, fitted to the file system's length; empty when
// nothing usable is left.
[[nodiscard]] std::string serverFileName(std::string_view name);

}  // namespace pullvex::worker
