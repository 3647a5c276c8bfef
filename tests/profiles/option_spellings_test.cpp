// SPDX-License-Identifier: GPL-3.0-or-later
// Every option the command-line builder can write must be one the worker accepts: the
// builder's spellings are fed, as the launcher splits them, to the worker's own parser.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/command_line.h"
#include "profiles/worker_options.h"
#include "worker_shared/option_parser.h"

namespace pullvex {
namespace {

// Every text and number set, every choice on its second entry, and the flags as given.
DownloadProfile everyValueSet(const std::vector<ProfileProperty>& flagsOn) {
  DownloadProfile profile;
  for (int number = 1; number <= kProfilePropertyCount; ++number) {
    const ProfileProperty property = propertyAt(number);
    switch (propertyKind(property)) {
      case PropertyKind::Text:
        profile.setText(property, property == ProfileProperty::Header ? "X-A: 1" : "1");
        break;
      case PropertyKind::NumberText:
        profile.setText(property, "5");
        break;
      case PropertyKind::Choice:
        profile.setInteger(property, 1);
        break;
      case PropertyKind::Flag:
        break;
    }
  }
  for (const ProfileProperty flag : flagsOn) profile.setInteger(flag, 1);
  return profile;
}

// The worker's arguments as the launcher hands them over: the line split by the one
// quoting rule, with a URL behind.
std::vector<std::string> workerArguments(const DownloadProfile& profile) {
  ProfileCommandLine options;
  appendProfileOptions(decodeProfile(encodeProfile(profile)), options);
  std::vector<std::string> words = splitCommandLine(options.commandLine);
  words.emplace_back("http://127.0.0.1/file");
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += "[" + word + "] ";
  return line;
}

TEST(OptionSpellings, EveryOptionTheBuilderWritesIsOneTheWorkerAccepts) {
  for (int number = 1; number <= kProfilePropertyCount; ++number) {
    const ProfileProperty property = propertyAt(number);
    if (propertyKind(property) != PropertyKind::Flag) continue;
    const std::vector<std::string> args = workerArguments(everyValueSet({property}));
    SCOPED_TRACE(propertyId(number) + ": " + joined(args));
    const worker::ParseResult parsed = worker::parseWorkerOptions(args);
    EXPECT_TRUE(parsed.options.has_value()) << parsed.error;
  }
}

}  // namespace
}  // namespace pullvex
