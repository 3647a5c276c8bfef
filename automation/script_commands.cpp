// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/script_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "engine/engine_views.h"
#include "platform/cookie_files.h"
#include "platform/step_trace.h"
#include "profiles/command_line.h"
#include "automation/script_template.h"
#include "engine/checksum.h"
#include "worker_shared/content_disposition.h"
#include "worker_shared/curl_url.h"

namespace pullvex {
namespace {

// Builds the table of scripting commands and runs a line of text against it. The line is split
// into words, the first picks the command, and the rest are fitted to its template and reach the
// handler as strings by position. For ADDURL and DOWNLOAD these strings become a handover that is
// checked before a dialog is opened or a download added. With WAIT, the reply may carry a function
// instead of a result, which yields nothing until the answer is there. Results travel as a number
// and an optional reason, written and read by the last two functions.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The cookie file and the checksum are optional, so empty ones pass; a filled one has to pass its
// own check. Control characters in the referer, line ends among them, make the whole handover
// unacceptable.
bool acceptable(const BrowserHandover& handover) {
  const bool plainReferer = std::none_of(handover.referer.begin(), handover.referer.end(),
                                         [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; });
  return plainReferer && (handover.cookieFile.empty() || ownCookieFile(handover.cookieFile)) &&
         (handover.checksum.empty() || parseChecksum(handover.checksum));
}

// The positions follow the command template, after URL, profile and directory at 0 to 2. The size
// tests let a shorter list through with the remaining fields at their defaults. WAIT is a switch,
// which arrives as "1" or as an empty string.
BrowserHandover handoverOf(const std::vector<std::string>& arguments) {
  BrowserHandover handover;
  if (arguments.size() >= 5) {
    handover.referer = arguments[3];
    handover.cookieFile = arguments[4];
  }
  if (arguments.size() >= 7) {
    handover.fileName = worker::serverFileName(arguments[5]);
    handover.wait = !arguments[6].empty();
  }
  if (arguments.size() >= 8) handover.checksum = arguments[7];
  return handover;
}

// An explicit directory wins; without one the profile's is looked up. With no downloads object the
// result stays empty.
std::string saveDirOf(ScriptDownloads* downloads, const std::string& config, const std::string& saveDir) {
  return saveDir.empty() && downloads != nullptr ? downloads->saveDirFor(config) : saveDir;
}

// The answer of a capture (WAIT) whose URL is queued already: that row has it, and
// becomes the selected one.
ScriptReply alreadyQueued() { return {{kScriptOk, "queued"}, {}}; }

ScriptReply downloadReply(const AddDownloadFunction& add, ScriptDownloads* downloads,
                          const std::vector<std::string>& a) {
  const BrowserHandover handover = handoverOf(a);
  // The order of these tests matters: selectUnfinished changes the selection, and the cookie file
  // is removed afterwards, so both happen only for a handover that passed acceptable.
  if (handover.wait && downloads != nullptr && acceptable(handover) && downloads->selectUnfinished(a[0])) {
    removeCookieFile(handover.cookieFile);
    return alreadyQueued();
  }
  // rexxDownload answers kScriptOk even when the add function refuses. This wrapper keeps the real
  // outcome, so that a waiting caller gets an error instead of the answer of some other download.
  AddResult added = AddResult::refused;
  const AddDownloadFunction counted = [&](const DownloadRequest& request) {
    added = add ? add(request) : AddResult::refused;
    return added;
  };
  const ScriptResult result = rexxDownload(counted, a[0], a[1], saveDirOf(downloads, a[1], a[2]), handover);
  if (!handover.wait || downloads == nullptr || result.code != kScriptOk) return {result, {}};
  if (added != AddResult::added) return {{kScriptError, "Pullvex did not take the download"}, {}};
  // Asked for directly after the add, while the row just added is still the newest.
  return {{}, downloads->firstAnswerOfNewest()};
}

// ADDURL WAIT: the user's answer in the dialog, then the download's first answer.
ScriptReply addUrlReply(UrlDialogOpener& dialog, ScriptDownloads* downloads, const std::vector<std::string>& a) {
  BrowserHandover handover = handoverOf(a);
  if (handover.wait && downloads != nullptr && acceptable(handover) && downloads->selectUnfinished(a[0])) {
    removeCookieFile(handover.cookieFile);
    return alreadyQueued();
  }
  const std::string saveDir = saveDirOf(downloads, a[1], a[2]);
  if (!handover.wait || downloads == nullptr) return {{rexxAddUrl(dialog, a[0], a[1], saveDir, handover), {}}, {}};
  // Shared by the dialog's callback and the function returned below, since both can be used after
  // this call has ended. The inner optional stays empty until the user has answered.
  auto outcome = std::make_shared<std::optional<DialogOutcome>>();
  // Has to be set before rexxAddUrl, which copies it into the dialog's fill. Only the first
  // outcome is kept; later calls change nothing.
  handover.dialogClosed = [outcome](DialogOutcome how) {
    if (!*outcome) *outcome = how;
  };
  const int code = rexxAddUrl(dialog, a[0], a[1], saveDir, handover);
  if (code != kScriptOk) return {{code, {}}, {}};
  PendingAnswer download;
  return {{}, [outcome, downloads, download]() mutable -> std::optional<ScriptResult> {
            // No value means that the dialog is still open and the caller has to ask again.
            if (!*outcome) return std::nullopt;
            switch (**outcome) {
              case DialogOutcome::cancelled:
                return ScriptResult{kScriptError, "cancelled in the dialog"};
              case DialogOutcome::listed:
                return ScriptResult{kScriptOk, "added to the list"};
              case DialogOutcome::started:
                break;
            }
            // Reached only after the dialog started a download. The answer function is fetched on
            // the first such look and kept in the mutable capture, so later looks ask about the
            // same download.
            if (!download) download = downloads->firstAnswerOfNewest();
            return download();
          }};
}

}  // namespace

// kScriptOk says that the dialog was asked to open, not that the user agreed; the user's decision
// comes through the closed callback. An empty profile name becomes "Default" here, whereas
// rexxDownload passes it on unchanged.
int rexxAddUrl(UrlDialogOpener& dialog, const std::string& url, const std::string& config, const std::string& saveDir,
               const BrowserHandover& handover) {
  if (!acceptable(handover)) return kScriptError;
  DialogFill fill;
  fill.url = url;
  fill.profileName = config.empty() ? std::string("Default") : config;
  fill.saveDir = saveDir;
  fill.referer = handover.referer;
  fill.cookieFile = handover.cookieFile;
  fill.fileName = handover.fileName;
  fill.checksum = handover.checksum;
  fill.closed = handover.dialogClosed;
  dialog.openUrlDialog(fill);
  return kScriptOk;
}

ScriptResult rexxDownload(const AddDownloadFunction& addDownload, const std::string& url, const std::string& config,
                          const std::string& saveDir, const BrowserHandover& handover) {
  traceStep("command");
  if (!acceptable(handover)) return {kScriptError, {}};
  if (!worker::isDownloadUrl(url)) return {kScriptError, "not an http, https or ftp URL: " + url};
  DownloadRequest request;
  request.fromDialog = 0;
  request.startNow = 1;
  request.profileName = config;
  request.url = url;
  request.saveDir = saveDir;
  request.referer = handover.referer;
  request.cookieFile = handover.cookieFile;
  request.fileName = handover.fileName;
  request.checksum = handover.checksum;
  // What happens then is the download's affair; a download that never came to be
  // leaves no cookies behind.
  const AddResult added = addDownload ? addDownload(request) : AddResult::refused;
  if (added != AddResult::added) removeCookieFile(request.cookieFile);
  // Of the unsuccessful outcomes only an unknown profile turns into an error code. A refused
  // download is still answered with kScriptOk, which is why downloadReply records the outcome
  // itself.
  if (added == AddResult::unknownProfile) return {kScriptError, "no download profile named " + config};
  return {kScriptOk, {}};
}

// The handlers hold the dialog by reference and downloads as a plain pointer, so both must outlive
// the returned commands. downloads may be null; WAIT then has no effect. The 8 must equal the
// number of items in the template, or running the command fails.
std::vector<ScriptCommand> pullvexScriptCommands(UrlDialogOpener& dialog, AddDownloadFunction addDownload,
                                                 ScriptDownloads* downloads) {
  std::vector<ScriptCommand> commands;
  commands.push_back(
    {"ADDURL", std::string(kBrowserUrlCommandTemplate), 8, nullptr,
     [&dialog, downloads](const std::vector<std::string>& a) { return addUrlReply(dialog, downloads, a); }});
  commands.push_back({"DOWNLOAD", std::string(kBrowserUrlCommandTemplate), 8, nullptr,
                      [add = std::move(addDownload), downloads](const std::vector<std::string>& a) {
                        return downloadReply(add, downloads, a);
                      }});
  return commands;
}

std::vector<ScriptCommand> queueScriptCommands(std::function<void()> startQueue, std::function<void()> stopQueue) {
  // Wraps a plain action as a handler that ignores its arguments. An empty action still answers
  // kScriptOk.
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

namespace {

// The empty token passes, which is what RAISE without TOKEN delivers. Blanks, control characters
// and bytes from 0x7f up are refused, whether char is signed or not: a negative value fails the
// first comparison, a large one the second.
bool plainToken(std::string_view token) {
  return token.size() <= kMaxActivationToken &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

std::vector<ScriptCommand> raiseScriptCommands(std::function<void(const std::string& token)> raise) {
  std::vector<ScriptCommand> commands;
  commands.push_back({"RAISE", "TOKEN/K", 1, [raise = std::move(raise)](const std::vector<std::string>& a) {
                        if (!plainToken(a[0])) return kScriptError;
                        if (raise) raise(a[0]);
                        return kScriptOk;
                      }});
  return commands;
}

// The listing is produced anew for each LIST and travels as the reason of a zero code.
std::vector<ScriptCommand> listScriptCommands(std::function<std::string()> listing) {
  std::vector<ScriptCommand> commands;
  commands.push_back({"LIST", "", 0, nullptr, [listing = std::move(listing)](const std::vector<std::string>&) {
                        return ScriptReply{{kScriptOk, listing ? listing() : std::string()}, {}};
                      }});
  return commands;
}

ScriptResult runScriptCommand(const std::vector<ScriptCommand>& commands, std::string_view line) {
  // A deferred answer is looked at just once here, so a WAIT that is still open comes back as
  // kScriptOk without a reason.
  ScriptReply reply = runScriptCommandReply(commands, line);
  if (!reply.later) return reply.now;
  // No port to answer later: the first look is the answer.
  std::optional<ScriptResult> result = reply.later();
  return result ? *result : ScriptResult{kScriptOk, {}};
}

// Each failure before the handler gives kScriptError with its own reason, and the handler has not
// run then.
ScriptReply runScriptCommandReply(const std::vector<ScriptCommand>& commands, std::string_view line) {
  std::vector<std::string> words = splitCommandLine(line);
  if (words.empty()) return {{kScriptError, "no command"}, {}};
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const ScriptCommand& c) { return sameNameIgnoringCase(c.name, words[0]); });
  if (command == commands.end()) return {{kScriptError, "unknown command " + words[0]}, {}};
  // A command without arguments has an empty template.
  const std::optional<std::vector<TemplateItem>> items =
    command->argTemplate.empty() ? std::optional(std::vector<TemplateItem>{}) : parseTemplate(command->argTemplate);
  // Handlers index their arguments without checking the size, so a template that yields another
  // number of items than the command declares must stop here.
  if (!items || static_cast<int>(items->size()) != command->argumentCount)
    return {{kScriptError, std::string(kBadTemplate)}, {}};
  // Without the command's name the remaining words are just what the template describes.
  words.erase(words.begin());
  ParsedArguments parsed = parseArguments(*items, words);
  if (!parsed.ok) return {{kScriptError, parsed.error}, {}};
  std::vector<std::string> values;
  values.reserve(parsed.values.size());
  // Builds exactly one string per template item, in template order. An item not given becomes an
  // empty string, so a handler cannot tell it from one given empty; a switch becomes "1" or "".
  for (std::size_t i = 0; i < parsed.values.size(); ++i) {
    std::optional<std::string>& value = parsed.values[i];
    if ((*items)[i].isSwitch)
      values.emplace_back(value ? "1" : "");
    else
      values.push_back(value ? std::move(*value) : std::string());
  }
  // The reply handler takes precedence over the plain one. A command with neither answers
  // kScriptOk.
  if (command->replyHandler) return command->replyHandler(values);
  return {{command->handler ? command->handler(values) : kScriptOk, {}}, {}};
}

std::string formatScriptResult(const ScriptResult& result) {
  std::string text = std::to_string(result.code);
  if (!result.reason.empty()) text += " " + result.reason;
  return text;
}

// For "10 no command" the number ends at the blank, giving code 10 and the reason "no command";
// "0" alone gives code 0 and no reason. An empty text, a number too large for the code, or "10x"
// yields nothing. Only one blank is skipped, so further ones belong to the reason.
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
