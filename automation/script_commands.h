// SPDX-License-Identifier: GPL-3.0-or-later
// The scripting commands: a table of names, argument templates and handlers, and the
// dispatch of one command line to its handler. A line that does not fit its template
// is refused before any handler runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_views.h"
#include "engine/worker_launcher.h"

namespace pullvex {

// Result codes as scripts see them: 0 done, 10 refused (unknown command, arguments
// that do not fit the template), 20 the command could not be delivered at all.
inline constexpr int kScriptOk = 0;
inline constexpr int kScriptError = 10;
inline constexpr int kScriptFailure = 20;

struct ScriptResult {
  int code = kScriptOk;
  std::string reason;  // empty when there is nothing to say
};

// An answer that comes later: asked again on every tick of the port until it holds
// the result. The port answers the client then.
using PendingAnswer = std::function<std::optional<ScriptResult>()>;

struct ScriptReply {
  ScriptResult now;  // the answer, unless later is set
  PendingAnswer later;
};

// The handler gets the values in template order, every required one present; a switch
// (/S) holds "1" when given, "" when not.
using ScriptHandler = std::function<int(const std::vector<std::string>& arguments)>;
// A handler that may answer later.
using ScriptReplyHandler = std::function<ScriptReply(const std::vector<std::string>& arguments)>;

struct ScriptCommand {
  std::string name;  // compared without regard to case
  std::string argTemplate;
  int argumentCount = 0;
  ScriptHandler handler;
  ScriptReplyHandler replyHandler;  // used instead of handler when set
};

// Without CONFIG the "Default" profile, without SAVEDIR the profile's folder.
inline constexpr std::string_view kUrlCommandTemplate = "URL/K/A,CONFIG/K,SAVEDIR/K";
// ADDURL and DOWNLOAD also take what a browser hands over with a link: the page it was
// on (REFERER) and a cookie file of platform/cookie_files.h (COOKIES). A referer with a
// control character or a COOKIES that names any other file refuses the command.
// NAME is the file name the browser chose: the download is saved under it in the save
// directory, made safe as a server's name is (serverFileName). WAIT holds the answer: DOWNLOAD
// answers once the server's first answer is in ("0 200"; a refusal, an error or no
// answer in time gives 10 and why, and the download goes); ADDURL once the user has
// answered the dialog (Cancel gives 10), then as DOWNLOAD for a started download.
// CHECKSUM is the file's expected digest ("sha256:HEX", also sha512, sha1, md5), checked
// once the download is done; one that is none refuses the command.
inline constexpr std::string_view kBrowserUrlCommandTemplate =
  "URL/K/A,CONFIG/K,SAVEDIR/K,REFERER/K,COOKIES/K,NAME/K,WAIT/S,CHECKSUM/K";

struct BrowserHandover {
  std::string referer;
  std::string cookieFile;
  std::string fileName;
  bool wait = false;
  std::string checksum;
  std::function<void(DialogOutcome)> dialogClosed;  // ADDURL: told how the dialog ended
};

// What the scripting commands ask of the running program besides adding a download.
class ScriptDownloads {
 public:
  virtual ~ScriptDownloads() = default;
  // Where an empty SAVEDIR saves: the profile's own save directory, else the user's
  // download directory; never the working directory.
  [[nodiscard]] virtual std::string saveDirFor(const std::string& config) = 0;
  // A row of this URL that is queued or running (not finished) becomes the selected
  // row; false when there is none.
  virtual bool selectUnfinished(const std::string& url) = 0;
  // The first answer of the download that was added last.
  [[nodiscard]] virtual PendingAnswer firstAnswerOfNewest() = 0;
};

using AddDownloadFunction = std::function<AddResult(const DownloadRequest& request)>;

// ADDURL: the Add/Edit URL dialog with URL, profile name and save directory filled in.
int rexxAddUrl(UrlDialogOpener& dialog, const std::string& url, const std::string& config, const std::string& saveDir,
               const BrowserHandover& handover = {});
// DOWNLOAD: the download added and started at once, no dialog. 0 whatever then happens
// to it; 10 with the reason for a URL that is not http, https or ftp and for a CONFIG
// that names no profile.
ScriptResult rexxDownload(const AddDownloadFunction& addDownload, const std::string& url, const std::string& config,
                          const std::string& saveDir, const BrowserHandover& handover = {});

// "ADDURL" and "DOWNLOAD" with their template and handlers; without downloads an empty
// SAVEDIR stays empty and WAIT answers at once.
[[nodiscard]] std::vector<ScriptCommand> pullvexScriptCommands(UrlDialogOpener& dialog, AddDownloadFunction addDownload,
                                                               ScriptDownloads* downloads = nullptr);

// "STARTQUEUE" and "STOPQUEUE", without arguments: "Start queue" and "Stop queue".
[[nodiscard]]  // LIST: one line a download (automation/row_listing.h) as the answer's text.
[[nodiscard]] std::vector<ScriptCommand>
listScriptCommands(std::function<std::string()> listing);
std::vector<ScriptCommand> queueScriptCommands(std::function<void()> startQueue, std::function<void()> stopQueue);

// RAISE TOKEN/K: the main window to the front, for a second start of the program, with
// that start's activation token. A token of blanks, control or non-ASCII characters,
// or longer than kMaxActivationToken, is refused with 10.
inline constexpr std::size_t kMaxActivationToken = 512;
[[nodiscard]] std::vector<ScriptCommand> raiseScriptCommands(std::function<void(const std::string& token)> raise);

// Splits the line (the program's quoting rule), finds the command by its first word,
// fits the rest to the template and calls the handler.
[[nodiscard]] ScriptResult runScriptCommand(const std::vector<ScriptCommand>& commands, std::string_view line);
// The same, for a handler that may answer later.
[[nodiscard]] ScriptReply runScriptCommandReply(const std::vector<ScriptCommand>& commands, std::string_view line);

// The reply packet's text: the code in decimal, then a blank and the reason if any.
[[nodiscard]] std::string formatScriptResult(const ScriptResult& result);
// The code at the start of a reply (and the reason after it); none when it holds no number.
[[nodiscard]] std::optional<ScriptResult> parseScriptResult(std::string_view reply);

}  // namespace pullvex
