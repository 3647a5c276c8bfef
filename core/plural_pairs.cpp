// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that a count completes, as singular/plural pairs of message ids. Two pairs
// may share a plural.
#include "core/message_table.h"

#include <algorithm>
#include <iterator>

namespace pullvex {

namespace {

// One pair a line, {singular, plural}: locale/update_pot.py reads them so.
// clang-format off
constexpr PluralPair pairs[] = {
    {101, 100},  // " file downloaded" / " files downloaded"
    {155, 154},
    {192, 154},
    {445, 446},  // " second" / " seconds"
    {470, 461},  // " segment is used" / " segments are used"
    {531, 532},  // " file" / " files"
    {538, 539},  // " more waiting", one and more
    {604, 605},  // " download was loaded.\n" / " downloads were loaded.\n"
};
// clang-format on

}  // namespace

std::span<const PluralPair> pluralPairs() { return pairs; }

int pluralIdOf(int singularId) {
  const auto* found = std::find_if(std::begin(pairs), std::end(pairs),
                                   [singularId](const PluralPair& pair) { return pair.singularId == singularId; });
  return found == std::end(pairs) ? singularId : found->pluralId;
}

}  // namespace pullvex
