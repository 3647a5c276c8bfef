// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/recording_views.h"
#include "engine/worker_launcher.h"
#include "automation/script_template.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

using Values = std::vector<std::optional<std::string>>;

// Values come back in the order of the template, not of the line: "savedir" given first still
// fills the third place. Only the first "=" of a word separates keyword and value, so "CONFIG=x=y"
// gives "x=y", and quotes allow blanks or an empty value.
TEST(ScriptTemplate, TakesKeywordsInEitherFormQuotedAndInAnyCase) {
  struct Case {
    const char* line;
    Values values;
  };
  const Case cases[] = {
    {"URL=ftp://h/f.lha CONFIG=Default SAVEDIR=/tmp", {"ftp://h/f.lha", "Default", "/tmp"}},
    {"URL ftp://h/f.lha CONFIG Default SAVEDIR /tmp", {"ftp://h/f.lha", "Default", "/tmp"}},
    {"savedir=/tmp url=http://h/a.zip Config=Default", {"http://h/a.zip", "Default", "/tmp"}},
    {"URL=\"http://h/a b.zip\" CONFIG \"My profile\" SAVEDIR=\"/home/me/new files\"",
     {"http://h/a b.zip", "My profile", "/home/me/new files"}},
    {"URL=http://h/?a=1&b=2 CONFIG=x=y SAVEDIR=\"\"", {"http://h/?a=1&b=2", "x=y", ""}},
    {"URL CONFIG=x CONFIG y SAVEDIR z", {"CONFIG=x", "y", "z"}},  // a keyword's value is the next word
    {"URL=\"say \\\"hi\\\"\" CONFIG=a SAVEDIR=b", {"say \"hi\"", "a", "b"}},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parseArguments("URL/K/A,CONFIG/K/A,SAVEDIR/K/A", c.line);
    EXPECT_TRUE(parsed.ok) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.values, c.values) << c.line;
  }
}

// A word that fits nowhere is reported ahead of a missing argument: "URLS=a CONFIG=b SAVEDIR=c"
// lacks URL too, but the answer is the wrong number of arguments.
TEST(ScriptTemplate, RefusesWhatDoesNotFit) {
  struct Case {
    const char* line;
    std::string error;
  };
  const std::string missing(kRequiredArgumentMissing);
  const Case cases[] = {
    {"", missing + ": URL"},  // the first one missing is named
    {"URL=http://h/a.zip CONFIG=Default", missing + ": SAVEDIR"},
    {"URL=http://h/a.zip CONFIG=Default SAVEDIR", missing + ": SAVEDIR"},   // keyword without value
    {"http://h/a.zip Default /tmp", std::string(kWrongNumberOfArguments)},  // /K: no values by position
    {"URL=a CONFIG=b SAVEDIR=c extra", std::string(kWrongNumberOfArguments)},
    {"URL=a URL=b CONFIG=c SAVEDIR=d", std::string(kWrongNumberOfArguments)},  // given twice
    {"URLS=a CONFIG=b SAVEDIR=c", std::string(kWrongNumberOfArguments)},
  };
  for (const Case& c : cases) {
    const ParsedArguments parsed = parseArguments("URL/K/A,CONFIG/K/A,SAVEDIR/K/A", c.line);
    EXPECT_FALSE(parsed.ok) << c.line;
    EXPECT_EQ(parsed.error, c.error) << c.line;
  }
}

TEST(ScriptTemplate, KnowsPositionsAliasesAndSwitches) {
  // FILE is filled by position, AS is another name for TO, and QUIET takes no value.
  const ParsedArguments parsed = parseArguments("FILE/A,TO=AS/K,QUIET/S", "a.txt as b.txt quiet");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.values, (Values{"a.txt", "b.txt", ""}));
  // A switch that is given yields an empty string, one that is absent yields nullopt, so callers
  // have to test for presence and not for content.
  EXPECT_EQ(parseArguments("FILE/A,QUIET/S", "x").values, (Values{"x", std::nullopt}));
  // An unknown modifier or an empty item makes the template itself invalid, and parseArguments
  // reports that as its own error, whatever the line holds.
  EXPECT_FALSE(parseTemplate("URL/K/Q"));
  EXPECT_FALSE(parseTemplate("URL,,CONFIG"));
  EXPECT_EQ(parseArguments("URL/X", "URL=a").error, kBadTemplate);
}

class ScriptCommandsTest : public ::testing::Test {
 protected:
  ScriptResult run(std::string_view line) { return runScriptCommand(commands, line); }

  test::RecordingUrlDialog dialog;
  std::vector<DownloadRequest> requests;
  // Declared last because it is built from dialog and its handler writes to requests. Members are
  // destroyed in reverse order, so the commands go before both.
  std::vector<ScriptCommand> commands = pullvexScriptCommands(dialog, [this](const DownloadRequest& request) {
    requests.push_back(request);
    return AddResult::refused;  // whatever happens, the command answers 0
  });
};

TEST_F(ScriptCommandsTest, AddUrlOpensTheDialogFilledWithTheThreeValues) {
  const ScriptResult result = run("ADDURL URL=ftp://host/dir/file.lha CONFIG=NoSuchProfile SAVEDIR=/tmp/in");
  EXPECT_EQ(result.code, 0);
  ASSERT_EQ(dialog.opened.size(), 1u);
  const DialogFill& fill = dialog.opened[0];
  EXPECT_EQ(fill.url, "ftp://host/dir/file.lha");
  EXPECT_EQ(fill.profileName, "NoSuchProfile");  // the dialog keeps its default choice for it
  EXPECT_EQ(fill.saveDir, "/tmp/in");
  // One sum covers five flags that a script line cannot set.
  EXPECT_EQ(fill.useInputFile + fill.ftpAuth + fill.httpAuth + fill.priority + fill.editMode, 0);
  EXPECT_TRUE(fill.inputFile.empty() && fill.ftpUser.empty() && fill.ftpPassword.empty() && fill.httpUser.empty() &&
              fill.httpPassword.empty());
  // ADDURL only opens the dialog; the download handler must not have been called.
  EXPECT_TRUE(requests.empty());
}

TEST_F(ScriptCommandsTest, AddUrlWithAnEmptySaveDirLeavesTheFieldToTheProfile) {
  // An empty quoted value counts as given, so the required SAVEDIR is satisfied and the empty text
  // is passed on as it is.
  EXPECT_EQ(run("addurl URL=http://h/a.zip CONFIG=Default SAVEDIR=\"\"").code, 0);
  ASSERT_EQ(dialog.opened.size(), 1u);
  EXPECT_EQ(dialog.opened[0].saveDir, "");
}

TEST_F(ScriptCommandsTest, DownloadStartsAtOnceWithoutADialogAndAnswersZero) {
  EXPECT_EQ(run("DOWNLOAD URL=http://host/f.zip CONFIG=Default SAVEDIR=/tmp").code, 0);
  EXPECT_TRUE(dialog.opened.empty());
  ASSERT_EQ(requests.size(), 1u);
  const DownloadRequest& request = requests[0];
  // These two fields mark the request as one that came without the dialog and is to start at once.
  EXPECT_EQ(request.fromDialog, 0);
  EXPECT_EQ(request.startNow, 1);
  EXPECT_EQ(request.profileName, "Default");
  EXPECT_EQ(request.url, "http://host/f.zip");
  EXPECT_EQ(request.saveDir, "/tmp");
  EXPECT_EQ(request.useInputFile + request.ftpAuth + request.httpAuth + request.priority + request.editMode, 0);
}

TEST_F(ScriptCommandsTest, RefusedLinesNeverReachAHandler) {
  // Covers missing arguments, values without keywords, an unknown command with otherwise good
  // arguments, and lines without any command.
  for (const char* line : {"ADDURL CONFIG=Default SAVEDIR=/tmp", "DOWNLOAD", "DOWNLOAD http://h/a.zip x y",
                           "FETCH URL=a CONFIG=b SAVEDIR=c", "", "   "}) {
    const ScriptResult result = run(line);
    EXPECT_EQ(result.code, kScriptError) << line;
    EXPECT_FALSE(result.reason.empty()) << line;
  }
  // Checked after the loop, so one handler call from any of the lines would show.
  EXPECT_TRUE(dialog.opened.empty());
  EXPECT_TRUE(requests.empty());
  // The parser's message reaches the script unchanged, with the name of the missing argument.
  EXPECT_EQ(run("DOWNLOAD CONFIG=b SAVEDIR=c").reason, std::string(kRequiredArgumentMissing) + ": URL");
}

// STARTQUEUE and STOPQUEUE take no arguments, in any case of their names.
TEST(QueueScriptCommands, StartAndStopTheQueueAndRefuseArguments) {
  std::vector<std::string> calls;
  const std::vector<ScriptCommand> commands =
    queueScriptCommands([&] { calls.push_back("start"); }, [&] { calls.push_back("stop"); });
  EXPECT_EQ(runScriptCommand(commands, "STARTQUEUE").code, kScriptOk);
  EXPECT_EQ(runScriptCommand(commands, "stopqueue").code, kScriptOk);
  EXPECT_EQ(runScriptCommand(commands, "STARTQUEUE now").code, kScriptError);
  EXPECT_EQ(runScriptCommand(commands, "STOPQUEUE URL=x").code, kScriptError);
  // Four lines ran but only two calls were recorded, so the lines with arguments were refused
  // before their handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop"}));
}

// RAISE hands the second start's token on as it came; one that could carry anything but
// a plain token is refused and raises nothing.
TEST(RaiseScriptCommand, PassesAPlainTokenAndRefusesOthers) {
  std::vector<std::string> tokens;
  const std::vector<ScriptCommand> commands = raiseScriptCommands([&](const std::string& t) { tokens.push_back(t); });
  // TOKEN is optional. If given, it may hold no blank or tab and may not be longer than
  // kMaxActivationToken; the last but one case is a single character over that.
  const struct {
    std::string line;
    int code;
  } cases[] = {
    {"RAISE TOKEN=kde-launch-1_TIME4711", kScriptOk},
    {"raise TOKEN=", kScriptOk},
    {"RAISE", kScriptOk},
    {"RAISE TOKEN=\"two words\"", kScriptError},
    {"RAISE TOKEN=\"tab\there\"", kScriptError},
    {"RAISE TOKEN=" + std::string(kMaxActivationToken + 1, 'x'), kScriptError},
    {"RAISE now", kScriptError},
  };
  for (const auto& c : cases) EXPECT_EQ(runScriptCommand(commands, c.line).code, c.code) << c.line;
  // Three of the seven lines are accepted. An empty TOKEN and a missing one both reach the handler
  // as an empty string.
  EXPECT_EQ(tokens, (std::vector<std::string>{"kde-launch-1_TIME4711", "", ""}));
}

TEST(ScriptResultText, RoundTrips) {
  // Without a reason there is no trailing space, just the code.
  EXPECT_EQ(formatScriptResult({0, ""}), "0");
  EXPECT_EQ(formatScriptResult({10, "required argument missing"}), "10 required argument missing");
  const std::optional<ScriptResult> parsed = parseScriptResult("10 required argument missing");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->code, 10);
  EXPECT_EQ(parsed->reason, "required argument missing");
  EXPECT_EQ(parseScriptResult("0")->code, 0);
  // The text has to start with a number that ends at a space or at the end of the text, so "5x" is
  // refused and not read as 5.
  EXPECT_FALSE(parseScriptResult(""));
  EXPECT_FALSE(parseScriptResult("ok"));
  EXPECT_FALSE(parseScriptResult("5x"));
}

// DOWNLOAD through the real launcher: 0 whether the download starts or not; 10 with
// the reason for what no download can come from.
TEST(RexxDownload, AnswersZeroWhateverHappensToTheDownload) {
  test::TempDir root{"pullvex-rexx"};
  test::PullvexEnvOverride dirs{root.path()};
  DownloadList list;
  MessageTable messages;
  ProgramSettings settings;
  ProfileNameTable profiles;
  test::RecordingMainWindow window;
  test::RecordingSegmentWarning warning;
  test::RecordingUrlDialog dialog;
  test::RecordingErrors errors;
  test::FakeClock clock;
  // The test reads list and errors directly to see what the engine did. They are declared before
  // it and so outlive it.
  Engine engine{list, messages, settings, profiles, window, warning, dialog, errors, clock};
  LauncherOptions options;
  // No such file exists, so no worker can run and the test needs no network.
  options.workerPath = root.path() / "no-such-worker";
  options.progDir = root.path();
  options.handshakeTimeout = std::chrono::milliseconds(2000);
  WorkerLauncher launcher(engine, options);
  const AddDownloadFunction add = [&launcher](const DownloadRequest& r) { return launcher.addDownload(r); };

  // No profile at all: refused with its message, still 0.
  EXPECT_EQ(rexxDownload(add, "http://127.0.0.1:1/a.zip", "Default", "/tmp").code, 0);
  EXPECT_EQ(list.rowCount(), 0);
  ASSERT_EQ(errors.shown.size(), 1u);

  // "Default" is deliberately second, so that the last part can tell a choice by name from a
  // choice of the first profile.
  profiles.assign({"Other", "Default"});
  struct Refused {
    const char* url;
    const char* config;
    const char* reason;
  };
  // The reason repeats the profile name or URL that was refused. An address without a scheme is
  // not completed to http but refused as well.
  for (const Refused& c :
       {Refused{"http://127.0.0.1:1/a.zip", "NoSuchProfile", "no download profile named NoSuchProfile"},
        Refused{"hello world", "Default", "not an http, https or ftp URL: hello world"},
        Refused{"file:///etc/passwd", "Default", "not an http, https or ftp URL: file:///etc/passwd"},
        Refused{"127.0.0.1/a.zip", "", "not an http, https or ftp URL: 127.0.0.1/a.zip"}}) {
    const ScriptResult refused = rexxDownload(add, c.url, c.config, root.path().string());
    EXPECT_EQ(refused.code, kScriptError) << c.url;
    EXPECT_EQ(refused.reason, c.reason);
  }
  EXPECT_EQ(list.rowCount(), 0);
  // Still the one error from the call without profiles: these refusals go back to the script as a
  // result and are not shown to the user.
  ASSERT_EQ(errors.shown.size(), 1u);

  // No CONFIG: the "Default" profile, not the first; a worker that cannot start gives a
  // failed row, and 0.
  EXPECT_EQ(rexxDownload(add, "http://127.0.0.1:1/a.zip", "", root.path().string()).code, 0);
  ASSERT_EQ(list.rowCount(), 1);
  // The first row at the top level, and the only one, since the refused calls added none.
  const DownloadEntry* entry = list.entry(list.childAt(noRow, 0));
  EXPECT_EQ(entry->urlText, "http://127.0.0.1:1/a.zip");
  EXPECT_EQ(entry->profileName, "Default");
  EXPECT_EQ(entry->saveDir, root.path().string());
  EXPECT_EQ(entry->state, stateFailed);
}

}  // namespace
}  // namespace pullvex
