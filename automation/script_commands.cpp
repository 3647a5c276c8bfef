// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "engine/engine_views.h"
#include "platform/cookie_files.h"
#include "platform/step_trace.h"
#include "profiles/command_line.h"
#include "automation/script_template.h"

namespace pullvex {
namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

bool acceptable(const BrowserHandover& handover) {
  const bool plainReferer = std::none_of(handover.referer.begin(), handover.referer.end(),
                                         [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; });
  return plainReferer && (handover.cookieFile.empty() || ownCookieFile(handover.cookieFile));
}

BrowserHandover handoverOf(const std::vector<std::string>& arguments) {
  return arguments.size() >= 5 ? BrowserHandover{arguments[3], arguments[4]} : BrowserHandover{};
}

}  // namespace

int rexxAddUrl(UrlDialogOpener& dialog, const std::string& url, const std::string& config, const std::string& saveDir,
               const BrowserHandover& handover) {
  if (!acceptable(handover)) return kScriptError;
  DialogFill fill;
  fill.url = url;
  fill.profileName = config;
  fill.saveDir = saveDir;
  fill.referer = handover.referer;
  fill.cookieFile = handover.cookieFile;
  dialog.openUrlDialog(fill);
  return kScriptOk;
}

int rexxDownload(const AddDownloadFunction& addDownload, const std::string& url, const std::string& config,
                 const std::string& saveDir, const BrowserHandover& handover) {
  traceStep("command");
  if (!acceptable(handover)) return kScriptError;
  DownloadRequest request;
  request.fromDialog = 0;
  request.startNow = 1;
  request.profileName = config;
  request.url = url;
  request.saveDir = saveDir;
  request.referer = handover.referer;
  request.cookieFile = handover.cookieFile;
  // What happens then is the download's affair; a download that never came to be
  // leaves no cookies behind.
  const AddResult added = addDownload ? addDownload(request) : AddResult::refused;
  if (added != AddResult::added) removeCookieFile(request.cookieFile);
  return kScriptOk;
}

std::vector<ScriptCommand> pullvexScriptCommands(UrlDialogOpener& dialog, AddDownloadFunction addDownload) {
  std::vector<ScriptCommand> commands;
  commands.push_back(
    {"ADDURL", std::string(kBrowserUrlCommandTemplate), 5,
     [&dialog](const std::vector<std::string>& a) { return rexxAddUrl(dialog, a[0], a[1], a[2], handoverOf(a)); }});
  commands.push_back({"DOWNLOAD", std::string(kBrowserUrlCommandTemplate), 5,
                      [add = std::move(addDownload)](const std::vector<std::string>& a) {
                        return rexxDownload(add, a[0], a[1], a[2], handoverOf(a));
                      }});
  return commands;
}

std::vector<ScriptCommand> queueScriptCommands(std::function<void()> startQueue, std::function<void()> stopQueue) {
  const auto run = [](std::function<void()> command) {
    return [command = std::move(command)](const std::vector<std::string>&) {
      if (command) command();
      return kScriptOk;
    };
  };
  std::vector<ScriptCommand> commands;
  commands.push_back({"STARTQUEUE", "", 0, run(std::move(startQueue))});
  commands.push_back({"STOPQUEUE", "", 0, run(std::move(stopQueue))});
  return commands;
}

ScriptResult runScriptCommand(const std::vector<ScriptCommand>& commands, std::string_view line) {
  std::vector<std::string> words = splitCommandLine(line);
  if (words.empty()) return {kScriptError, "no command"};
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const ScriptCommand& c) { return sameNameIgnoringCase(c.name, words[0]); });
  if (command == commands.end()) return {kScriptError, "unknown command " + words[0]};
  // A command without arguments has an empty template.
  const std::optional<std::vector<TemplateItem>> items =
    command->argTemplate.empty() ? std::optional(std::vector<TemplateItem>{}) : parseTemplate(command->argTemplate);
  if (!items || static_cast<int>(items->size()) != command->argumentCount)
    return {kScriptError, std::string(kBadTemplate)};
  words.erase(words.begin());
  ParsedArguments parsed = parseArguments(*items, words);
  if (!parsed.ok) return {kScriptError, parsed.error};
  std::vector<std::string> values;
  values.reserve(parsed.values.size());
  for (std::optional<std::string>& value : parsed.values) values.push_back(value ? std::move(*value) : std::string());
  return {command->handler ? command->handler(values) : kScriptOk, {}};
}

std::string formatScriptResult(const ScriptResult& result) {
  std::string text = std::to_string(result.code);
  if (!result.reason.empty()) text += " " + result.reason;
  return text;
}

std::optional<ScriptResult> parseScriptResult(std::string_view reply) {
  ScriptResult result;
  const char* end = reply.data() + reply.size();
  const auto [stop, error] = std::from_chars(reply.data(), end, result.code);
  if (error != std::errc() || stop == reply.data()) return std::nullopt;
  if (stop != end) {
    if (*stop != ' ') return std::nullopt;
    result.reason.assign(stop + 1, end);
  }
  return result;
}

}  // namespace pullvex
