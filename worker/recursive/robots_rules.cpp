// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/robots_rules.h"

#include <cctype>

#include "worker/recursive/ascii_text.h"
#include "worker/recursive/crawl_url.h"

namespace pullvex::recursive {

namespace {

// Turns robots.txt text into prefix rules for one crawler and tests paths against them. parse()
// cuts the text into lines, lets splitLine() reduce each to a lowercase field and a trimmed value,
// and gathers rules for the crawler's own groups and for "*" side by side until it knows which set
// counts. Rules and paths both go through normalizeEscapes(), so that allows() can compare them
// byte by byte.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

struct Line {
  std::string field;
  std::string value;
};

Line splitLine(std::string_view line) {
  const auto hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return {lowered(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))};
}

}  // namespace

RobotsRules RobotsRules::parse(std::string_view text, std::string_view agentToken, std::size_t maxBytes) {
  if (text.size() > maxBytes) text = text.substr(0, maxBytes);
  const std::string token = lowered(agentToken);
  // A group is a run of User-agent lines followed by rules; the crawler's own group
  // wins over "*".
  std::vector<Rule> ownRules;
  std::vector<Rule> anyRules;
  bool ownGroupSeen = false;
  bool inAgents = false;
  bool groupIsOwn = false;
  bool groupIsAny = false;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const Line line = splitLine(text.substr(start, end - start));
    start = end + 1;
    if (line.field == "user-agent") {
      // The first User-agent line after a rule opens a new group; consecutive ones add names to
      // the same group.
      if (!inAgents) groupIsOwn = groupIsAny = false;
      inAgents = true;
      const std::string agent = lowered(line.value);
      if (agent == "*")
        groupIsAny = true;
      else if (!token.empty() && agent.find(token) != std::string::npos)
        groupIsOwn = ownGroupSeen = true;
      continue;
    }
    if (line.field != "disallow" && line.field != "allow") continue;
    inAgents = false;
    const bool allow = line.field == "allow";
    if (line.value.empty()) continue;  // "Disallow:" with nothing allows everything
    Rule rule{normalizeEscapes(line.value), allow};
    if (groupIsOwn) ownRules.push_back(rule);
    if (groupIsAny) anyRules.push_back(std::move(rule));
  }
  RobotsRules rules;
  // An own group counts even when it gave no rules: with an empty "Disallow:" there, the rules of
  // "*" are still dropped.
  rules.m_rules = ownGroupSeen ? std::move(ownRules) : std::move(anyRules);
  return rules;
}

bool RobotsRules::allows(std::string_view path) const {
  const std::string normal = normalizeEscapes(path);
  std::size_t bestLength = 0;
  bool allowed = true;
  for (const Rule& rule : m_rules) {
    if (normal.compare(0, rule.prefix.size(), rule.prefix) != 0) continue;
    // With Disallow "/a" and Allow "/a/b", the path "/a/b.html" matches at length 2, then at 4,
    // and ends up allowed, whatever the order of the rules.
    if (rule.prefix.size() > bestLength || (rule.prefix.size() == bestLength && rule.allow)) {
      bestLength = rule.prefix.size();
      allowed = rule.allow;
    }
  }
  return allowed;
}

}  // namespace pullvex::recursive
