// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts beyond the message table, keyed by id like the table's and
// translated through the same catalog. Each block of ids belongs to one part of the
// program; a block's ids stay in order and a new text takes the next free id of its
// block.
#include "core/message_table.h"

#include <algorithm>

namespace pullvex {

namespace {

struct ProgramText {
    int id;
    std::string_view text;
};

constexpr ProgramText programTexts[] = {
    // Worker reports and the download engine: 440..499

    // Windows: 500..539

    // Installation, command-line help, notifications, desktop: 540..579

    // The self-running queue: 580..609

    // Browser hand-off: 610..629

    // Segments and reliability: 630..649

    // Worker HTTP and FTP answers: 650..669

    // Recursive retrieval: 670..689

    {messageIdLimit - 1, ""},  // end of the list; keeps it non-empty
};

constexpr bool idsAscendAboveTheTable()
{
    int previous = messageCount - 1;
    for (const ProgramText& entry : programTexts) {
        if (entry.id <= previous || entry.id >= messageIdLimit)
            return false;
        previous = entry.id;
    }
    return true;
}
static_assert(idsAscendAboveTheTable(), "program text ids ascend from messageCount, below messageIdLimit");

}  // namespace

std::string_view programText(int id)
{
    const auto* end = std::end(programTexts);
    const auto* found =
        std::lower_bound(std::begin(programTexts), end, id, [](const ProgramText& e, int wanted) { return e.id < wanted; });
    return found != end && found->id == id ? found->text : std::string_view{};
}

}  // namespace pullvex
