// SPDX-License-Identifier: GPL-3.0-or-later
// Local names that fit the file system: a piece longer than a name may be (a long query
// string) is shortened, keeping its start and its end recognisable.
#pragma once

#include <cstddef>
#include <string>

namespace pullvex::worker {

// Linux file systems take names of up to 255 bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
// Room kept for what the worker and the crawl add to a name: ".html", ".1",
// ".block.999", a temp file's ".pvtmp-XXXXXX".
inline constexpr std::size_t kNameSuffixRoom = 24;
inline constexpr std::size_t kMaxPieceBytes = kMaxNameBytes - kNameSuffixRoom;

// `name` when it has at most kMaxPieceBytes bytes; otherwise its start, "~", a hash of
// the whole name (so two long names stay apart) and its end (the extension, or the last
// bytes of a query), never cutting a UTF-8 letter in two.
[[nodiscard]] std::string fittedName(const std::string& name);

}  // namespace pullvex::worker
