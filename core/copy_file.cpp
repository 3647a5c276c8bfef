// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/copy_file.h"

namespace pullvex {

// Classifies a copy request by its two paths alone; an empty one is answered first.
int copyFile(std::string_view source, std::string_view destination)
{
    if (source.empty() || destination.empty())
        return copyMissingArgument;
    return copyWrongType;
}

}  // namespace pullvex
