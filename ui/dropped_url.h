// SPDX-License-Identifier: GPL-3.0-or-later
// A link dragged from a browser onto the window: the first http, https or ftp URL of
// its text/uri-list, else its text/plain when that is one such URL and nothing else.
// Local files are not links: they keep their own drop (the file's note).
#pragma once

#include <optional>
#include <string>

class QMimeData;

namespace pullvex {

[[nodiscard]] std::optional<std::string> droppedWebUrl(const QMimeData& data);

}  // namespace pullvex
