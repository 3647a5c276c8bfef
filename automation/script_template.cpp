// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_template.h"

#include <algorithm>
#include <cctype>

#include "profiles/command_line.h"

namespace pullvex {
namespace {

// Empty parts are kept, so "A,,B" gives three parts and an empty text gives one. The parts are
// views into the text and must not outlive it.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool sameWordIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The item that has this keyword; -1 when none.
int itemNamed(const std::vector<TemplateItem>& items, std::string_view word) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const std::string& name : items[i].names) {
      if (sameWordIgnoringCase(name, word)) return static_cast<int>(i);
    }
  }
  return -1;
}

// Values collected so far are left behind: a refusal carries only its reason.
ParsedArguments refused(std::string_view why) {
  ParsedArguments result;
  result.error = std::string(why);
  return result;
}

}  // namespace

// "URL/K/A" becomes one required keyword item, and "A=B/K" one item that answers to both names. An
// empty template gives none, because its single part has an empty name.
std::optional<std::vector<TemplateItem>> parseTemplate(std::string_view argTemplate) {
  std::vector<TemplateItem> items;
  for (std::string_view part : splitAt(argTemplate, ',')) {
    const std::vector<std::string_view> pieces = splitAt(part, '/');
    TemplateItem item;
    for (std::string_view name : splitAt(pieces.front(), '=')) {
      if (name.empty()) return std::nullopt;
      item.names.emplace_back(name);
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      // Each qualifier is a single letter, so "/KA" and a trailing slash both make the template
      // invalid.
      if (pieces[i].size() != 1) return std::nullopt;
      switch (std::toupper(static_cast<unsigned char>(pieces[i].front()))) {
        case 'K':
          item.keyword = true;
          break;
        case 'A':
          item.required = true;
          break;
        case 'S':
          item.isSwitch = true;
          break;
        default:
          return std::nullopt;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Each word is tried as NAME=value, then as a bare keyword or switch, and last as a value by
// position. Values stay in template order, and an unset one differs from one given as empty.
ParsedArguments parseArguments(const std::vector<TemplateItem>& items, const std::vector<std::string>& words) {
  ParsedArguments result;
  result.values.resize(items.size());
  auto give = [&](int index, std::string value) {
    // An empty value counts as given: "CONFIG= CONFIG=x" is refused.
    if (result.values[static_cast<std::size_t>(index)]) return false;  // given twice
    result.values[static_cast<std::size_t>(index)] = std::move(value);
    return true;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos && equals > 0) {
      const int index = itemNamed(items, std::string_view(word).substr(0, equals));
      if (index >= 0) {
        // A switch takes no value, so "WAIT=1" is refused.
        if (items[static_cast<std::size_t>(index)].isSwitch || !give(index, word.substr(equals + 1)))
          return refused(kWrongNumberOfArguments);
        continue;
      }
    }
    if (const int index = itemNamed(items, word); index >= 0) {
      if (items[static_cast<std::size_t>(index)].isSwitch) {
        // The empty value only marks the switch as present; giving it twice is refused.
        if (!give(index, "")) return refused(kWrongNumberOfArguments);
        continue;
      }
      if (i + 1 >= words.size())
        return refused(std::string(kRequiredArgumentMissing) + ": " +
                       items[static_cast<std::size_t>(index)].names.front());
      // The next word is taken as the value even if it is itself a keyword: "URL CONFIG" sets URL
      // to "CONFIG". The increment keeps it from being read again.
      if (!give(index, words[++i])) return refused(kWrongNumberOfArguments);
      continue;
    }
    // A value by position goes to the first free item that takes one.
    bool placed = false;
    for (std::size_t k = 0; k < items.size() && !placed; ++k) {
      if (items[k].keyword || items[k].isSwitch || result.values[k]) continue;
      result.values[k] = word;
      placed = true;
    }
    if (!placed) return refused(kWrongNumberOfArguments);
  }
  // Checked only after the last word, since keywords may come in any order. "URL=" satisfies a
  // required URL, with an empty value.
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (items[k].required && !result.values[k])
      return refused(std::string(kRequiredArgumentMissing) + ": " + items[k].names.front());
  }
  result.ok = true;
  return result;
}

ParsedArguments parseArguments(std::string_view argTemplate, std::string_view argumentLine) {
  const std::optional<std::vector<TemplateItem>> items = parseTemplate(argTemplate);
  // A bad template is reported whatever the line holds, before the line is split.
  if (!items) return refused(kBadTemplate);
  return parseArguments(*items, splitCommandLine(argumentLine));
}

}  // namespace pullvex
