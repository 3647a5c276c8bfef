// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

namespace pullvex {

bool localizeMessages(MessageTable& messages, std::string_view progDir)
{
    (void)messages;
    (void)progDir;
    return false;
}

void closeMessages(MessageTable& messages)
{
    (void)messages;
}

}  // namespace pullvex
