// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's --help and manual page come from its option table: every option of the
// table is described and spelled there as the parser reads it, and nothing else is.
#include <gtest/gtest.h>

#include <string>

#include "worker_shared/option_help.h"
#include "worker_shared/option_parser.h"

namespace pullvex::worker {
namespace {

TEST(OptionHelp, EveryOptionOfTheTableHasHelpAndNoHelpNamesAnUnknownOption) {
  for (const OptionSpelling& option : optionSpellings()) {
    const OptionHelp* help = optionHelp(option.longName);
    ASSERT_NE(help, nullptr) << "--" << option.longName << " has no help text";
    EXPECT_EQ(help->valueName != nullptr, option.value != OptionValue::none) << "--" << option.longName;
  }
  EXPECT_EQ(helpWithoutOption(), "");
}

TEST(OptionHelp, HelpAndManualPageSpellEveryOptionAsTheParserTakesIt) {
  const std::string help = workerHelpText("wget", "9.8.7");
  const std::string page = workerManPage("9.8.7");
  for (const OptionSpelling& option : optionSpellings()) {
    SCOPED_TRACE(option.longName);
    const std::string longForm = "--" + std::string(option.longName);
    EXPECT_NE(help.find(longForm), std::string::npos);
    std::string escaped;
    for (const char c : longForm) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos);
    std::vector<std::string> args{longForm};
    if (option.value == OptionValue::value) args.back() += "=1";
    if (option.value == OptionValue::onOff) args.back() += "=on";
    // Every spelling the help shows is one the parser accepts (values it may refuse).
    const ParseResult parsed = parseWorkerOptions(args);
    EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << parsed.error;
  }
  EXPECT_NE(help.find("9.8.7"), std::string::npos);
  EXPECT_EQ(page.rfind(".TH PULLVEX-WORKER 1", 0), 0u);
}

TEST(OptionHelp, HelpAndVersionAreAnsweredOnlyBeforeTheEndOfOptions) {
  EXPECT_TRUE(helpOrVersionRequest({"--help"}, "wget"));
  EXPECT_TRUE(helpOrVersionRequest({"-t", "3", "-h"}, "wget"));
  EXPECT_NE(helpOrVersionRequest({"-V"}, "wget")->find("Pullvex worker "), std::string::npos);
  EXPECT_FALSE(helpOrVersionRequest({"--", "--help"}, "wget"));
  EXPECT_FALSE(helpOrVersionRequest({"http://127.0.0.1/--help"}, "wget"));
}

}  // namespace
}  // namespace pullvex::worker
