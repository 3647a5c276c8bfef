// SPDX-License-Identifier: GPL-3.0-or-later
// The browser host against a real scripting port, the cookie files it hands over, the
// refusals of ADDURL and DOWNLOAD for what a browser adds, and the per-user manifests.
#include "automation/browser_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/program_settings.h"
#include "engine/recording_views.h"
#include "platform/cookie_files.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "automation/automation_extension.h"
#include "automation/browser_host_manifest.h"
#include "automation/native_messaging.h"
#include "automation/script_commands.h"
#include "automation/script_port.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Follows a download from a browser's JSON message through the host and a real scripting port to
// the command that takes it. BrowserHostTest runs the host's side on a second thread and serves
// the port on its own, recording the requests and the cookie text that arrive. Further tests send
// commands straight to the command table, watch CookieFileKeeper delete files as rows of the list
// change, and run the installer for the browsers' manifests. Each test has its own temporary
// directory, so no real user files are touched.
unsigned modeOf(const fs::path& path) {
  struct stat status {};
  // lstat looks at a link itself and not at its target. A missing file gives 0, which fails the
  // expectations on the mode.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

class BrowserHostTest : public ::testing::Test {
 protected:
  void openPort() {
    // The callback stands in for the program's download list. It reads the cookie file at once,
    // because after a refusal the file is gone by the time the test could look.
    auto opened = ScriptPort::open(pullvexScriptCommands(dialog, [this](const DownloadRequest& request) {
      requests.push_back(request);
      cookieTexts.push_back(test::readFile(request.cookieFile));
      return addResult;
    }));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
  }

  // The host's answer to json, while the port is served as the event loop serves it.
  Json ask(const std::string& json) {
    // The host waits for the port's answer, so it runs on a second thread while this one serves
    // the port. On a single thread the two would wait for each other.
    auto answer = std::async(std::launch::async, [json] { return answerBrowserMessage(json); });
    while (answer.wait_for(10ms) != std::future_status::ready) {
      // Without a port there is nothing to serve; the loop only waits for the host to give up.
      if (!port) continue;
      pollfd entry{port->fd(), POLLIN, 0};
      // Waits at most 10 ms, so the loop soon looks again whether the answer is there. The
      // callbacks run on this thread, which is why the recorded vectors need no lock.
      if (::poll(&entry, 1, 10) > 0) port->handleReadable();
    }
    return Json::parse(answer.get());
  }

  std::vector<fs::path> cookieFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a cookies directory that does not exist yields an empty list instead of
    // an exception.
    for (const auto& entry : fs::directory_iterator(dirs.runtimeDir() / "cookies", ec)) files.push_back(entry.path());
    return files;
  }

  test::TempDir root{"pullvex-browser-host"};
  // Must come after root, whose path it uses.
  test::PullvexEnvOverride dirs{root.path()};
  test::RecordingUrlDialog dialog;
  std::vector<DownloadRequest> requests;
  std::vector<std::string> cookieTexts;
  AddResult addResult = AddResult::added;
  // Declared last and so destroyed first, while the dialog and the vectors that its commands use
  // still exist.
  std::unique_ptr<ScriptPort> port;
};

// The pieces join into one JSON text. The blank in saveDir checks that a value with a space
// survives the way through the script command.
constexpr const char* kAddWithCookies =
  R"({"command":"DOWNLOAD","url":"http://127.0.0.1/f.zip","referrer":"http://127.0.0.1/page",)"
  R"("cookies":[{"name":"session","value":"s3cret","domain":"127.0.0.1","hostOnly":true}],)"
  R"("config":"Default","saveDir":"/tmp/in here"})";

TEST_F(BrowserHostTest, HandsTheUrlRefererAndAPrivateCookieFileToDownload) {
  openPort();
  const Json answer = ask(kAddWithCookies);
  EXPECT_EQ(answer, (Json{{"taken", true}, {"result", 0}, {"reason", ""}}));
  ASSERT_EQ(requests.size(), 1u);
  const DownloadRequest& request = requests[0];
  EXPECT_EQ(request.url, "http://127.0.0.1/f.zip");
  EXPECT_EQ(request.referer, "http://127.0.0.1/page");
  EXPECT_EQ(request.profileName, "Default");
  EXPECT_EQ(request.saveDir, "/tmp/in here");
  ASSERT_TRUE(ownCookieFile(request.cookieFile)) << request.cookieFile;
  EXPECT_EQ(modeOf(request.cookieFile), 0600u);
  EXPECT_EQ(modeOf(dirs.runtimeDir() / "cookies"), 0700u);
  // Seven fields parted by tabs. hostOnly gives the first FALSE; the message names no path, secure
  // flag or expiry, so these become /, FALSE and 0.
  EXPECT_NE(cookieTexts[0].find("127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts3cret\n"), std::string::npos);
  // The download owns the file now.
  EXPECT_TRUE(fs::exists(request.cookieFile));
}

// Only what the browser itself would send to the URL's host goes into the file.
TEST_F(BrowserHostTest, KeepsOnlyTheCookiesThatDomainMatchTheUrl) {
  openPort();
  // "own" and "parent" belong to the host. "suffix" ends like the host name but not at a dot,
  // "childOnly" is bound to example.org alone, and "secure" does not go over plain http.
  const Json cookies = Json::array({
    {{"name", "own"}, {"value", "1"}, {"domain", "files.example.org"}, {"hostOnly", true}},
    {{"name", "parent"}, {"value", "2"}, {"domain", ".example.org"}},
    {{"name", "other"}, {"value", "3"}, {"domain", "tracker.test"}},
    {{"name", "sibling"}, {"value", "4"}, {"domain", "www.example.org"}},
    {{"name", "suffix"}, {"value", "5"}, {"domain", "le.org"}},
    {{"name", "childOnly"}, {"value", "6"}, {"domain", "example.org"}, {"hostOnly", true}},
    {{"name", "secure"}, {"value", "7"}, {"domain", "files.example.org"}, {"secure", true}},
  });
  // The capitals and the port in the URL must not disturb the match with files.example.org.
  const Json message{{"command", "DOWNLOAD"}, {"url", "http://Files.Example.org:8080/f.zip"}, {"cookies", cookies}};
  EXPECT_EQ(ask(message.dump()).value("taken", false), true);
  ASSERT_EQ(requests.size(), 1u);
  const std::string& text = cookieTexts[0];
  EXPECT_NE(text.find("\town\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tparent\t2\n"), std::string::npos) << text;
  // The tabs on both sides make this a search for the whole name field, not for a part of some
  // other text.
  for (const char* name : {"other", "sibling", "suffix", "childOnly", "secure"})
    EXPECT_EQ(text.find(std::string("\t") + name + "\t"), std::string::npos) << name << "\n" << text;

  // None left: no file at all.
  const Json foreign{
    {"command", "DOWNLOAD"}, {"url", "http://files.example.org/g.zip"}, {"cookies", Json::array({cookies[2]})}};
  EXPECT_EQ(ask(foreign.dump()).value("taken", false), true);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].cookieFile, "");
}

TEST_F(BrowserHostTest, ACommandThatIsNotTakenLeavesNoCookieFile) {
  openPort();
  addResult = AddResult::refused;                              // no profile, say
  EXPECT_EQ(ask(kAddWithCookies).value("taken", true), true);  // DOWNLOAD answers 0 all the same
  ASSERT_EQ(requests.size(), 1u);
  // The host had written a file for this request, and the refusal must have removed it.
  EXPECT_TRUE(cookieFiles().empty());

  port.reset();  // Pullvex is not running
  const Json answer = ask(kAddWithCookies);
  // The fallback is the opposite of what is expected, so an answer without the key fails as well.
  EXPECT_EQ(answer.value("taken", true), false);
  EXPECT_EQ(answer.value("result", 0), kScriptFailure);
  EXPECT_TRUE(cookieFiles().empty());
}

TEST_F(BrowserHostTest, AddUrlOpensTheDialogWithTheReferrerAndWithoutCookiesUnlessSent) {
  openPort();
  // A message without a command goes to the URL dialog and not to DOWNLOAD. The blank in the URL
  // has to arrive unchanged.
  EXPECT_EQ(ask(R"({"url":"https://h/a b.iso","referrer":"https://h/"})").value("taken", false), true);
  ASSERT_EQ(dialog.opened.size(), 1u);
  EXPECT_EQ(dialog.opened[0].url, "https://h/a b.iso");
  EXPECT_EQ(dialog.opened[0].referer, "https://h/");
  EXPECT_EQ(dialog.opened[0].cookieFile, "");
  EXPECT_TRUE(cookieFiles().empty());
}

TEST_F(BrowserHostTest, HandsOverOnlyWhatMatchesThePattern) {
  openPort();
  // The pattern stands for any name ending in .zip. A URL that does not match is answered with
  // taken alone, since no command was sent.
  EXPECT_EQ(ask(R"({"url":"http://h/notes.txt","match":"#?.zip"})"), (Json{{"taken", false}}));
  // An empty pattern means the default clipboard pattern, which leaves out .txt but takes .ZIP
  // below, whatever its case.
  EXPECT_EQ(ask(R"({"url":"http://h/notes.txt","match":""})"), (Json{{"taken", false}}));  // the clipboard's
  EXPECT_EQ(ask(R"({"url":"http://h/f.ZIP","match":""})").value("taken", false), true);
  EXPECT_EQ(dialog.opened.size(), 1u);
}

TEST_F(BrowserHostTest, StatusSaysWhetherPullvexIsReachable) {
  // No port is open yet, and asking for the status must still give an answer.
  EXPECT_EQ(ask(R"({"action":"status"})").value("reachable", true), false);
  openPort();
  const Json answer = ask(R"({"action":"status"})");
  EXPECT_EQ(answer.value("reachable", false), true);
  EXPECT_EQ(answer.value("pattern", ""), std::string(kDefaultClipboardPattern));
}

// Over real pipes: every bad message gets its error answer, and the host lives on until
// the stream itself can no longer be trusted.
TEST_F(BrowserHostTest, AnswersBadMessagesAndEndsOnlyOnABrokenStream) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // Four complete frames: broken JSON, a scheme that is not accepted, an unknown key, and a status
  // request that shows the host still answers after the errors.
  std::string input = frameOf("{not json") + frameOf(R"({"url":"gopher://h/"})") +
                      frameOf(R"({"url":"http://h/","x":1})") + frameOf(R"({"action":"status"})");
  // One byte over the limit, sent as a bare length. After it the host cannot know where the next
  // message begins, so it has to stop.
  const std::uint32_t tooLong = kMaxNativeMessage + 1;
  input.append(reinterpret_cast<const char*>(&tooLong), 4);
  input += "and whatever follows";
  // The host runs on its own thread and reads in[0] while this one fills the other end.
  auto host = std::async(std::launch::async, [&] { return runBrowserHost(in[0], out[1]); });
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  // The answers are read only after the host has ended, so together they must fit into the pipe's
  // buffer.
  EXPECT_EQ(host.get(), 1);
  ::close(out[1]);
  std::vector<Json> answers;
  // The writing end is closed by now, so after the last answer readFrame meets the end of the
  // stream and the loop stops.
  for (Frame frame = readFrame(out[0]); frame.status == FrameStatus::complete; frame = readFrame(out[0]))
    answers.push_back(Json::parse(frame.body));
  ::close(in[0]);
  ::close(out[0]);
  // One answer for each of the four frames and one for the length that is too large. Index 3 is
  // the status request.
  ASSERT_EQ(answers.size(), 5u);
  for (const std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_TRUE(answers[i].contains("error")) << answers[i];
  EXPECT_EQ(answers[3].value("reachable", true), false);
  EXPECT_NE(answers[4].value("error", "").find("1 MiB"), std::string::npos);
}

TEST(BrowserHandover, RefusesARefererWithAControlCharacterAndAForeignCookieFile) {
  test::TempDir root{"pullvex-handover"};
  test::PullvexEnvOverride dirs{root.path()};
  test::RecordingUrlDialog dialog;
  int added = 0;
  const std::vector<ScriptCommand> commands = pullvexScriptCommands(dialog, [&](const DownloadRequest&) {
    ++added;
    return AddResult::added;
  });
  // It gets the mode 0600 just as an own cookie file has, so it is its place outside the cookies
  // directory that rules it out.
  const fs::path precious = root.path() / "precious";
  ASSERT_TRUE(test::writeFile(precious, "keep me"));
  ::chmod(precious.c_str(), 0600);
  // Also needed first because it creates the cookies directory in which the link and the wide file
  // are placed.
  const PlatformResult<fs::path> own = writeCookieFile("# Netscape HTTP Cookie File\n");
  ASSERT_TRUE(own) << own.error().message;
  const fs::path cookieDir = dirs.runtimeDir() / "cookies";
  fs::create_symlink(precious, cookieDir / "cookies-link");
  // The right directory and the right kind of name, but readable by others once its mode is 0644.
  const fs::path wide = cookieDir / "cookies-wide";
  ASSERT_TRUE(test::writeFile(wide, ""));
  ::chmod(wide.c_str(), 0644);

  for (const std::string command : {"ADDURL", "DOWNLOAD"}) {
    const std::string start = command + " URL=http://h/f CONFIG=Default SAVEDIR=/tmp ";
    // Besides the line break in the referer, the refused values are a file elsewhere, a link, a
    // file with too wide a mode, a path with .. in it and a bare name without a directory.
    for (const std::string& refused :
         {start + "REFERER=\"http://h/\r\nX-Evil: 1\"", start + "COOKIES=" + precious.string(),
          start + "COOKIES=" + (cookieDir / "cookies-link").string(), start + "COOKIES=" + wide.string(),
          start + "COOKIES=" + cookieDir.string() + "/../cookies/cookies-wide", start + "COOKIES=cookies-x"}) {
      EXPECT_EQ(runScriptCommand(commands, refused).code, kScriptError) << refused;
    }
    EXPECT_EQ(runScriptCommand(commands, start + "REFERER=http://h/ COOKIES=" + own.value().string()).code, kScriptOk);
  }
  // One from each command's accepted line; a refused line must not have reached the dialog or the
  // callback.
  EXPECT_EQ(dialog.opened.size(), 1u);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(test::readFile(precious), "keep me");

  // At the program's end only its own cookie files go.
  removeAllCookieFiles();
  EXPECT_FALSE(fs::exists(own.value()));
  // The sweep passes over the wide file and the link although both carry the cookies- prefix, and
  // the link's target keeps its content.
  EXPECT_TRUE(fs::exists(wide));
  EXPECT_TRUE(fs::is_symlink(cookieDir / "cookies-link"));
  EXPECT_EQ(test::readFile(precious), "keep me");
}

TEST(CookieFileKeeper, RemovesTheFileWithItsDownloadsRowNotWithASegmentsRow) {
  test::TempDir root{"pullvex-cookie-rows"};
  test::PullvexEnvOverride dirs{root.path()};
  const PlatformResult<fs::path> file = writeCookieFile("# Netscape HTTP Cookie File\n");
  ASSERT_TRUE(file) << file.error().message;
  DownloadList list;
  MessageTable messages;
  // Created before the rows, so that it hears of every change to the list.
  CookieFileKeeper keeper(list);
  DownloadEntry templ;
  templ.cookieFile = file.value().string();
  const RowId download = list.insertFromTemplate(templ, messages);
  // Naming a parent row makes this one a segment. Both rows carry the same cookie path, but only
  // the parent's removal may delete the file.
  const RowId segment = list.insertFromTemplate(templ, messages, download);
  ASSERT_TRUE(list.removeRow(segment));
  EXPECT_TRUE(fs::exists(file.value()));
  ASSERT_TRUE(list.removeRow(download));
  EXPECT_FALSE(fs::exists(file.value()));
}

TEST(CookieFileKeeper, RemovesTheFileOnceTheDownloadAndAllItsSegmentsAreDone) {
  test::TempDir root{"pullvex-cookie-done"};
  test::PullvexEnvOverride dirs{root.path()};
  const PlatformResult<fs::path> file = writeCookieFile("# Netscape HTTP Cookie File\n");
  ASSERT_TRUE(file) << file.error().message;
  DownloadList list;
  MessageTable messages;
  CookieFileKeeper keeper(list);
  DownloadEntry templ;
  templ.cookieFile = file.value().string();
  const RowId download = list.insertFromTemplate(templ, messages);
  // Set after the download's row was inserted, so only the segment starts out as running.
  templ.running = 1;
  const RowId segment = list.insertFromTemplate(templ, messages, download);

  // Writing to the entry tells nobody. The keeper acts on notifyRowChanged, so each change of
  // state is followed by that call.
  list.entry(download)->state = stateFailed;
  list.notifyRowChanged(download);
  EXPECT_TRUE(fs::exists(file.value())) << "a failed download may be started again";
  list.entry(download)->state = stateDone;
  list.notifyRowChanged(download);
  EXPECT_TRUE(fs::exists(file.value())) << "a segment still runs";
  list.entry(segment)->running = 0;
  list.notifyRowChanged(segment);
  list.notifyRowChanged(download);
  EXPECT_FALSE(fs::exists(file.value()));
  // The path is cleared along with the file, so the row does not point to something that is gone.
  EXPECT_EQ(list.entry(download)->cookieFile, "");
}

TEST(BrowserHostManifests, InstallForThisUsersBrowsersWithTheExtensionsId) {
  test::TempDir home{"pullvex-host-home"};
  test::ScopedEnv homeVar{"HOME", home.path().string()};
  // Without this variable the configuration lies in .config under HOME, which is the temporary
  // directory here.
  test::ScopedEnv configVar{"XDG_CONFIG_HOME", std::nullopt};
  // Brave and Vivaldi have run here; Edge has not.
  fs::create_directories(home.path() / ".config/BraveSoftware/Brave-Browser");
  fs::create_directories(home.path() / ".config/vivaldi");
  // Runs the real command as a separate process, which takes its HOME from the environment set
  // above.
  const test::ProgramRun run =
    test::runProgram({(test::progDir() / "pullvex-cmd").string(), "--install-browser-host"}, 10s);
  ASSERT_EQ(run.exitStatus, 0) << run.stderrText;
  const std::string name = std::string(kBrowserHostName) + ".json";
  // Both sides of the later comparison are made canonical, so links or .. in either path do not
  // matter.
  const fs::path host = fs::weakly_canonical(test::progDir() / "pullvex-browser-host");
  struct Place {
    fs::path file;
    // The key differs by browser family: one takes extension origins, the other plain extension
    // ids.
    const char* allowKey;
    std::string allowed;
  };
  // The test did not create the directories of the first two places or of the last, yet a manifest
  // is expected there.
  const Place places[] = {
    {home.path() / ".config/chromium/NativeMessagingHosts" / name, "allowed_origins",
     "chrome-extension://" + std::string(kChromiumExtensionId) + "/"},
    {home.path() / ".config/google-chrome/NativeMessagingHosts" / name, "allowed_origins",
     "chrome-extension://" + std::string(kChromiumExtensionId) + "/"},
    {home.path() / ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts" / name, "allowed_origins",
     "chrome-extension://" + std::string(kChromiumExtensionId) + "/"},
    {home.path() / ".config/vivaldi/NativeMessagingHosts" / name, "allowed_origins",
     "chrome-extension://" + std::string(kChromiumExtensionId) + "/"},
    {home.path() / ".mozilla/native-messaging-hosts" / name, "allowed_extensions", std::string(kFirefoxExtensionId)},
  };
  // A browser that has not run here must not get a directory from the installer.
  EXPECT_FALSE(fs::exists(home.path() / ".config/microsoft-edge"));
  for (const Place& place : places) {
    ASSERT_TRUE(fs::exists(place.file)) << place.file;
    EXPECT_EQ(modeOf(place.file), 0600u) << place.file;
    const Json manifest = Json::parse(test::readFile(place.file));
    EXPECT_EQ(manifest.value("name", ""), kBrowserHostName);
    EXPECT_EQ(manifest.value("type", ""), "stdio");
    EXPECT_EQ(fs::weakly_canonical(manifest.value("path", "")), host);
    // The list must hold this one entry and no other.
    EXPECT_EQ(manifest[place.allowKey], Json::array({place.allowed})) << place.file;
    // The command also has to print the path of each manifest it wrote.
    EXPECT_NE(run.stdoutText.find(place.file.string()), std::string::npos);
  }
}

}  // namespace
}  // namespace pullvex
