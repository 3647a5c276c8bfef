// SPDX-License-Identifier: GPL-3.0-or-later
// The browser extension in Debian's headless Chromium, with its native host, the real
// Pullvex (offscreen) and the real worker against nginx on loopback: a link sent
// through the context-menu handler and a download the browser starts, captured. Both
// must reach the save directory byte for byte, with the page as referrer and the
// site's cookie (the user turned cookies on) in the worker's requests; with cookies
// turned off, a further link goes without any.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "browser/devtools_pipe.h"
#include "servers/test_servers.h"
#include "automation/browser_host_manifest.h"
#include "app/first_run.h"
#include "app/settings_file.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr std::int64_t kLinkSize = 300 * 1024;
constexpr std::int64_t kCapturedSize = 4 * 1024 * 1024;
constexpr const char* kCookie = "session=s3cret-42";
// More than the sockets' buffers take at once, at 512 KiB/s: still running when paused.
constexpr std::int64_t kCaptureSize = 3 * 1024 * 1024;

class RunningPullvex : public test::RunningProgram {
 public:
  explicit RunningPullvex(const fs::path& outDir) : RunningProgram(test::progDir() / "pullvex", outDir) {}
  ~RunningPullvex() {
    // Reached with the program still running when an assertion ended the test early; on the normal
    // path the test has already quit it and checked its exit code.
    if (running()) (void)quit(10s);
  }
};

std::vector<std::string> chromiumArguments(const fs::path& profile, const fs::path& extension) {
  // The browser's path must come first, as DevToolsBrowser starts the first argument. The
  // DisableLoadExtensionCommandLineSwitch feature makes newer browsers ignore --load-extension, so
  // it is itself disabled here.
  std::vector<std::string> args{
    kChromium, "--headless=new", "--user-data-dir=" + profile.string(), "--load-extension=" + extension.string(),
    "--disable-extensions-except=" + extension.string(), "--disable-features=DisableLoadExtensionCommandLineSwitch",
    "--enable-unsafe-extension-debugging", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking",
    // No name resolves but loopback's: nothing can leave the machine.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server", "--disable-component-update",
    "--disable-sync", "--disable-default-apps", "--disable-domain-reliability",
    "--disable-client-side-phishing-detection", "--safebrowsing-disable-auto-update", "--metrics-recording-only",
    "--password-store=basic", "--disable-gpu", "--disable-dev-shm-usage", "about:blank"};
  // Chromium refuses to run as root with its sandbox on. The switch goes in at index 1, behind the
  // program's path.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  return args;
}

std::string pageHtml() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>files</title>"
         "<script>document.cookie = \"" +
         std::string(kCookie) +
         "; path=/\";</script></head><body>"
         "<a id=\"link\" href=\"/link.bin\">a link</a> "
         "<a id=\"download\" href=\"/browserslow/captured.bin\" download>a download</a></body></html>";
}

// The access log's lines for a path, made by the worker (not by the browser).
std::vector<std::string> workerRequests(const std::string& log, const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // The match must start the line, and the blank after the path keeps a longer path from
    // matching. Chromium names Chrome in its user agent, which tells its own requests from the
    // worker's.
    if (line.find("GET " + path + " ") == 0 && line.find("Chrome") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

class ChromiumExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(kChromium, X_OK), 0)
      << "Debian's chromium is not installed (" << kChromium << "): scripts/setup.sh installs it";
    for (const char* program : {"pullvex", "pullvex-browser-host", "worker/wget"}) {
      ASSERT_TRUE(fs::exists(test::progDir() / program)) << program << " is not built";
    }
  }

  // The extension's files and a profile that knows its host.
  void prepareBrowser() {
    // The browser loads a copy, so whatever it does there leaves the source tree as it was.
    fs::copy(fs::path(PULLVEX_SOURCE_DIR) / "browser", extension, fs::copy_options::recursive);
    // Chromium looks for a user's native hosts in this folder of its profile, in a file named
    // after the host with .json added.
    const fs::path hosts = profile / "NativeMessagingHosts";
    fs::create_directories(hosts);
    ASSERT_TRUE(test::writeFile(hosts / (std::string(kBrowserHostName) + ".json"),
                                browserHostManifest(BrowserFamily::chromium, test::progDir() / kBrowserHostProgram)));
  }

  // The extension's service worker; attached once it runs.
  std::string attachServiceWorker(test::DevToolsBrowser& browser) {
    const std::string prefix = "chrome-extension://" + std::string(kChromiumExtensionId) + "/";
    // Tells the outcome of the wait below, whose own result is dropped: still empty means that no
    // matching target came up in time.
    std::string targetId;
    (void)test::waitUntil(
      [&] {
        const std::optional<Json> targets = browser.call("Target.getTargets");
        if (!targets) return false;
        for (const Json& target : targets->value("targetInfos", Json::array())) {
          // The list also holds pages and possibly other extensions' workers; the type and the
          // extension's own address pick the right one.
          if (target.value("type", "") == "service_worker" && target.value("url", "").starts_with(prefix))
            targetId = target.value("targetId", "");
        }
        return !targetId.empty();
      },
      15s, 100ms);
    if (targetId.empty()) return {};
    // With flatten, messages for the target travel on the same pipe and carry a sessionId at the
    // top level, which is where call() puts it.
    const std::optional<Json> attached =
      browser.call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    if (!attached) return {};
    const std::string session = attached->value("sessionId", "");
    // The target can be listed before its script has run. typeof gives "undefined" for a missing
    // name and does not throw, so the question can be repeated until the handler is there.
    const bool scriptRan = test::waitUntil(
      [&] {
        const std::optional<Json> ready = browser.evaluate(session, "typeof onMenuClicked === 'function'");
        return ready && *ready == true;
      },
      10s, 100ms);
    return scriptRan ? session : std::string();
  }

  // Returns the session without waiting for the page to load; the caller has to do that. An empty
  // string means failure, with the reason in lastError().
  std::string openPage(test::DevToolsBrowser& browser, const std::string& url) {
    const std::optional<Json> created = browser.call("Target.createTarget", {{"url", url}});
    if (!created) return {};
    const std::optional<Json> attached =
      browser.call("Target.attachToTarget", {{"targetId", created->value("targetId", "")}, {"flatten", true}});
    return attached ? attached->value("sessionId", "") : std::string();
  }

  // Must stay the first member: the ones below build their paths from it, and being destroyed last
  // it outlives the environment overrides that point into it.
  test::TempDir root{"pullvex-chromium"};
  test::PullvexEnvOverride dirs{root.path()};
  // The programs started later inherit this, so Pullvex needs no display.
  test::ScopedEnv platform{"QT_QPA_PLATFORM", "offscreen"};
  // Whatever the browser keeps besides its profile stays in the test's folder too.
  test::ScopedEnv home{"HOME", root.path().string()};
  test::ScopedEnv configHome{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  test::ScopedEnv cacheHome{"XDG_CACHE_HOME", (root.path() / "cache").string()};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (root.path() / "data").string()};
  fs::path saveDir = root.path() / "saved";
  fs::path browserDownloads = root.path() / "browser-downloads";
  fs::path extension = root.path() / "extension";
  fs::path profile = root.path() / "profile";
};

TEST_F(ChromiumExtension, LinkAndCapturedDownloadReachTheWorkerWithReferrerAndCookie) {
  test::TempDir docs{"pullvex-chromium-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "link.bin", kLinkSize));
  ASSERT_TRUE(test::writePatternFile(docs.path() / "plain.bin", kLinkSize));
  ASSERT_TRUE(test::writePatternFile(docs.path() / "captured.bin", kCapturedSize));
  ASSERT_TRUE(test::writeFile(docs.path() / "page.html", pageHtml()));
  // The browser gets the captured file slowly: it is still at it when the extension pauses it.
  test::NginxServer nginx{docs.path()};
  ASSERT_TRUE(nginx.start());
  fs::create_directories(saveDir);
  fs::create_directories(browserDownloads);
  ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
  prepareBrowser();

  RunningPullvex pullvex(root.path());
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dirs.runtimeDir() / "Pullvex") || !pullvex.running(); }, 15s));
  ASSERT_TRUE(pullvex.running()) << pullvex.err();

  test::DevToolsBrowser browser(chromiumArguments(profile, extension), root.path() / "chromium.log");
  ASSERT_TRUE(browser.started());
  const std::string worker = attachServiceWorker(browser);
  ASSERT_FALSE(worker.empty()) << "the extension's service worker did not start: " << browser.lastError() << "\n"
                               << test::readFile(root.path() / "chromium.log");
  const Json preferences{{"command", "DOWNLOAD"}, {"capture", true},     {"pattern", "#?/captured.bin"},
                         {"sendCookies", true},   {"config", "Default"}, {"saveDir", saveDir.string()}};
  ASSERT_TRUE(browser.evaluate(worker, "api.storage.local.set(" + preferences.dump() + ").then(() => true)"))
    << browser.lastError();
  ASSERT_TRUE(
    browser.call("Browser.setDownloadBehavior", {{"behavior", "allow"}, {"downloadPath", browserDownloads.string()}}))
    << browser.lastError();

  const std::string pageUrl = nginx.url("/page.html");
  const std::string page = openPage(browser, pageUrl);
  ASSERT_FALSE(page.empty()) << browser.lastError();
  ASSERT_TRUE(test::waitUntil(
    [&] {
      const std::optional<Json> ready = browser.evaluate(page, "document.readyState === 'complete'");
      return ready && *ready == true;
    },
    10s, 100ms));
  // The page's cookie reaches the browser's store a little after the page has set it.
  ASSERT_TRUE(test::waitUntil(
    [&] {
      const std::optional<Json> count =
        browser.evaluate(worker, "api.cookies.getAll({url: " + Json(pageUrl).dump() + "}).then(c => c.length)");
      return count && *count == 1;
    },
    10s, 100ms));

  // The context menu's handler, as a click on "Download with Pullvex" calls it.
  const std::string click =
    Json{{"menuItemId", "pullvex-download-link"}, {"linkUrl", nginx.url("/link.bin")}, {"pageUrl", pageUrl}}.dump();
  const std::optional<Json> linkAnswer = browser.evaluate(worker, "onMenuClicked(" + click + ")");
  ASSERT_TRUE(linkAnswer) << browser.lastError();
  EXPECT_EQ(linkAnswer->value("taken", false), true) << linkAnswer->dump();

  ASSERT_TRUE(browser.evaluate(page, "document.getElementById('download').click(), true")) << browser.lastError();

  const fs::path link = saveDir / "link.bin";
  const fs::path captured = saveDir / "captured.bin";
  ASSERT_TRUE(test::waitUntil(
    [&] {
      std::error_code ec;
      return fs::file_size(link, ec) == static_cast<std::uintmax_t>(kLinkSize) &&
             fs::file_size(captured, ec) == static_cast<std::uintmax_t>(kCapturedSize);
    },
    25s, 100ms))
    << "access log:\n"
    << nginx.accessLog();
  EXPECT_EQ(test::sha256OfFile(link), test::sha256OfPattern(0, kLinkSize));
  EXPECT_EQ(test::sha256OfFile(captured), test::sha256OfPattern(0, kCapturedSize));

  // The browser lets go of the captured download once Pullvex has its first answer:
  // nothing of it is kept there.
  EXPECT_TRUE(test::waitUntil(
    [&] {
      const std::optional<Json> kept = browser.evaluate(
        worker, "api.downloads.search({}).then(items => items.filter(i => i.url.endsWith('/captured.bin')).length)");
      return kept && *kept == 0;
    },
    10s, 100ms));
  EXPECT_FALSE(fs::exists(browserDownloads / "captured.bin"));

  const std::string log = nginx.accessLog();
  for (const std::string path : {"/link.bin", "/browserslow/captured.bin"}) {
    const std::vector<std::string> requests = workerRequests(log, path);
    ASSERT_FALSE(requests.empty()) << path << " was not fetched by the worker:\n" << log;
    for (const std::string& line : requests) {
      EXPECT_NE(line.find("referer=" + pageUrl + " "), std::string::npos) << line;
      EXPECT_NE(line.find(std::string("cookie=") + kCookie), std::string::npos) << line;
    }
  }

  // With cookies turned off again, the next link goes with its referrer only.
  ASSERT_TRUE(browser.evaluate(worker, "api.storage.local.set({sendCookies: false}).then(() => true)"));
  const std::string plainClick =
    Json{{"menuItemId", "pullvex-download-link"}, {"linkUrl", nginx.url("/plain.bin")}, {"pageUrl", pageUrl}}.dump();
  const std::optional<Json> plainAnswer = browser.evaluate(worker, "onMenuClicked(" + plainClick + ")");
  ASSERT_TRUE(plainAnswer) << browser.lastError();
  EXPECT_EQ(plainAnswer->value("taken", false), true) << plainAnswer->dump();
  ASSERT_TRUE(test::waitUntil(
    [&] {
      std::error_code ec;
      return fs::file_size(saveDir / "plain.bin", ec) == static_cast<std::uintmax_t>(kLinkSize);
    },
    15s, 100ms));
  const std::vector<std::string> plain = workerRequests(nginx.accessLog(), "/plain.bin");
  ASSERT_FALSE(plain.empty());
  for (const std::string& line : plain) {
    EXPECT_NE(line.find("referer=" + pageUrl + " "), std::string::npos) << line;
    EXPECT_NE(line.find(" cookie=- "), std::string::npos) << line;
  }

  // The cookies were for the two downloads alone: gone once both have succeeded.
  EXPECT_TRUE(test::waitUntil(
    [&] {
      std::error_code ec;
      return fs::is_empty(dirs.runtimeDir() / "cookies", ec);
    },
    10s));
  EXPECT_EQ(pullvex.quit(10s), 0);
}

// A browser, Pullvex and nginx for the capture cases, each case its own download.
class ChromiumCapture : public ChromiumExtension {
 protected:
  void SetUp() override {
    ChromiumExtension::SetUp();
    for (const char* name :
         {"gated.bin", "once.bin", "posted.bin", "7", "plain.zip", "plain.bin", "far.bin", "taken.bin", "early.bin"})
      ASSERT_TRUE(test::writePatternFile(docs.path() / name, kCaptureSize));
    ASSERT_TRUE(nginx.start());
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(test::writeFile(docs.path() / "page.html", capturePage()));
    fs::create_directories(saveDir);
    fs::create_directories(browserDownloads);
    ASSERT_TRUE(storeFirstRunSettings(programSettingsDirs()));
    prepareBrowser();
    pullvex = std::make_unique<RunningPullvex>(root.path());
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dirs.runtimeDir() / "Pullvex") || !pullvex->running(); }, 15s));
    ASSERT_TRUE(pullvex->running()) << pullvex->err();
    browser =
      std::make_unique<test::DevToolsBrowser>(chromiumArguments(profile, extension), root.path() / "chromium.log");
    ASSERT_TRUE(browser->started());
    worker = attachServiceWorker(*browser);
    ASSERT_FALSE(worker.empty()) << browser->lastError();
    setPreferences({{"command", "DOWNLOAD"},
                    {"capture", true},
                    {"pattern", "#?"},
                    {"sendCookies", false},
                    {"config", "Default"},
                    {"saveDir", saveDir.string()}});
    ASSERT_TRUE(browser->call("Browser.setDownloadBehavior",
                              {{"behavior", "allow"}, {"downloadPath", browserDownloads.string()}}));
    pageUrl = nginx.url("/page.html?token=SECRET42");
    page = openPage(*browser, pageUrl);
    ASSERT_FALSE(page.empty()) << browser->lastError();
    ASSERT_TRUE(test::waitUntil(
      [&] {
        const std::optional<Json> ready =
          browser->evaluate(page, "document.readyState === 'complete' && document.getElementById('form') !== null");
        return ready && *ready == true;
      },
      10s, 100ms));
  }

  void TearDown() override {
    browser.reset();
    pullvex.reset();
  }

  std::string capturePage() const {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>capture</title>"
           "<script>document.cookie = \"gate=open; path=/\";</script></head><body>"
           "<a id=\"gated\" href=\"/cookieonly/gated.bin\" download>gated</a> "
           "<a id=\"taken\" href=\"/browserslow/taken.bin\" download>taken</a> "
           "<a id=\"early\" href=\"/early.bin\" download>early</a> "
           "<a id=\"once\" href=\"/once/once.bin\" download>once</a> "
           "<a id=\"named\" href=\"/dl/7\" download>named by the server</a> "
           "<a id=\"renamed\" href=\"/plain.bin\" download=\"renamed.bin\">renamed</a> "

           "<a id=\"signed\" href=\"/plain.zip?sig=abc123\">signed</a> "
           "<a id=\"blob\" download=\"made.bin\">blob</a> "
           "<a id=\"far\" href=\"" +
           other.url("/far.bin") +
           "\">far</a> "
           "<a id=\"quiet\" rel=\"noreferrer\" href=\"/plain.zip\">quiet</a> "
           "<form id=\"form\" method=\"post\" action=\"/post/posted.bin\"><input name=\"q\" value=\"1\"></form>"
           "<script>document.getElementById('blob').href = URL.createObjectURL(new Blob(['made here']));</script>"
           "</body></html>";
  }

  void setPreferences(const Json& preferences) {
    ASSERT_TRUE(browser->evaluate(worker, "api.storage.local.set(" + preferences.dump() + ").then(() => true)"))
      << browser->lastError();
  }

  void click(const std::string& id) {
    ASSERT_TRUE(browser->evaluate(page, "document.getElementById('" + id + "').click(), true")) << browser->lastError();
  }

  // The context menu on a link: its contextmenu event (the page's script sees rel), then
  // the handler as a click on "Download with Pullvex" calls it.
  Json menuClick(const std::string& id) {
    const std::optional<Json> href = browser->evaluate(
      page, "(() => { const a = document.getElementById('" + id +
              "'); a.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true})); return a.href; })()");
    EXPECT_TRUE(href) << browser->lastError();
    std::this_thread::sleep_for(300ms);  // the content script's message
    const std::string info =
      Json{{"menuItemId", "pullvex-download-link"}, {"linkUrl", href ? *href : Json("")}, {"pageUrl", pageUrl}}.dump();
    const std::optional<Json> answer =
      browser->evaluate(worker, "api.tabs.query({}).then(tabs => onMenuClicked(" + info +
                                  ", tabs.find(t => (t.url ?? '').includes('/page.html'))))");
    EXPECT_TRUE(answer) << browser->lastError();
    return answer ? *answer : Json();
  }

  bool arrives(const fs::path& file, std::chrono::seconds within = 20s) {
    return test::waitUntil(
      [&] {
        std::error_code ec;
        return fs::file_size(file, ec) == static_cast<std::uintmax_t>(kCaptureSize);
      },
      within, 100ms);
  }

  std::string badge() {
    const std::optional<Json> text = browser->evaluate(worker, "api.action.getBadgeText({})");
    return text && text->is_string() ? text->get<std::string>() : std::string();
  }
  std::string title() {
    const std::optional<Json> text = browser->evaluate(worker, "api.action.getTitle({})");
    return text && text->is_string() ? text->get<std::string>() : std::string();
  }

  // The browser's downloads of a URL that ends in `tail`, as the downloads API lists them.
  Json browserItems(const std::string& tail) {
    const std::optional<Json> items = browser->evaluate(
      worker, "api.downloads.search({}).then(items => items.filter(i => i.url.endsWith(" + Json(tail).dump() + ")))");
    return items && items->is_array() ? *items : Json::array();
  }

  // The worker's requests for path (the browser's carry "Chrome" in their agent).
  std::vector<std::string> pullvexRequests(const std::string& path) { return workerRequests(nginx.accessLog(), path); }

  test::TempDir docs{"pullvex-chromium-docs"};
  // Slow enough that the browser is still at a download when the extension pauses it.
  static test::NginxConfig slowly() {
    test::NginxConfig config;
    config.slowRate = 512 * 1024;
    return config;
  }
  test::NginxServer nginx{docs.path(), slowly()};
  test::NginxServer other{docs.path(), slowly()};  // another origin: another port
  std::unique_ptr<RunningPullvex> pullvex;
  std::unique_ptr<test::DevToolsBrowser> browser;
  std::string worker;
  std::string page;
  std::string pageUrl;
};

// A download only the browser's own request can fetch is not lost: it stays paused until
// Pullvex's request failed, then goes on in the browser, and the button says why.
TEST_F(ChromiumCapture, WhatOnlyTheBrowserCanFetchGoesOnInTheBrowser) {
  click("gated");  // needs the page's cookie; cookies are not sent
  ASSERT_TRUE(arrives(browserDownloads / "gated.bin")) << nginx.accessLog();
  EXPECT_EQ(test::sha256OfFile(browserDownloads / "gated.bin"), test::sha256OfPattern(0, kCaptureSize));
  const std::vector<std::string> gated = pullvexRequests("/cookieonly/gated.bin");
  ASSERT_FALSE(gated.empty()) << nginx.accessLog();
  EXPECT_NE(gated.front().find(" 403 "), std::string::npos) << gated.front();
  EXPECT_FALSE(fs::exists(saveDir / "gated.bin"));
  EXPECT_EQ(badge(), "!");
  EXPECT_NE(title().find("403"), std::string::npos) << title();
  EXPECT_NE(title().find("cookies"), std::string::npos) << title();

  click("once");  // a link for one use
  ASSERT_TRUE(arrives(browserDownloads / "once.bin")) << nginx.accessLog();
  const std::vector<std::string> once = pullvexRequests("/once/once.bin");
  ASSERT_FALSE(once.empty());
  EXPECT_NE(once.front().find(" 410 "), std::string::npos) << once.front();

  // A form's POST and a blob: are never Pullvex's to fetch.
  ASSERT_TRUE(browser->evaluate(page, "document.getElementById('form').submit(), true"));
  ASSERT_TRUE(arrives(browserDownloads / "posted.bin")) << nginx.accessLog();
  click("blob");
  EXPECT_TRUE(test::waitUntil([&] { return fs::exists(browserDownloads / "made.bin"); }, 15s));
  EXPECT_TRUE(pullvexRequests("/post/posted.bin").empty()) << nginx.accessLog();

  EXPECT_EQ(pullvex->quit(10s), 0);
}

// A download Pullvex can fetch too leaves the browser once Pullvex has the server's first
// answer: cancelled there and erased from its list, its file only in the save folder. The
// browser's own copy comes slowly, so that it is still running when it is paused.
TEST_F(ChromiumCapture, ADownloadPullvexCanFetchLeavesTheBrowser) {
  click("taken");
  ASSERT_TRUE(arrives(saveDir / "taken.bin")) << nginx.accessLog();
  EXPECT_EQ(test::sha256OfFile(saveDir / "taken.bin"), test::sha256OfPattern(0, kCaptureSize));
  EXPECT_TRUE(test::waitUntil([&] { return browserItems("/taken.bin").empty(); }, 10s))
    << browserItems("/taken.bin").dump();
  EXPECT_TRUE(test::waitUntil([&] { return fs::is_empty(browserDownloads); }, 10s));
  EXPECT_FALSE(pullvexRequests("/browserslow/taken.bin").empty()) << nginx.accessLog();
  EXPECT_EQ(pullvex->quit(10s), 0);
}

// A download the browser finished before its pause could take is the browser's: its file
// is kept and listed there, and Pullvex does not fetch it again.
TEST_F(ChromiumCapture, ADownloadFinishedBeforeThePauseStaysInTheBrowser) {
  setPreferences({{"capture", false}});
  click("early");
  ASSERT_TRUE(arrives(browserDownloads / "early.bin")) << nginx.accessLog();
  Json finished;
  ASSERT_TRUE(test::waitUntil(
    [&] {
      const Json items = browserItems("/early.bin");
      if (items.size() == 1 && items[0].value("state", "") == "complete") finished = items[0];
      return !finished.is_null();
    },
    10s));
  // Its creation event as it reaches the extension late, with capture on.
  setPreferences({{"capture", true}});
  const std::optional<Json> answer = browser->evaluate(worker, "onDownloadCreated(" + finished.dump() + ")");
  ASSERT_TRUE(answer) << browser->lastError();
  EXPECT_TRUE(answer->is_null()) << answer->dump();
  EXPECT_EQ(browserItems("/early.bin").size(), 1u);
  EXPECT_EQ(test::sha256OfFile(browserDownloads / "early.bin"), test::sha256OfPattern(0, kCaptureSize));
  EXPECT_TRUE(pullvexRequests("/early.bin").empty()) << nginx.accessLog();
  EXPECT_EQ(pullvex->quit(10s), 0);
}

// The names of the menu's links: the server's (Content-Disposition), the link's
// download=, and never a signed URL's query; with no save folder set, the profile's own
// folder takes them.
TEST_F(ChromiumCapture, TheMenusLinksKeepTheirNames) {
  const std::pair<const char*, const char*> links[] = {
    {"named", "data.zip"}, {"renamed", "renamed.bin"}, {"signed", "plain.zip"}};
  for (const auto& [id, name] : links) {
    const Json answer = menuClick(id);
    EXPECT_EQ(answer.value("taken", false), true) << id << ": " << answer.dump();
    EXPECT_TRUE(arrives(saveDir / name)) << name << "\n" << nginx.accessLog();
  }
  EXPECT_EQ(test::sha256OfFile(saveDir / "data.zip"), test::sha256OfPattern(0, kCaptureSize));
  for (const auto& entry : fs::directory_iterator(saveDir))
    EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
  // A taken link: a short success badge, cleared after a few seconds.
  EXPECT_TRUE(test::waitUntil([&] { return badge() == "\u2713"; }, 5s)) << badge();
  EXPECT_TRUE(test::waitUntil([&] { return badge().empty(); }, 10s)) << badge();

  setPreferences({{"saveDir", ""}});
  const Json answer = menuClick("far");
  EXPECT_EQ(answer.value("taken", false), true) << answer.dump();
  EXPECT_TRUE(arrives(root.path() / "Downloads" / "far.bin")) << nginx.accessLog() << other.accessLog();
  EXPECT_EQ(pullvex->quit(10s), 0);
}

// The referrer is what the browser itself would send: the origin alone to another
// origin, nothing at all for a rel=noreferrer link; never the page's query.
TEST_F(ChromiumCapture, TheMenuSendsTheReferrerTheBrowserWould) {
  EXPECT_EQ(menuClick("far").value("taken", false), true);
  EXPECT_EQ(menuClick("quiet").value("taken", false), true);
  ASSERT_TRUE(arrives(saveDir / "far.bin"));
  ASSERT_TRUE(arrives(saveDir / "plain.zip"));
  const std::vector<std::string> far = workerRequests(other.accessLog(), "/far.bin");
  ASSERT_FALSE(far.empty()) << other.accessLog();
  EXPECT_NE(far.front().find("referer=" + nginx.url("/") + " "), std::string::npos) << far.front();
  const std::vector<std::string> quiet = pullvexRequests("/plain.zip");
  ASSERT_FALSE(quiet.empty());
  EXPECT_NE(quiet.front().find("referer=- "), std::string::npos) << quiet.front();
  EXPECT_EQ((nginx.accessLog() + other.accessLog()).find("SECRET42 agent=Pullvex"), std::string::npos);
  for (const std::string& line : far) EXPECT_EQ(line.find("SECRET42"), std::string::npos) << line;
  EXPECT_EQ(pullvex->quit(10s), 0);
}

}  // namespace
}  // namespace pullvex
