// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/browser_host.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <sstream>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/program_settings.h"
#include "platform/cookie_files.h"
#include "platform/fd_io.h"
#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "automation/native_messaging.h"
#include "automation/pattern_match.h"
#include "automation/script_commands.h"
#include "app/settings_file.h"
#include "worker_shared/curl_url.h"

namespace pullvex {
namespace {

using Json = nlohmann::json;

// Answers a browser's framed JSON messages, one at a time, until the stream ends. Each frame is
// parsed and then either answered with the program's status or handed over as a script command:
// the link is matched against a pattern, fitting cookies are written to a file, and the command
// line is sent to the running program. Its result code and reason become the JSON answer. The loop
// reads no new frame before the last answer is written, so a command that waits holds up the
// messages behind it. Bytes that are not valid UTF-8 are replaced in the answers, since the JSON
// library would otherwise throw.
std::string dumped(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string errorAnswer(std::string_view why) { return dumped(Json{{"error", why}}); }

// The settings are read from disk at each call, so a pattern saved while the host runs is used for
// the next message. A failed load is ignored; an empty pattern falls back to the built-in one.
std::string clipboardPattern() {
  ProgramSettings settings;
  ProfileNameTable profiles;
  (void)loadSettings(programSettingsDirs(), settings, profiles);
  return settings.clipboardPattern.empty() ? std::string(kDefaultClipboardPattern) : settings.clipboardPattern;
}

// Only tries to connect: no command is sent, and the connection is dropped at once.
bool pullvexReachable(const BrowserHostOptions& options) {
  return connectPort(kScriptPortName, options.client.connectTimeout).ok();
}

// CONFIG and SAVEDIR are sent even when empty, while the words below are left out.
// joinCommandArguments makes one line of the separate words, so values are not joined by hand
// here.
std::string commandLineOf(const BrowserMessage& message, const std::string& cookieFile) {
  std::vector<std::string> words{message.command, "URL=" + message.url, "CONFIG=" + message.config,
                                 "SAVEDIR=" + message.saveDir};
  if (!message.referrer.empty()) words.push_back("REFERER=" + message.referrer);
  if (!cookieFile.empty()) words.push_back("COOKIES=" + cookieFile);
  if (!message.fileName.empty()) words.push_back("NAME=" + message.fileName);
  if (message.wait) words.emplace_back("WAIT");
  return joinCommandArguments(words);
}

std::string lowerCase(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 127 can have, hence
  // the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the browser would send the cookie to the URL's host: its domain is the
// host, or (a domain cookie) the host lies below it; a secure cookie only over https.
bool cookieFitsUrl(const BrowserCookie& cookie, const worker::UrlParts& url) {
  if (cookie.secure && url.scheme != "https") return false;
  const std::string host = lowerCase(url.host);
  std::string domain = lowerCase(cookie.domain);
  if (domain.starts_with('.')) domain.erase(0, 1);
  if (domain.empty()) return false;
  if (host == domain) return true;
  return !cookie.hostOnly && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::vector<BrowserCookie> cookiesForUrl(const std::vector<BrowserCookie>& cookies, const std::string& url) {
  const std::optional<worker::UrlParts> parts = worker::parseUrl(url);
  std::vector<BrowserCookie> kept;
  // A URL that cannot be parsed gets no cookies, but the link itself is still handed over.
  if (!parts) return kept;
  std::copy_if(cookies.begin(), cookies.end(), std::back_inserter(kept),
               [&](const BrowserCookie& cookie) { return cookieFitsUrl(cookie, *parts); });
  return kept;
}

std::string handOver(const BrowserMessage& message, const BrowserHostOptions& options) {
  // Without "match" no filter applies; an empty "match" asks for the user's stored pattern, any
  // other text is the pattern itself.
  if (message.match) {
    const std::string pattern = message.match->empty() ? clipboardPattern() : *message.match;
    // The browser's file name counts as well as the URL: a link's URL often ends in a
    // number or a query.
    const bool matches =
      patternMatches(pattern, message.url) || (!message.fileName.empty() && patternMatches(pattern, message.fileName));
    if (!matches) return dumped(Json{{"taken", false}});
  }
  std::string cookieFile;
  if (const std::vector<BrowserCookie> cookies = cookiesForUrl(message.cookies, message.url); !cookies.empty()) {
    PlatformResult<std::filesystem::path> written = writeCookieFile(cookieFileText(cookies));
    // The command is not sent without its cookies: a failed write ends the hand-over with an
    // error.
    if (!written) return errorAnswer(written.error().message);
    cookieFile = written.value().string();
  }
  std::ostringstream problems;
  ScriptClientOptions client = options.client;
  // WAIT delays the reply, so the timeout is raised to at least kWaitReplyTimeout; a longer one
  // set by the caller stays.
  if (message.wait) client.replyTimeout = std::max(client.replyTimeout, kWaitReplyTimeout);
  const ScriptAnswer answer = askScriptCommand(commandLineOf(message, cookieFile), problems, client);
  const int code = answer.code;
  // Pullvex owns the file once it took the command; otherwise nobody needs it.
  if (code != kScriptOk) removeCookieFile(cookieFile);
  // The client's words are for a terminal: the extension shows them without its name.
  std::string reason = answer.reason.empty() ? problems.str() : answer.reason;
  // 13 is the length of "pullvex-cmd: " with its space.
  if (reason.starts_with("pullvex-cmd: ")) reason.erase(0, 13);
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return dumped(Json{{"taken", code == kScriptOk}, {"result", code}, {"reason", reason}});
}

}  // namespace

std::string answerBrowserMessage(std::string_view json, const BrowserHostOptions& options) {
  const ParsedBrowserMessage parsed = parseBrowserMessage(json);
  // A message that fails to parse gets an error answer but does not end the host, because its
  // frame was read whole.
  if (!parsed.message) return errorAnswer(parsed.error);
  const BrowserMessage& message = *parsed.message;
  if (message.action == BrowserAction::status)
    return dumped(Json{{"reachable", pullvexReachable(options)}, {"pattern", clipboardPattern()}});
  return handOver(message, options);
}

int runBrowserHost(int in, int out, const BrowserHostOptions& options) {
  for (;;) {
    const Frame frame = readFrame(in);
    switch (frame.status) {
      case FrameStatus::ended:
        return 0;
      // After a broken frame the start of the next one is unknown, so the host answers once and
      // stops. A failed write changes nothing here, as the result is 1 anyway.
      case FrameStatus::truncated:
        (void)writeAll(out, frameOf(errorAnswer("the message is cut short")));
        return 1;
      case FrameStatus::tooLong:
        (void)writeAll(out, frameOf(errorAnswer("the message is longer than 1 MiB")));
        return 1;
      case FrameStatus::complete:
        break;
    }
    // When the answer cannot be written there is nobody left to serve.
    if (writeAll(out, frameOf(answerBrowserMessage(frame.body, options))) != 0) return 1;
  }
}

int browserHostMain(int argc, char** argv) {
  // A browser passes the extension's origin (Chromium) or the manifest's path and the
  // extension's ID (Firefox); only a person asks for help.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf("usage: pullvex-browser-host\n"
                "The native messaging host of the Pullvex browser extension: a browser starts it\n"
                "and sends it links on standard input. \"pullvex-cmd --install-browser-host\"\n"
                "tells this user's Chromium, Chrome and Firefox where it is.\n");
    return 0;
  }
  // From here on standard output carries frames only; any other text printed there would break the
  // browser's reading.
  return runBrowserHost(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace pullvex
