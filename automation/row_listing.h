// SPDX-License-Identifier: GPL-3.0-or-later
// The downloads as scripts see them (pullvex-cmd LIST, the D-Bus List): one summary
// per top-level row, in list order, the URL without user name and password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/download_list.h"

namespace pullvex {

class MessageTable;

struct RowSummary {
  std::uint64_t id = 0;  // the row, the same for as long as it is in the list
  std::string url;
  std::string file;   // the saved file, empty when none yet
  std::string state;  // "waiting", "working", "failed" or "done"
  std::int64_t bytes = 0;
  std::int64_t size = 0;   // 0 when not known
  std::int64_t speed = 0;  // bytes a second
  std::string reason;      // the Info text, with a failure's reason
};

[[nodiscard]] RowSummary summaryOf(RowId row, const DownloadEntry& entry, const MessageTable& messages);
[[nodiscard]] std::vector<RowSummary> listRows(const DownloadList& list, const MessageTable& messages);
// One line, the fields in the order above, separated by tabs (tabs and line ends within
// a text become blanks).
[[nodiscard]] std::string rowLine(const RowSummary& summary);
// Every row's line, each ended by a newline, as many whole lines as fit one answer of
// the scripting port.
[[nodiscard]] std::string listingText(const DownloadList& list, const MessageTable& messages);

}  // namespace pullvex
