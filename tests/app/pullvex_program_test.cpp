// SPDX-License-Identifier: GPL-3.0-or-later
// The real program <build>/pullvex, offscreen, with its own ENV:, ENVARC: and runtime
// directories: the queue survives a SIGTERM and a second start, a second start raises
// the first and ends, and without a display it says so.
#include <csignal>
#include <cstring>
#include <map>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "core/download_list.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "platform/iff.h"
#include "queue/url_list_file.h"
#include "servers/test_servers.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Xvfb on a display it picks itself (told on its stdout), for as long as the object lives.
class XServer {
 public:
  explicit XServer(const fs::path& outDir)
      : m_server("/usr/bin/Xvfb", outDir, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}) {
    (void)test::waitUntil([&] { return m_server.out().find('\n') != std::string::npos || !m_server.running(); }, 15s);
    const std::string out = m_server.out();
    if (out.find('\n') != std::string::npos) m_display = ":" + out.substr(0, out.find('\n'));
  }
  ~XServer() { (void)m_server.quit(5s); }
  [[nodiscard]] const std::string& display() const { return m_display; }

 private:
  test::RunningProgram m_server;
  std::string m_display;
};

// The startup notification messages broadcast over the root window, read as a
// launcher's watcher reads them: in pieces of 20 bytes up to a NUL.
class StartupMessages {
 public:
  explicit StartupMessages(const std::string& display) : m_x(xcb_connect(display.c_str(), nullptr)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x, root, XCB_CW_EVENT_MASK, &mask);
    m_begin = atom("_NET_STARTUP_INFO_BEGIN");
    m_more = atom("_NET_STARTUP_INFO");
  }
  ~StartupMessages() { xcb_disconnect(m_x); }

  // The next whole message; empty when none came in time.
  std::string next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
        const std::optional<std::string> message = take(event);
        std::free(event);
        if (message) return *message;
      }
      pollfd fd{xcb_get_file_descriptor(m_x), POLLIN, 0};
      (void)::poll(&fd, 1, 50);
    }
    return {};
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
  }
  std::optional<std::string> take(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return std::nullopt;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (message->type != m_begin && message->type != m_more) return std::nullopt;
    std::string& text = m_parts[message->window];
    if (message->type == m_begin) text.clear();
    const char* bytes = reinterpret_cast<const char*>(message->data.data8);
    const std::size_t length = strnlen(bytes, 20);
    text.append(bytes, length);
    if (length == 20) return std::nullopt;
    std::string whole = std::move(text);
    m_parts.erase(message->window);
    return whole;
  }

  xcb_connection_t* m_x;
  xcb_atom_t m_begin = XCB_ATOM_NONE;
  xcb_atom_t m_more = XCB_ATOM_NONE;
  std::map<xcb_window_t, std::string> m_parts;
};

// pullvex started in the background, stdout and stderr into files.
class RunningPullvex : public test::RunningProgram {
 public:
  explicit RunningPullvex(const fs::path& outDir, const std::vector<std::string>& args = {})
      : RunningProgram(test::progDir() / "pullvex", outDir, args) {}
};

class PullvexProgramTest : public ::testing::Test {
 protected:
  fs::path urlList() const { return m_env.envarcDir() / "Pullvex" / "Url.list"; }
  fs::path reportPort() const { return m_env.runtimeDir() / "PullvexMsgP"; }
  // A folder of the test's own for a second program's output files.
  fs::path outputDir(const std::string& name) const {
    const fs::path dir = m_root.path() / name;
    fs::create_directories(dir);
    return dir;
  }

  void prepareQueue(int rows) {
    DownloadList list;
    MessageTable messages;
    for (int i = 0; i < rows; ++i) {
      DownloadEntry e;
      e.urlText = "http://127.0.0.1:1/file" + std::to_string(i) + ".zip";
      e.nodeName = e.urlText;
      e.infoText = "Download successfully finished";
      e.commandLine = "\"/x/worker/wget\" --progress=bar:force \"" + e.urlText + "\"";
      e.httpAuth = 1;
      e.httpUser = "user";
      e.httpPassword = "secret";
      list.insertFromTemplate(e, messages);
    }
    const auto bytes = encodeUrlList(list);
    fs::create_directories(urlList().parent_path());
    ASSERT_TRUE(test::writeFile(urlList(), std::string(bytes.begin(), bytes.end())));
  }
  std::vector<DownloadEntry> storedQueue() const {
    const std::string bytes = test::readFile(urlList());
    return decodeUrlList(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Up until the report port exists: the loop's sources (and the signal pipe) are set.
  bool waitUntilUp(RunningPullvex& program) {
    return test::waitUntil([&] { return fs::exists(reportPort()) || !program.running(); }, 15000ms) &&
           program.running();
  }
  // One run: start, wait until it is up, SIGTERM, the exit code.
  int runOnceAndQuit() {
    RunningPullvex program(m_root.path());
    if (!program.started() || !waitUntilUp(program)) return -2;
    program.signal(SIGTERM);
    const int code = program.waitForExit(15000ms);
    EXPECT_EQ(program.out(), "");
    return code;
  }

  test::TempDir m_root{"pullvex-real"};
  test::PullvexEnvOverride m_env{m_root.path()};
  test::ScopedEnv m_home{"HOME", m_root.path().string()};
  test::ScopedEnv m_qpa{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(PullvexProgramTest, TheQueueSurvivesSigtermAndComesBackOnTheNextStart) {
  prepareQueue(3);
  const auto prepared = storedQueue();
  ASSERT_EQ(prepared.size(), 3u);

  ASSERT_EQ(runOnceAndQuit(), 0);
  auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 3u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].urlText, prepared[i].urlText);
    EXPECT_EQ(stored[i].commandLine, prepared[i].commandLine);
    EXPECT_EQ(stored[i].httpPassword, "secret");
    EXPECT_EQ(stored[i].infoText, "Download successfully finished");
  }
  struct stat st {};
  ASSERT_EQ(::stat(urlList().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(reportPort()));

  // The second start loads what the first saved and saves it unchanged.
  const std::string afterFirst = test::readFile(urlList());
  ASSERT_EQ(runOnceAndQuit(), 0);
  EXPECT_EQ(test::readFile(urlList()), afterFirst);
}

TEST_F(PullvexProgramTest, ACutShortQueueKeepsItsReadableRowsAndACopyThroughSigterm) {
  prepareQueue(22);
  const auto prepared = storedQueue();
  const std::string cut = test::readFile(urlList()).substr(0, 2000);
  ASSERT_TRUE(test::writeFile(urlList(), cut));
  const auto readable = storedQueue();
  ASSERT_GT(readable.size(), 0u);
  ASSERT_LT(readable.size(), prepared.size());

  ASSERT_EQ(runOnceAndQuit(), 0);
  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), readable.size());
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].urlText, prepared[i].urlText);
  EXPECT_EQ(test::readFile(urlList().string() + ".bad"), cut);
}

// A damaged count, too low (negative) or too high, loses no row through a quit, and the
// file as it was is kept beside the new one.
TEST_F(PullvexProgramTest, AQueueWhoseCountDisagreesKeepsEveryRowAndACopyThroughAQuit) {
  for (const std::uint32_t count : {0x80000003u, 1u, 7u}) {
    SCOPED_TRACE(count);
    fs::remove(urlList().string() + ".bad");
    prepareQueue(3);
    const auto prepared = storedQueue();
    std::string damaged = test::readFile(urlList());
    constexpr std::size_t countAt = 20;  // FORM, size, PREF, ENTR, size
    for (int i = 0; i < 4; ++i)
      damaged[countAt + static_cast<std::size_t>(i)] = static_cast<char>(count >> (24 - 8 * i));
    ASSERT_TRUE(test::writeFile(urlList(), damaged));

    ASSERT_EQ(runOnceAndQuit(), 0);
    const auto stored = storedQueue();
    ASSERT_EQ(stored.size(), 3u);
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].urlText, prepared[i].urlText);
    EXPECT_EQ(test::readFile(urlList().string() + ".bad"), damaged);
  }
}

namespace {

std::string u32Text(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The chunks of a Main.cfg but the layout (the window's place and size, NL01, NL03).
std::vector<std::pair<std::string, std::string>> allButTheLayout(const std::string& file) {
  namespace id = setting_id;
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& chunk :
       iff::readIff(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())).chunks) {
    const std::uint32_t item = chunk.id == "ITEM" ? iff::chunkU32(chunk) : 0;
    if (chunk.id == "NL01" || chunk.id == "NL03" || (item >= id::kWindowX && item <= id::kWindowMaximized)) continue;
    kept.emplace_back(chunk.id, std::string(chunk.text()));
  }
  return kept;
}

}  // namespace

// Quit stores the window's place and the column widths into Main.cfg and nothing else:
// an ITEM of an id this program does not know, 250 profile names and a name of 250
// characters are there, byte for byte, after it.
TEST_F(PullvexProgramTest, QuitChangesOnlyTheLayoutInMainCfg) {
  ASSERT_EQ(runOnceAndQuit(), 0);  // the first start writes its Main.cfg
  const fs::path envarcCfg = m_env.envarcDir() / "Pullvex" / "Main.cfg";
  const fs::path envCfg = m_env.envDir() / "Pullvex" / "Main.cfg";
  const std::string first = test::readFile(envarcCfg);
  iff::IffWriter writer;
  writer.beginForm("PREF");
  for (const auto& chunk :
       iff::readIff(std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())).chunks) {
    const std::uint32_t item = chunk.id == "ITEM" ? iff::chunkU32(chunk) : 0;
    if (item >= setting_id::kProfileCount && item < setting_id::kFirstProfileName + 300) continue;
    writer.chunk(chunk.id, chunk.data);
  }
  writer.chunk("ITEM", u32Text(0x7777) + "a setting of a later version" + std::string(1, '\0'));
  for (std::uint32_t i = 0; i < 250; ++i) {
    const std::string name = i == 0 ? "Default" : i == 1 ? std::string(250, 'L') : "Profile " + std::to_string(i);
    writer.chunk("ITEM", u32Text(setting_id::kFirstProfileName + i) + name + std::string(1, '\0'));
  }
  writer.chunk("ITEM", u32Text(setting_id::kProfileCount) + u32Text(250));
  writer.endForm();
  const std::string stored(writer.bytes().begin(), writer.bytes().end());
  ASSERT_TRUE(test::writeFile(envarcCfg, stored));
  ASSERT_TRUE(test::writeFile(envCfg, stored));

  ASSERT_EQ(runOnceAndQuit(), 0);
  for (const fs::path& cfg : {envarcCfg, envCfg}) {
    SCOPED_TRACE(cfg.string());
    const std::string after = test::readFile(cfg);
    EXPECT_EQ(allButTheLayout(after), allButTheLayout(stored));
    EXPECT_EQ(after.substr(0, 4), "FORM");
    EXPECT_NE(after.find("NL01"), std::string::npos) << "the column widths were stored";
    EXPECT_NE(after.find(std::string(250, 'L') + std::string(1, '\0')), std::string::npos);
  }
}

TEST_F(PullvexProgramTest, AFirstStartStoresTheDefaultProfileAndAnEmptyQueue) {
  ASSERT_EQ(runOnceAndQuit(), 0);
  EXPECT_TRUE(fs::exists(m_env.envarcDir() / "Pullvex" / "Main.cfg"));
  EXPECT_TRUE(fs::exists(m_env.envarcDir() / "Pullvex" / "Default.prefs"));
  EXPECT_TRUE(fs::exists(m_env.envDir() / "Pullvex" / "Default.prefs"));
  EXPECT_TRUE(fs::exists(urlList()));
  EXPECT_TRUE(storedQueue().empty());
}

// A second start under an X server of the test's own: it hands its startup id to the
// running Pullvex and ends with 0; the running one raises its window and ends the
// launcher's startup notification of that id, as a launcher's watcher sees it.
TEST_F(PullvexProgramTest, ASecondStartRaisesTheRunningWindowWithItsStartupIdAndEndsWith0) {
  prepareQueue(2);
  XServer x(outputDir("x"));
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  test::ScopedEnv qpa("QT_QPA_PLATFORM", "xcb");
  test::ScopedEnv display("DISPLAY", x.display());
  test::ScopedEnv noId("DESKTOP_STARTUP_ID", std::nullopt);
  test::ScopedEnv noToken("XDG_ACTIVATION_TOKEN", std::nullopt);
  RunningPullvex first(outputDir("first"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(waitUntilUp(first)) << first.err();
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); }, 15s));
  const std::string queueBefore = test::readFile(urlList());
  StartupMessages messages(x.display());

  test::ScopedEnv id("DESKTOP_STARTUP_ID", "launcher-7_TIME4711");
  const test::ProgramRun second = test::runProgram({(test::progDir() / "pullvex").string()}, 15000ms);
  EXPECT_EQ(second.exitStatus, 0) << second.stdoutText << second.stderrText;
  EXPECT_EQ(second.stdoutText, "");
  EXPECT_EQ(messages.next(15s), "remove: ID=launcher-7_TIME4711");
  EXPECT_EQ(test::readFile(urlList()), queueBefore);  // the second saved nothing

  EXPECT_TRUE(first.running());
  first.signal(SIGINT);  // Ctrl-C quits as well
  EXPECT_EQ(first.waitForExit(15000ms), 0);
  EXPECT_EQ(storedQueue().size(), 2u);
}

// The road of one download through the real program: a script's DOWNLOAD starts the
// real worker against nginx; SIGTERM quits; the queue keeps the download.
TEST_F(PullvexProgramTest, AScriptedDownloadRunsARealWorkerAndStaysInTheQueue) {
  const fs::path client = test::progDir() / "pullvex-cmd";
  ASSERT_TRUE(fs::exists(client)) << "no pullvex-cmd in this build";
  test::TempDir docs{"pullvex-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "scripted.bin", 250000));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  const fs::path saveDir = m_root.path() / "saved";
  fs::create_directories(saveDir);

  RunningPullvex program(m_root.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilUp(program));
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); }, 15000ms))
    << "the scripting port Pullvex";
  const test::ProgramRun command = test::runProgram(
    {client.string(), "DOWNLOAD", "URL=" + nginx.url("/scripted.bin"), "CONFIG=Default", "SAVEDIR=" + saveDir.string()},
    15000ms);
  EXPECT_EQ(command.exitStatus, 0) << command.stdoutText << command.stderrText;
  EXPECT_TRUE(test::waitUntil(
    [&] { return test::sha256OfFile(saveDir / "scripted.bin") == test::sha256OfPattern(0, 250000); }, 20000ms));
  std::this_thread::sleep_for(300ms);  // the final report
  program.signal(SIGTERM);
  ASSERT_EQ(program.waitForExit(15000ms), 0) << program.err();

  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 1u);
  // The URL as entered stays for Edit and Clone; the column tells that it was downloaded.
  EXPECT_EQ(stored[0].nodeName, nginx.url("/scripted.bin"));
  EXPECT_EQ(stored[0].urlText, nginx.url("/scripted.bin") + " downloaded");
  EXPECT_EQ(stored[0].saveDir, saveDir.string());
  const std::string afterFirst = test::readFile(urlList());
  ASSERT_EQ(runOnceAndQuit(), 0);
  EXPECT_EQ(test::readFile(urlList()), afterFirst);
}

// What no download can come from is refused with the reason; without CONFIG and
// SAVEDIR the download takes the "Default" profile and its folder.
TEST_F(PullvexProgramTest, AScriptedDownloadNeedsADownloadUrlAndAKnownProfileButNoFolder) {
  const fs::path client = test::progDir() / "pullvex-cmd";
  test::TempDir docs{"pullvex-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "plain.bin", 5000));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  RunningPullvex program(m_root.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilUp(program));
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); }, 15000ms));
  const auto download = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {client.string(), "DOWNLOAD"});
    return test::runProgram(words, 15000ms);
  };
  struct Refused {
    std::vector<std::string> words;
    std::string said;
  };
  for (const Refused& c :
       {Refused{{"URL=hello world", "CONFIG=Default"}, "pullvex-cmd: not an http, https or ftp URL: hello world\n"},
        Refused{{"URL=" + nginx.url("/plain.bin"), "CONFIG=NoSuchProfile"},
                "pullvex-cmd: no download profile named NoSuchProfile\n"}}) {
    const test::ProgramRun run = download(c.words);
    EXPECT_EQ(run.exitStatus, 10) << c.words[0];
    EXPECT_EQ(run.stderrText, c.said);
  }
  const test::ProgramRun plain = download({"URL=" + nginx.url("/plain.bin")});
  EXPECT_EQ(plain.exitStatus, 0) << plain.stderrText;
  const fs::path defaultFolder = m_root.path() / "Downloads";  // the first start's "Default" folder
  EXPECT_TRUE(test::waitUntil(
    [&] { return test::sha256OfFile(defaultFolder / "plain.bin") == test::sha256OfPattern(0, 5000); }, 20000ms));
  program.signal(SIGTERM);
  ASSERT_EQ(program.waitForExit(15000ms), 0) << program.err();
  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].saveDir, defaultFolder.string());
}

// A DOWNLOAD is answered once the queue file holds its row: a SIGKILL right after the
// answers loses none of the rows they acknowledged.
TEST_F(PullvexProgramTest, ASigkillRightAfterDownloadAnswersKeepsTheRows) {
  const fs::path client = test::progDir() / "pullvex-cmd";
  const fs::path saveDir = m_root.path() / "saved";
  fs::create_directories(saveDir);
  RunningPullvex program(m_root.path());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntilUp(program));
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); }, 15000ms));
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    // Nothing listens on port 1: the rows stay whatever their workers do.
    urls.push_back("http://127.0.0.1:1/acknowledged" + std::to_string(i) + ".bin");
    const test::ProgramRun command = test::runProgram(
      {client.string(), "DOWNLOAD", "URL=" + urls.back(), "CONFIG=Default", "SAVEDIR=" + saveDir.string()}, 15000ms);
    ASSERT_EQ(command.exitStatus, 0) << command.stdoutText << command.stderrText;
  }
  program.signal(SIGKILL);
  (void)program.waitForExit(15000ms);

  const auto stored = storedQueue();
  ASSERT_EQ(stored.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(stored[i].nodeName, urls[i]);
}

namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

// Rows that ended under German (one done, one failed) are known as ended under English:
// "Start queue" fetches only the row that never ran, and the ended rows keep their end,
// their file and why they ended.
TEST_F(PullvexProgramTest, RowsThatEndedUnderGermanStartNothingUnderEnglish) {
  const fs::path client = test::progDir() / "pullvex-cmd";
  test::TempDir docs{"pullvex-docs"};
  ASSERT_TRUE(test::writePatternFile(docs.path() / "done.bin", 20000));
  ASSERT_TRUE(test::writePatternFile(docs.path() / "fresh.bin", 30000));
  test::NginxServer nginx(docs.path());
  ASSERT_TRUE(nginx.start());
  const fs::path saveDir = m_root.path() / "saved";
  fs::create_directories(saveDir);
  const auto command = [&](std::vector<std::string> words) {
    words.insert(words.begin(), client.string());
    const test::ProgramRun run = test::runProgram(words, 15000ms);
    EXPECT_EQ(run.exitStatus, 0) << run.stdoutText << run.stderrText;
  };
  const auto scriptPortUp = [&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); };
  {
    test::ScopedEnv german("LANGUAGE", "de");
    RunningPullvex program(m_root.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntilUp(program));
    ASSERT_TRUE(test::waitUntil(scriptPortUp, 15000ms));
    for (const std::string path : {"/done.bin", "/status/404"})
      command({"DOWNLOAD", "URL=" + nginx.url(path), "CONFIG=Default", "SAVEDIR=" + saveDir.string()});
    // The autosave writes the ends once both rows have them.
    ASSERT_TRUE(test::waitUntil(
      [&] {
        const auto rows = storedQueue();
        return rows.size() == 2 && rows[0].storedEnd != 0 && rows[1].storedEnd != 0;
      },
      20000ms));
    program.signal(SIGTERM);
    ASSERT_EQ(program.waitForExit(15000ms), 0) << program.err();
  }
  auto stored = storedQueue();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].infoText, "Download erfolgreich beendet");
  EXPECT_EQ(stored[0].storedEnd, static_cast<std::int32_t>(RowEnd::done));
  EXPECT_EQ(stored[0].savedFile, (saveDir / "done.bin").string());
  EXPECT_EQ(stored[1].storedEnd, static_cast<std::int32_t>(RowEnd::failed));
  const std::string failedReason = stored[1].storedReason;
  EXPECT_NE(failedReason.find("ERROR 404"), std::string::npos) << failedReason;

  // A third row that never ran, as "Add to list" leaves one.
  DownloadList list;
  MessageTable messages;
  for (const DownloadEntry& entry : stored) list.insertFromTemplate(entry, messages);
  DownloadEntry fresh;
  const auto freshText = [](std::string text) {
    text.replace(text.find("done.bin"), 8, "fresh.bin");
    return text;
  };
  fresh.nodeName = freshText(stored[0].nodeName);
  fresh.urlText = fresh.nodeName;
  fresh.commandLine = freshText(stored[0].commandLine);
  fresh.saveDir = stored[0].saveDir;
  fresh.infoText = "Warte";
  list.insertFromTemplate(fresh, messages);
  const auto bytes = encodeUrlList(list);
  ASSERT_TRUE(test::writeFile(urlList(), std::string(bytes.begin(), bytes.end())));
  const std::string logBefore = nginx.accessLog();

  {
    test::ScopedEnv english("LANGUAGE", "en");
    RunningPullvex program(m_root.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntilUp(program));
    ASSERT_TRUE(test::waitUntil(scriptPortUp, 15000ms));
    command({"STARTQUEUE"});
    EXPECT_TRUE(test::waitUntil(
      [&] { return test::sha256OfFile(saveDir / "fresh.bin") == test::sha256OfPattern(0, 30000); }, 20000ms));
    std::this_thread::sleep_for(500ms);  // time for anything else the queue might start
    program.signal(SIGTERM);
    ASSERT_EQ(program.waitForExit(15000ms), 0) << program.err();
  }
  const std::string logAfter = nginx.accessLog();
  EXPECT_EQ(countOf(logAfter, "GET /done.bin "), countOf(logBefore, "GET /done.bin ")) << logAfter;
  EXPECT_EQ(countOf(logAfter, "GET /status/404 "), countOf(logBefore, "GET /status/404 ")) << logAfter;
  EXPECT_EQ(countOf(logAfter, "GET /fresh.bin "), 1u) << logAfter;
  EXPECT_FALSE(fs::exists(saveDir / "done.bin.1"));
  stored = storedQueue();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].storedEnd, static_cast<std::int32_t>(RowEnd::done));
  EXPECT_EQ(stored[1].storedEnd, static_cast<std::int32_t>(RowEnd::failed));
  EXPECT_EQ(stored[1].storedReason, failedReason);
  EXPECT_EQ(stored[2].storedEnd, static_cast<std::int32_t>(RowEnd::done));
}

TEST_F(PullvexProgramTest, WithoutADisplayItPrintsOneLineAndEnds) {
  test::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
  test::ScopedEnv x11("DISPLAY", std::nullopt);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const test::ProgramRun run = test::runProgram({(test::progDir() / "pullvex").string()}, 15000ms);
  EXPECT_EQ(run.exitStatus, 20);
  EXPECT_NE(run.stdoutText.find("needs a graphical display"), std::string::npos) << run.stdoutText;
  EXPECT_EQ(std::count(run.stdoutText.begin(), run.stdoutText.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(urlList()));
}

TEST_F(PullvexProgramTest, ADisplayThatCannotBeOpenedEndsWithOneLineAndExitCode20) {
  test::ProgramRun run;
  {
    test::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
    test::ScopedEnv x11("DISPLAY", ":4093");  // no X server has this number
    test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    run = test::runProgram({(test::progDir() / "pullvex").string()}, 15000ms);
  }
  EXPECT_EQ(run.exitStatus, 20) << run.stderrText;
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.stdoutText.rfind("Pullvex could not open its windows on the display \":4093\"", 0), 0u)
    << run.stdoutText;
  EXPECT_EQ(std::count(run.stdoutText.begin(), run.stdoutText.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(urlList()));
  EXPECT_EQ(runOnceAndQuit(), 0);  // the lock went with it
}

// pullvex URL...: started with links, it hands them to the Pullvex that runs (which
// opens its dialog for each) and ends at once; the first start with a link is the one
// that runs, and a plain second start raises it and ends as well.
TEST_F(PullvexProgramTest, StartedWithUrlsItHandsThemToTheRunningCopy) {
  ASSERT_TRUE(fs::exists(test::progDir() / "pullvex-cmd")) << "no scripting port in this build";
  RunningPullvex first(outputDir("first"), {"http://127.0.0.1:1/first.zip"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(waitUntilUp(first));
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(m_env.runtimeDir() / "Pullvex"); }, 15s));

  const test::ProgramRun handed = test::runProgram(
    {(test::progDir() / "pullvex").string(), "http://127.0.0.1:1/a file.zip", "ftp://127.0.0.1:1/b.iso"}, 15000ms);
  EXPECT_EQ(handed.exitStatus, 0) << handed.stdoutText << handed.stderrText;
  EXPECT_EQ(handed.stdoutText, "");
  EXPECT_TRUE(first.running());

  const test::ProgramRun plain = test::runProgram({(test::progDir() / "pullvex").string()}, 15000ms);
  EXPECT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.stdoutText, "");
  EXPECT_EQ(first.quit(15s), 0) << first.err();
}

TEST_F(PullvexProgramTest, HelpVersionAndABadOptionNeedNoDisplay) {
  test::ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
  test::ScopedEnv x11("DISPLAY", std::nullopt);
  const std::string program = (test::progDir() / "pullvex").string();
  const test::ProgramRun help = test::runProgram({program, "--help"}, 15000ms);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.stdoutText.find("Usage: pullvex [options] [URL...]"), std::string::npos) << help.stdoutText;
  const test::ProgramRun bad = test::runProgram({program, "--no-such-option"}, 15000ms);
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_NE(bad.stderrText.find("no-such-option"), std::string::npos) << bad.stderrText;
  EXPECT_FALSE(fs::exists(urlList()));
}

}  // namespace
}  // namespace pullvex
