// SPDX-License-Identifier: GPL-3.0-or-later
// robots.txt: the records for this crawler (its own name, else "*"), their Disallow and
// Allow lines; the longest matching rule decides, allowing wins a tie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pullvex::recursive {

class RobotsRules {
 public:
  RobotsRules() = default;  // allows everything

  // `agentToken` is the crawler's product name ("wget", "pullvex"), matched case-
  // insensitively against User-agent lines. Only the first `maxBytes` are read.
  [[nodiscard]] static RobotsRules parse(std::string_view text, std::string_view agentToken,
                                         std::size_t maxBytes = 512 * 1024);

  // `path` is the URL path with its query, as sent ("/a/b.html?x").
  [[nodiscard]] bool allows(std::string_view path) const;

 private:
  struct Rule {
    std::string prefix;  // escapes normalised
    bool allow = false;
  };
  std::vector<Rule> m_rules;
};

}  // namespace pullvex::recursive
