// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

namespace pullvex {

std::string_view builtinMessage(int id)
{
    (void)id;
    return {};
}

}  // namespace pullvex
