// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind Pullvex acts on is either sent by the worker or named, with a reason, as one
// whose event cannot happen here. "Sent" means named outside a case label in the worker's
// sources, other than its table of terminal lines (worker/terminal_lines.cpp), which
// names the kinds it prints, not the ones it sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/report_effects.h"
#include "platform/report_kinds.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Kind names as declared in the shared header, by number.
std::map<std::int32_t, std::string> declaredNames() {
  std::ifstream in(fs::path(PULLVEX_SOURCE_DIR) / "platform" / "report_kinds.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  std::map<std::int32_t, std::string> names;
  const std::regex declaration(R"(^\s+([A-Za-z]+) = (\d+),)", std::regex::multiline);
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
    names[std::stoi((*it)[2])] = (*it)[1];
  return names;
}

std::string withoutComments(const std::string& line) {
  const auto slash = line.find("//");
  return slash == std::string::npos ? line : line.substr(0, slash);
}

// The kind names the worker's sources use outside case labels.
std::set<std::string> namesTheWorkerSends() {
  std::set<std::string> used;
  const std::regex use(R"((?:ReportKind|Kind|CrawlReport)::([A-Za-z]+))");
  const std::regex caseLabel(R"(^\s*case\s)");
  for (const auto& file : fs::recursive_directory_iterator(fs::path(PULLVEX_SOURCE_DIR) / "worker")) {
    const auto extension = file.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    if (file.path().filename() == "terminal_lines.cpp") continue;
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      line = withoutComments(line);
      if (std::regex_search(line, caseLabel)) continue;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), use); it != std::sregex_iterator(); ++it)
        used.insert((*it)[1]);
    }
  }
  return used;
}

TEST(ReportKindCoverage, EveryActedOnKindIsSentOrCannotHappen) {
  const auto names = declaredNames();
  const auto sent = namesTheWorkerSends();
  std::set<ReportKind> cannotHappen;
  for (const KindThatCannotHappen& entry : kKindsThatCannotHappen) {
    EXPECT_FALSE(entry.reason.empty()) << static_cast<int>(entry.kind);
    EXPECT_TRUE(cannotHappen.insert(entry.kind).second) << "listed twice: " << static_cast<int>(entry.kind);
  }
  int sentCount = 0;
  for (const KindEffect& effect : kindEffects()) {
    const auto number = static_cast<std::int32_t>(effect.kind);
    ASSERT_TRUE(names.count(number)) << number << " has no name in platform/report_kinds.h";
    const bool isSent = sent.count(names.at(number)) != 0;
    const bool isImpossible = cannotHappen.count(effect.kind) != 0;
    sentCount += isSent ? 1 : 0;
    EXPECT_TRUE(isSent || isImpossible) << number << " " << names.at(number)
                                        << " is neither sent by the worker nor listed as impossible";
    EXPECT_FALSE(isSent && isImpossible) << number << " " << names.at(number) << " is sent, yet listed as impossible";
  }
  RecordProperty("kindsSent", sentCount);
  std::cout << "acted-on kinds the worker sends: " << sentCount << " of " << kindEffects().size() << "\n";
}

TEST(ReportKindCoverage, TheImpossibleKindsAreActedOn) {
  for (const KindThatCannotHappen& entry : kKindsThatCannotHappen)
    EXPECT_NE(findKindEffect(static_cast<std::int32_t>(entry.kind)), nullptr) << static_cast<int>(entry.kind);
}

}  // namespace
}  // namespace pullvex
