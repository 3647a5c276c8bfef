// SPDX-License-Identifier: GPL-3.0-or-later
// What a user sees of the usual downloads and their usual failures: the real worker,
// started through the real launcher, reports through the real port against nginx, the
// FTP server and a silent listener; each scenario checks the kinds that arrive and the
// log lines Pullvex composes from them, under the English table and the German catalog.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/rate_sampler.h"
#include "engine/recording_engine.h"
#include "engine/report_port.h"
#include "engine/report_processing.h"
#include "engine/worker_launcher.h"
#include "platform/file_note.h"
#include "platform/report_kinds.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "servers/test_servers.h"
#include "support/engine_loop.h"
#include "support/test_support.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;
using namespace test;
using K = ReportKind;

// The expected texts spell this size out, as "[100000/100000]" over HTTP and "100,000" over FTP,
// and the fault tests cut it at 60000 bytes, so a new size needs new texts there too.
constexpr std::int64_t kFileSize = 100000;

// A TCP port that takes connections (the kernel completes them) and never answers.
class SilentListener {
 public:
  SilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port, which getsockname then
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The calls run in this order and stop at the first that fails; m_port then keeps its 0. There
    // is no accept: a listening socket is enough for a client to connect and send its request.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~SilentListener() {
    // The descriptor is checked, since the constructor can leave it at -1.
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

class ReportScenarios : public ::testing::TestWithParam<std::string>, public RecordingEngine {
 protected:
  // Members are initialized in the order of their declaration, not of this list: the two temporary
  // folders have to exist before the environment override and the servers are given their paths.
  ReportScenarios() : language("LANGUAGE", GetParam()), envOverride(tmp.path()), nginx(docs.path()), ftp(docs.path()) {}

  void SetUp() override {
    // English needs no step here, because the message table is used as it was constructed.
    if (german()) {
      ASSERT_TRUE(localizeMessages(messages, PULLVEX_PROGDIR));
    }
    ASSERT_TRUE(writePatternFile(docs.path() / "file.bin", kFileSize));
    fs::create_directories(docs.path() / "pub");
    ASSERT_TRUE(writePatternFile(docs.path() / "pub" / "data.bin", kFileSize));
    // The crawl tests depend on these two links: the index, a.html and b.html make the three files
    // they count.
    ASSERT_TRUE(writeFile(docs.path() / "index.html",
                          "<html><body><a href=\"a.html\">a</a> <a href=\"b.html\">b</a></body></html>"));
    ASSERT_TRUE(writeFile(docs.path() / "a.html", "<html><body>a</body></html>"));
    ASSERT_TRUE(writeFile(docs.path() / "b.html", "<html><body>b</body></html>"));
    ASSERT_TRUE(nginx.start());
    ASSERT_TRUE(ftp.start());
    fs::create_directories(saveDir);
    // A profile needs both a name in this list and a saved file. A test that brings its own
    // profile does both steps as well, with saveTestProfile and append.
    profileNames.assign({"Plain", "Resume", "Crawl", "Segmented"});
    saveTestProfile("Plain", {});
    saveTestProfile("Resume", [](DownloadProfile& p) { p.setInteger(ProfileProperty::Continue, 1); });
    // Depth 1 reaches the pages linked from the start page, which is all the crawl tests have to
    // fetch.
    saveTestProfile("Crawl", [](DownloadProfile& p) {
      p.setInteger(ProfileProperty::Recursive, 1);
      p.setText(ProfileProperty::MaxDepth, "1");
    });
    saveTestProfile("Segmented", [](DownloadProfile& p) {
      p.setInteger(ProfileProperty::Segmented, 1);
      p.setText(ProfileProperty::SegmentCount, "3");
    });
    LauncherOptions options;
    options.workerPath = fs::path(PULLVEX_PROGDIR) / "worker" / "wget";
    options.progDir = PULLVEX_PROGDIR;
    launcher = std::make_unique<WorkerLauncher>(engine, options);
    // Runs for each report while pumpEngine turns the loop. The kind is recorded before the engine
    // processes it, so kinds shows what arrived and in which order, whatever the engine makes of
    // it. The lists are kept by download id, so the reports of several rows do not mix.
    auto opened = ReportPort::open(engine, [this](Engine& e, const WorkerReport& report) {
      kinds[report.downloadId].push_back(report.kind);
      processWorkerReport(e, report);
      if (sampleAfterEachReport) {
        // As if the one-second tick came between any two reports.
        sampleRates(e);
        // Only the newest sample of each top-level row is looked at. As lowestSample starts at 0
        // and only sinks, it stays 0 unless some sample was negative, which means a byte count
        // that went down between two reports.
        for (const RowId row : list.children(noRow))
          lowestSample = std::min(lowestSample, list.entry(row)->rateHistory.back());
      }
    });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    port = std::move(opened).value();
    // The launcher gets a plain pointer while the fixture keeps ownership. It is set here, before
    // a test adds its first download.
    launcher->setReportPort(port.get());
    // Finished rows have to stay in the list: run() hands out a reference to the entry, and the
    // tests read its log and columns after the end.
    settings.removeSuccessful = 0;
  }

  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and the launcher may not have been
    // made by then. Workers are stopped here, while the port they report to still exists.
    if (launcher) launcher->registry().stopAll(std::chrono::seconds(1));
  }

  [[nodiscard]] bool german() const { return GetParam() == "de"; }
  // The English or the German text of a line.
  [[nodiscard]] std::string say(const std::string& english, const std::string& deutsch) const {
    // Both wordings stand side by side in the test, so one body checks both languages. Text that a
    // test gives without say() is expected to be the same in both.
    return german() ? deutsch : english;
  }

  // One try, a short time-out: each failure shows at once.
  void saveTestProfile(const std::string& name, const std::function<void(DownloadProfile&)>& change) {
    // The change runs after the two defaults and may replace them, as "TwoTries" does with 2 tries
    // and 20 seconds. An empty function, as for "Plain", leaves the defaults alone.
    DownloadProfile profile;
    profile.setText(ProfileProperty::Retries, "1");
    profile.setText(ProfileProperty::Timeout, "2");
    if (change) change(profile);
    ASSERT_EQ(saveProfile(profile, name, false, messages, errors), ProfileFileStatus::ok);
  }

  const DownloadEntry& run(DownloadRequest request, const std::string& profile = "Plain") {
    // These three fields are overwritten whatever the caller put there; a test fills in only what
    // is special to it, such as the URL, a login or an input file.
    request.startNow = 1;
    request.profileName = profile;
    request.saveDir = saveDir.string();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return an entry.
    EXPECT_EQ(launcher->addDownload(request), AddResult::added);
    // A new download is appended at the top level, so the last child of noRow is the one just
    // added. Take the row before anything else is added.
    const RowId row = list.children(noRow).back();
    list.setActiveRow(row);
    // Pumping is what delivers the reports, so nothing reaches the entry outside this call. It
    // waits for both flags: the row has to be marked finished and its worker no longer running.
    // After 30 seconds it gives up, and the log so far goes into the failure message.
    const bool ended = pumpEngine(
      *port, *launcher,
      [&] {
        const DownloadEntry* entry = list.entry(row);
        return entry->finished == 1 && entry->running == 0;
      },
      std::chrono::seconds(30));
    EXPECT_TRUE(ended) << list.entry(row)->logText;
    return *list.entry(row);
  }
  const DownloadEntry& run(const std::string& url, const std::string& profile = "Plain") {
    DownloadRequest request;
    request.url = url;
    return run(request, profile);
  }

  [[nodiscard]] const std::vector<std::int32_t>& kindsOf(const DownloadEntry& entry) {
    // Indexing the map makes an empty list for a download that has not reported yet, so the
    // callers can search it without a check; this is also why the method is not const.
    return kinds[static_cast<std::uint32_t>(entry.downloadId)];
  }
  // Each of `wanted` arrived, in this order (others may come between).
  void expectKindsInOrder(const DownloadEntry& entry, std::initializer_list<K> wanted) {
    const auto& got = kindsOf(entry);
    // The search position only moves forward. A wanted kind that arrived only before the previous
    // match counts as missing, and the first miss ends the check.
    auto from = got.begin();
    for (const K kind : wanted) {
      from = std::find(from, got.end(), static_cast<std::int32_t>(kind));
      ASSERT_NE(from, got.end()) << "kind " << static_cast<int>(kind) << " missing or out of order\n" << entry.logText;
      // Step past the match, so a kind named twice has to arrive twice, like StatusGotIt in the
      // redirection test.
      ++from;
    }
  }
  // Looks at the whole list, so it is meaningful only after run() has returned and no more reports
  // are expected.
  void expectNoKind(const DownloadEntry& entry, K kind) {
    const auto& got = kindsOf(entry);
    EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<std::int32_t>(kind)), 0)
      << "kind " << static_cast<int>(kind) << " arrived\n"
      << entry.logText;
  }
  static void expectLogLines(const DownloadEntry& entry, std::initializer_list<std::string> lines) {
    // The line breaks put around both the log and the line make this a match of whole lines, the
    // first and the last included: "1 file downloaded" is not found inside "11 file downloaded".
    // Leading and trailing blanks count too.
    for (const std::string& line : lines)
      EXPECT_NE(("\n" + entry.logText + "\n").find("\n" + line + "\n"), std::string::npos)
        << "no log line \"" << line << "\" in\n"
        << entry.logText;
  }
  static void expectNoNote(const DownloadEntry& entry) {
    // The search is case-sensitive, so the ordinary failure lines, such as "ERROR 404:" or "Read
    // error (", do not trip it.
    EXPECT_EQ(entry.logText.find("Error:"), std::string::npos) << entry.logText;
  }

  // The order of these members matters. tmp and docs come before what is built from their paths,
  // saveDir among them, and are destroyed after it.
  ScopedEnv language;
  TempDir tmp{"pullvex-scenarios"};
  TempDir docs{"pullvex-scenario-docs"};
  PullvexEnvOverride envOverride;
  NginxServer nginx;
  FtpServer ftp;
  fs::path saveDir = tmp.path() / "downloads";
  // The port is declared after the launcher and so is destroyed first; the launcher's pointer to
  // it must not be used once TearDown has stopped the workers.
  std::unique_ptr<WorkerLauncher> launcher;
  std::unique_ptr<ReportPort> port;
  // The key is the download id, not the row, and the values are the raw kind numbers in order of
  // arrival.
  std::map<std::uint32_t, std::vector<std::int32_t>> kinds;
  // Off by default, because sampling after each report fills the rate history far faster than the
  // clock would; only the tests that watch the byte count turn it on.
  bool sampleAfterEachReport = false;
  std::int64_t lowestSample = 0;
};

TEST_P(ReportScenarios, APlainHttpDownloadEndsWithItsCountsAndTheUrlDownloaded) {
  // The full course of a good download, from the start through the connection, the headers and the
  // file name to the totals. The later tests name only the kinds that make their own case.
  const DownloadEntry& entry = run(nginx.url("/file.bin"));
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::StartedAt, K::StartedUrl, K::ConnectHost, K::Connected, K::RequestSent, K::StatusGotIt,
                             K::TotalLength, K::SavingAs, K::FinishedAt, K::AverageSpeed, K::SavedAs, K::DoneBytes,
                             K::DoneOfTotal, K::FileComplete, K::UrlDownloaded, K::FilesDownloaded, K::Succeeded});
  expectLogLines(entry, {"[100000/100000]" + say(" bytes downloaded", " Bytes heruntergeladen"),
                         say("1 file downloaded", "1 Datei heruntergeladen"),
                         say("Download successfully finished", "Download erfolgreich beendet")});
  // The URL column holds the address followed by a translated word, so it cannot be used as a
  // plain URL.
  EXPECT_EQ(entry.urlText, nginx.url("/file.bin") + say(" downloaded", " heruntergeladen"));
  EXPECT_EQ(entry.doneText, "[100000/100000]");
  expectNoNote(entry);
}

TEST_P(ReportScenarios, AMissingFileShowsTheStatusAndFails) {
  // The status comes from the path: the test server answers /status/404 with that code.
  const DownloadEntry& entry = run(nginx.url("/status/404"));
  EXPECT_EQ(entry.state, stateFailed);
  expectKindsInOrder(entry, {K::StatusGotIt, K::ErrorStatusTime, K::StatusLineText, K::Failed});
  // The line is put together from the time and the status text. A pattern is needed because the
  // time differs from run to run; its first group also accepts the line at the very start of the
  // log.
  EXPECT_TRUE(std::regex_search(entry.logText, std::regex("(^|\n) \\d\\d:\\d\\d:\\d\\d ERROR 404: Not Found \n")))
    << entry.logText;
  // A missing file is an ordinary failure: the row fails, yet no "Error:" text is added to the
  // log.
  expectLogLines(entry, {say("Download failed", "Fehlgeschlagen")});
  expectNoNote(entry);
}

TEST_P(ReportScenarios, NoClobberKeepsAPresentFileOverHttpAndFtp) {
  saveTestProfile("NoClobber", [](DownloadProfile& p) { p.setInteger(ProfileProperty::NoClobber, 1); });
  ASSERT_TRUE(profileNames.append("NoClobber"));
  // The content differs from what the servers hold, so any write to either file would show in the
  // checks at the end.
  ASSERT_TRUE(writeFile(saveDir / "file.bin", "kept"));
  ASSERT_TRUE(writeFile(saveDir / "data.bin", "kept"));
  const std::string already = say(" already there, will not retrieve.", " schon vorhanden, wird nicht geholt.");

  const DownloadEntry& http = run(nginx.url("/file.bin"), "NoClobber");
  // Keeping the present file counts as success, although nothing was fetched.
  EXPECT_EQ(http.state, stateDone) << http.logText;
  expectKindsInOrder(http, {K::AlreadyThereNamed, K::Succeeded});
  expectNoKind(http, K::FilesDownloaded);  // kept, not downloaded
  const std::string file = (saveDir / "file.bin").string();
  // The HTTP line gives the path twice, once bare and once in quotes, while the FTP line below
  // gives it only in quotes. That is why the two protocols have different kinds here.
  expectLogLines(http, {say("File ", "Datei ") + file + " \"" + file + "\"" + already});

  const DownloadEntry& overFtp = run(ftp.url("/pub/data.bin"), "NoClobber");
  EXPECT_EQ(overFtp.state, stateDone) << overFtp.logText;
  expectKindsInOrder(overFtp, {K::AlreadyThere, K::Succeeded});
  expectNoKind(overFtp, K::FtpFilesDownloaded);
  expectLogLines(overFtp, {say("File ", "Datei ") + "\"" + (saveDir / "data.bin").string() + "\"" + already});
  EXPECT_EQ(readFile(saveDir / "file.bin"), "kept");
  EXPECT_EQ(readFile(saveDir / "data.bin"), "kept");
}

TEST_P(ReportScenarios, ALocalFileThatCannotBeMadeIsSaidInTheWordsOfItsProtocol) {
  // HTTP: -O names a folder, so the file itself does not open.
  const fs::path folder = tmp.path() / "a-folder";
  fs::create_directories(folder);
  saveTestProfile("IntoFolder", [&](DownloadProfile& p) {
    // UseOutputDocument goes together with the name in OutputDocument.
    p.setInteger(ProfileProperty::UseOutputDocument, 1);
    p.setText(ProfileProperty::OutputDocument, folder.string());
  });
  ASSERT_TRUE(profileNames.append("IntoFolder"));
  const DownloadEntry& http = run(nginx.url("/file.bin"), "IntoFolder");
  EXPECT_EQ(http.state, stateFailed);
  // StatusGotIt comes first: over HTTP the local file is opened only after the server has
  // answered, so the request itself succeeds and the row fails afterwards.
  expectKindsInOrder(http, {K::StatusGotIt, K::LocalFileName, K::LocalFileReason, K::Failed});
  // strerror supplies the system's own wording, so the test does not spell it out.
  expectLogLines(http, {" " + folder.string() + " : " + std::strerror(EISDIR) + " "});

  // FTP: the save folder is a file, so no folder for the file can be made.
  fs::remove_all(saveDir);
  // The folder has to be removed first, since a file cannot take the name of an existing
  // directory. This part comes last because it leaves the test without a save folder.
  ASSERT_TRUE(writeFile(saveDir, "not a folder"));
  const DownloadEntry& overFtp = run(ftp.url("/pub/data.bin"));
  EXPECT_EQ(overFtp.state, stateFailed);
  expectKindsInOrder(overFtp, {K::FtpLocalFileError, K::FtpLocalFileReason, K::Failed});
  // Only the start of the line is translated; the reason in the brackets is the same in both
  // languages. It names the save folder, while the quoted path names the file.
  expectLogLines(overFtp, {say("Ftp error on ", "FTP-Fehler bei ") + "\"" + (saveDir / "data.bin").string() + "\" (" +
                           saveDir.string() + ": not a directory)"});
  expectNoNote(overFtp);
}

TEST_P(ReportScenarios, ASpiderChecksTheFileAndSaysItsStatus) {
  saveTestProfile("Spider", [](DownloadProfile& p) { p.setInteger(ProfileProperty::Spider, 1); });
  ASSERT_TRUE(profileNames.append("Spider"));
  const DownloadEntry& entry = run(nginx.url("/file.bin"), "Spider");
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // Two kinds, the code and the text, make up the one line " 200 OK ", blanks included.
  expectKindsInOrder(entry, {K::StatusGotIt, K::StatusLineCode, K::StatusLineText, K::Succeeded});
  expectLogLines(entry, {" 200 OK "});
  // The row ends as done without a file, so success alone does not show that something was saved.
  EXPECT_FALSE(fs::exists(saveDir / "file.bin"));
}

TEST_P(ReportScenarios, AWrongPasswordSaysTheAuthorizationFailed) {
  DownloadRequest request;
  request.url = nginx.url("/auth/file.bin");
  request.httpAuth = 1;
  request.httpUser = "user";
  // This word is also what the log is searched for below, so it must not occur in any text the log
  // shows for another reason.
  request.httpPassword = "wrong";
  const DownloadEntry& entry = run(request);
  EXPECT_EQ(entry.state, stateFailed);
  expectKindsInOrder(entry, {K::StatusGotIt, K::AuthFailed, K::Failed});
  expectLogLines(entry, {say("Authorization failed", "Autorisierung fehlgeschlagen")});
  EXPECT_EQ(entry.logText.find("wrong"), std::string::npos) << entry.logText;
}

TEST_P(ReportScenarios, ARefusedConnectionEndsItsConnectingLine) {
  // A port that nobody listens on, so the connection is refused at once instead of running into
  // the time-out.
  const std::uint16_t closed = freeTcpPort();
  const DownloadEntry& entry = run("http://127.0.0.1:" + std::to_string(closed) + "/file.bin");
  EXPECT_EQ(entry.state, stateFailed);
  expectKindsInOrder(entry,
                     {K::ConnectHost, K::ConnectAddress, K::ConnectPort, K::ConnectFailed, K::GivingUp, K::Failed});
  // Host, address, port and failure arrive as separate reports and must end up on one line. The
  // two blanks before "connection failed" are one from the end of the connecting text and one from
  // the start of the failure text.
  expectLogLines(entry,
                 {say("Connecting to ", "Verbinde mit ") + "127.0.0.1 [127.0.0.1]:" + std::to_string(closed) + " ... " +
                    say(" connection failed", " Verbindung fehlgeschlagen") + " (" + std::strerror(ECONNREFUSED) + ")",
                  say("Giving up", "Gebe auf")});
  expectNoNote(entry);
}

TEST_P(ReportScenarios, AServerThatNeverAnswersTimesOutInTheHeaders) {
  // The listener must live until run() returns: once it is closed, the connection would be refused
  // instead of timing out.
  SilentListener silent;
  const DownloadEntry& entry = run(silent.url("/file.bin"));
  EXPECT_EQ(entry.state, stateFailed);
  expectKindsInOrder(entry, {K::Connected, K::RequestSent, K::HeadersReadError, K::GivingUp, K::Failed});
  // The start and the end of the line are looked for separately, because the reason between them
  // is not fixed here. With one try and the 2 seconds of "Plain", the time-out leads straight to
  // giving up.
  EXPECT_NE(entry.logText.find(say("Read error (", "Lesefehler (")), std::string::npos) << entry.logText;
  EXPECT_NE(entry.logText.find(say(" in headers.", " in den Kopfzeilen.")), std::string::npos) << entry.logText;
  expectNoNote(entry);
}

TEST_P(ReportScenarios, AnFtpFileShowsTheLoginTheDialogueAndItsEnd) {
  const DownloadEntry& entry = run(ftp.urlWithLogin("/pub/data.bin"));
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry,
                     {K::FtpConnectHost, K::FtpConnectPort, K::FtpLoggingIn, K::FtpPassword, K::FtpLoggedIn, K::FtpCwd,
                      K::FtpCwdDone, K::FtpRetr, K::FtpRetrDone, K::FtpFinishedAt, K::FtpAverageSpeed, K::SavedAs,
                      K::FtpDoneLength, K::FileComplete, K::FtpUrlDownloaded, K::FtpFilesDownloaded, K::Succeeded});
  // The PASS line shows a fixed text in place of the password, and the search for "secret" below
  // checks that the real one stays out of the log.
  expectLogLines(entry, {say("FTP Logging in as user", "FTP-Anmeldung als user"), "PASS Quorva rules!",
                         say("Logged in!", "Angemeldet!"), "==> TYPE I ... " + say("TYPE done", "TYPE erledigt"),
                         "==> RETR data.bin ... " + say("RETR done", "RETR erledigt")});
  EXPECT_EQ(entry.logText.find("secret"), std::string::npos) << entry.logText;
  // The FTP length is shown with a thousands separator and without a total, unlike the
  // "[100000/100000]" of HTTP.
  EXPECT_EQ(entry.doneText, "100,000");
  expectNoNote(entry);
}

TEST_P(ReportScenarios, CwdIntoAMissingDirectoryLogsNoSuchDirectory) {
  const DownloadEntry& entry = run(ftp.url("/nodir/data.bin"));
  EXPECT_EQ(entry.state, stateFailed);
  // The three FTP kinds build a single log line: the first opens it, the second names the
  // directory and FtpLineEnd closes it, which leaves the two blanks at its end.
  expectKindsInOrder(entry, {K::FtpCwd, K::FtpNoSuchDirectory, K::FtpLineEnd, K::Failed});
  expectLogLines(entry,
                 {"==> CWD nodir ... " + say("No such directory ", "Verzeichnis nicht vorhanden: ") + "\"nodir\"  "});
  expectNoNote(entry);
}

TEST_P(ReportScenarios, AnFtpDirectoryIsListed) {
  const DownloadEntry& entry = run(ftp.url("/pub/"));
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::FtpCwd, K::FtpCwdDone, K::FtpList, K::FtpListDone, K::WroteHtmlIndex, K::Succeeded});
  // A listing has no file name of its own, so it is saved under index.html.
  const fs::path index = saveDir / "index.html";
  expectLogLines(entry, {"==> LIST ... " + say("LIST done", "LIST erledigt"),
                         say("Wrote HTML'd index to ", "HTML-Index geschrieben nach ") + "\"" + index.string() + "\""});
  // The saved index is HTML with a link to each entry, without the server's login.
  const std::string page = readFile(index);
  EXPECT_NE(page.find("<a href=\"" + ftp.url("/pub/data.bin") + "\">data.bin</a>"), std::string::npos) << page;
}

TEST_P(ReportScenarios, AResumedFtpFileAsksForTheRestOnly) {
  // The first 40000 bytes, as an earlier run of the row left them: its own file.
  DownloadRequest request;
  request.url = ftp.url("/pub/data.bin");
  request.profileName = "Plain";
  request.saveDir = saveDir.string();
  // startNow is not set, so the row is there but idle, and its file can be prepared before the
  // worker starts. This is why the test does not use run().
  ASSERT_EQ(launcher->addDownload(request), AddResult::added);
  const RowId row = list.children(noRow).back();
  // The same pattern as on the server, only shorter, so these bytes are a true beginning of the
  // whole file.
  ASSERT_TRUE(writePatternFile(saveDir / "data.bin", 40000));
  // The row takes a file for its own by path and mark. The mark therefore goes to both places, the
  // entry and the file, and has to be equal; a file without it is treated as somebody else's, as
  // the test of the refused REST shows.
  OwnFile& own = list.entry(row)->ownFile;
  own.path = (saveDir / "data.bin").string();
  own.mark = "an earlier run";
  ASSERT_TRUE(setDownloadMark(own.path, own.mark));
  list.setActiveRow(row);
  ASSERT_EQ(launcher->startDownload(row), 0);
  ASSERT_TRUE(pumpEngine(
    *port, *launcher, [&] { return list.entry(row)->finished == 1; }, std::chrono::seconds(30)));
  const DownloadEntry& entry = *list.entry(row);
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::FtpRest, K::FtpRestDone, K::FtpRetr, K::FtpRetrDone, K::RemainingLength,
                             K::FtpFinishedAt, K::Succeeded});
  // This line proves the resume. The checksum below would also be right after a complete new
  // download; it shows that the 60000 bytes fetched were joined to the first 40000 in the right
  // place.
  expectLogLines(entry, {"==> REST 40000 ... " + say("REST done", "REST erledigt")});
  EXPECT_EQ(sha256OfFile(saveDir / "data.bin"), sha256OfPattern(0, kFileSize));
}

TEST_P(ReportScenarios, ARedirectionIsFollowed) {
  const DownloadEntry& entry = run(nginx.url("/redirect/file.bin"));
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // StatusGotIt is named twice, once for the redirection and once for the file it leads to.
  expectKindsInOrder(entry, {K::StatusGotIt, K::LocationOf, K::LocationNote, K::StatusGotIt, K::SavedAs, K::Succeeded});
  expectLogLines(entry, {say("Location ", "Weiterleitung ") + nginx.url("/file.bin") + " [following] "});
}

TEST_P(ReportScenarios, AFileOfThreeUrlsWithOneFailingResetsTheColumnsBetweenThem) {
  const fs::path urls = tmp.path() / "urls.txt";
  // The failing URL stands in the middle, so the run has to go on after a failure and must not
  // lose the failure when the last file succeeds.
  ASSERT_TRUE(
    writeFile(urls, nginx.url("/file.bin") + "\n" + nginx.url("/status/404") + "\n" + nginx.url("/a.html") + "\n"));
  const fs::path told = tmp.path() / "failed-url.txt";
  settings.runAfterFailure = 1;
  // printf writes no line break, so the file can be compared with the bare URL.
  settings.failureCommand = "printf '%s' \"$PULLVEX_URL\" > '" + told.string() + "'";
  DownloadRequest request;
  request.useInputFile = 1;
  request.inputFile = urls.string();
  const DownloadEntry& entry = run(request);
  // One failed URL makes the whole row fail, even though the other two files were saved and are
  // counted.
  EXPECT_EQ(entry.state, stateFailed);
  const auto& got = kindsOf(entry);
  // The columns are reset between files, not before the first or after the last: three URLs give
  // two resets.
  EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<std::int32_t>(K::ResetColumns)), 2) << entry.logText;
  expectKindsInOrder(entry, {K::UrlDownloaded, K::ResetColumns, K::StatusGotIt, K::StatusLineText, K::ResetColumns,
                             K::UrlDownloaded, K::RunFinishedAt, K::RunTotalBytes, K::RunFileCount, K::Failed});
  expectLogLines(entry, {say("2 files downloaded", "2 Dateien heruntergeladen")});
  // The command after the download is told the URL fetched last, not its column text.
  EXPECT_TRUE(waitUntil([&] { return fs::exists(told) && !readFile(told).empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(readFile(told), nginx.url("/a.html"));
}

TEST_P(ReportScenarios, ASmallCrawlCountsItsFiles) {
  const DownloadEntry& entry = run(nginx.url("/index.html"), "Crawl");
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // SetUp writes no robots.txt, so the crawl asks for one in vain and still ends as done.
  expectKindsInOrder(entry, {K::LoadingRobots, K::CrawlFinishedAt, K::CrawlDoneBytes, K::CrawlDoneOfTotal,
                             K::CrawlUrlDownloaded, K::RunFinishedAt, K::CrawlFilesDownloaded, K::Succeeded});
  expectLogLines(entry, {say("3 files downloaded", "3 Dateien heruntergeladen")});
}

TEST_P(ReportScenarios, ACrawlSaysWhatRobotsTxtKeepsOut) {
  // Written while nginx is already running, but before the crawl asks for it.
  ASSERT_TRUE(writeFile(docs.path() / "robots.txt", "User-agent: *\nDisallow: /b.html\n"));
  const DownloadEntry& entry = run(nginx.url("/index.html"), "Crawl");
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::LoadingRobots, K::RobotsNoteHead, K::RobotsNoteText, K::Succeeded});
  expectLogLines(entry, {nginx.url("/b.html") + ":. robots.txt forbids it, not following"});
  // A crawl saves into a folder named after host and port. That a.html is there shows the folder
  // is the right one and the crawl went on, so the missing b.html is due to the rule.
  EXPECT_FALSE(fs::exists(saveDir / ("127.0.0.1:" + std::to_string(nginx.port())) / "b.html"));
  EXPECT_TRUE(fs::exists(saveDir / ("127.0.0.1:" + std::to_string(nginx.port())) / "a.html"));
}

TEST_P(ReportScenarios, AnFtpCrawlSaysEachEntryItTakesFromAListing) {
  const DownloadEntry& entry = run(ftp.url("/pub/"), "Crawl");
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::FtpList, K::FtpListDone, K::FtpAdd, K::FtpRetr, K::GlobUrlDownloaded, K::Succeeded});
  // pub holds a single file, so the listing leads to one FTP-ADD line and one transfer.
  expectLogLines(entry, {"/ FTP-ADD / data.bin", "==> RETR data.bin ... " + say("RETR done", "RETR erledigt")});
}

// The start lines of an FTP file's second try are FTP's own (191, 192, 194), which leave
// the byte counters alone: the try goes on from the bytes the file has, so the rate
// sampler never sees the count go back.
TEST_P(ReportScenarios, AnFtpTransferCutShortIsTriedAgainFromWhereItStopped) {
  // What differs between the two ways to break a transfer; everything else in the loop has to hold
  // for both.
  struct Case {
    FtpRetrFault::Kind fault;
    K speed;  // the speed until the fault
    std::string reason;
  };
  // Passive, and time enough for a busy machine: only the fault may end the first try.
  saveTestProfile("TwoTries", [](DownloadProfile& p) {
    // This replaces the single try of the other profiles: the first try meets the fault and the
    // second finishes the file.
    p.setText(ProfileProperty::Retries, "2");
    p.setText(ProfileProperty::Timeout, "20");
    p.setInteger(ProfileProperty::PassiveFtp, 1);
  });
  ASSERT_TRUE(profileNames.append("TwoTries"));
  // A server that tells the length (SIZE) has the data end early; one that does not
  // ends the transfer with its refusal (426), which is then all there is to tell.
  for (const Case& c :
       {Case{FtpRetrFault::Kind::Cut, K::FtpCutShortSpeed, "transfer closed with 40000 bytes remaining to read"},
        Case{FtpRetrFault::Kind::Abort, K::FtpAbortedSpeed, "426 None; transfer aborted."}}) {
    SCOPED_TRACE(c.reason);
    // Each case starts with an empty folder. The data.bin of the case before would otherwise be a
    // foreign file, and the download would go to data.bin.1.
    fs::remove_all(saveDir);
    fs::create_directories(saveDir);
    FtpConfig config;
    // The fault comes after 60000 of the 100000 bytes, which gives the 40000 bytes remaining in
    // the first reason and the REST 60000 of the second try.
    config.retrFaults.push_back({"data.bin", c.fault, 60000});
    config.sizeCommand = c.fault == FtpRetrFault::Kind::Cut;
    FtpServer faulty(docs.path(), config);
    ASSERT_TRUE(faulty.start());
    sampleAfterEachReport = true;
    // Reset for each case, so a count that went back in the first does not fail the second as
    // well.
    lowestSample = 0;
    const std::string url = faulty.url("/pub/data.bin");
    const DownloadEntry& entry = run(url, "TwoTries");
    EXPECT_EQ(entry.state, stateDone) << entry.logText;
    // The second try announces itself with FtpStartedAt and FtpStartedUrl, not with the StartedAt
    // and StartedUrl that begin a new file.
    expectKindsInOrder(entry, {K::FtpRetr, K::FtpRetrDone, c.speed, K::FtpTransferError, K::FtpTransferReason,
                               K::Retrying, K::FtpStartedAt, K::FtpStartedUrl, K::FtpSavingAs, K::FtpRest,
                               K::FtpRestDone, K::FtpRetr, K::FtpFinishedAt, K::Succeeded});
    expectLogLines(entry, {say("Ftp error on ", "FTP-Fehler bei ") + "\"data.bin\" (" + c.reason + ")",
                           "==> REST 60000 ... " + say("REST done", "REST erledigt")});
    const std::string started = "\n" + say("Starting download of ", "Starte Download von ") + url + "\n";
    const std::string log = "\n" + entry.logText + "\n";
    // First and last place differ only if the line occurs at least twice.
    EXPECT_NE(log.find(started), log.rfind(started)) << entry.logText;  // once per try
    // The second try goes on in the same file and does not move to a free name.
    EXPECT_EQ(entry.savedFile, (saveDir / "data.bin").string());
    EXPECT_EQ(sha256OfFile(saveDir / "data.bin"), sha256OfPattern(0, kFileSize));
    EXPECT_EQ(lowestSample, 0) << "the byte count went back";
    // The refusal after the data is the transfer's, not a refused greeting.
    const auto& got = kindsOf(entry);
    EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<std::int32_t>(K::FtpBadGreeting)), 0);
    EXPECT_EQ(entry.doneText, "100,000");
  }
}

// A retry of a file this run began asks for the rest (REST); a server that refuses it
// gets the file again from its first byte, in the same file and without costing a try.
TEST_P(ReportScenarios, AnFtpServerThatRefusesRestGivesTheFileFromItsFirstByte) {
  saveTestProfile("TwoTries", [](DownloadProfile& p) {
    p.setText(ProfileProperty::Retries, "2");
    p.setText(ProfileProperty::Timeout, "20");
    p.setInteger(ProfileProperty::PassiveFtp, 1);
  });
  ASSERT_TRUE(profileNames.append("TwoTries"));
  FtpConfig config;
  config.retrFaults.push_back({"data.bin", FtpRetrFault::Kind::Cut, 60000});
  // The server now refuses REST, so the request to go on at byte 60000 fails and the transfer has
  // to begin again.
  config.restCommand = false;
  FtpServer faulty(docs.path(), config);
  ASSERT_TRUE(faulty.start());
  const DownloadEntry& entry = run(faulty.url("/pub/data.bin"), "TwoTries");
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  expectKindsInOrder(entry, {K::FtpRetr, K::FtpCutShortSpeed, K::Retrying, K::FtpRest, K::FtpRestFailedScratch,
                             K::FtpRetr, K::FtpFinishedAt, K::Succeeded});
  const auto& got = kindsOf(entry);
  EXPECT_EQ(std::count(got.begin(), got.end(), static_cast<std::int32_t>(K::FtpRestRefusingTruncate)), 0);
  expectLogLines(entry, {say("REST failed, starting from scratch.", "REST fehlgeschlagen, beginne von vorn.")});
  EXPECT_EQ(entry.savedFile, (saveDir / "data.bin").string());
  // Starting over must not be taken for a name conflict: the partial file belongs to this run and
  // is reused.
  EXPECT_FALSE(fs::exists(saveDir / "data.bin.1"));
  EXPECT_EQ(sha256OfFile(saveDir / "data.bin"), sha256OfPattern(0, kFileSize));
  EXPECT_EQ(entry.doneText, "100,000");

  // A file that was here before is not the row's, "Continue" or not: it stays as it
  // was, and the download takes the next free name.
  ASSERT_TRUE(writePatternFile(saveDir / "data.bin", 40000));
  // "Resume" allows a single try, so this run succeeds only because the server's one fault was
  // used up by the download above.
  const DownloadEntry& resumed = run(faulty.url("/pub/data.bin"), "Resume");
  EXPECT_EQ(resumed.state, stateDone) << resumed.logText;
  expectNoKind(resumed, K::FtpRest);
  EXPECT_EQ(sha256OfFile(saveDir / "data.bin"), sha256OfPattern(0, 40000));
  // Both files are checked: the old one keeps its 40000 bytes and the new one is complete under
  // the free name.
  EXPECT_EQ(sha256OfFile(saveDir / "data.bin.1"), sha256OfPattern(0, kFileSize));
}

TEST_P(ReportScenarios, TwoFtpFilesOfOneRunEachStartFromAZeroCount) {
  const fs::path urls = tmp.path() / "ftp-urls.txt";
  ASSERT_TRUE(writeFile(urls, ftp.url("/pub/data.bin") + "\n" + ftp.url("/index.html") + "\n"));
  // With a sample after each report, a fall from the 100000 bytes of the first file to the start
  // of the second would show as a negative rate.
  sampleAfterEachReport = true;
  DownloadRequest request;
  request.useInputFile = 1;
  request.inputFile = urls.string();
  const DownloadEntry& entry = run(request);
  EXPECT_EQ(entry.state, stateDone) << entry.logText;
  // The second file starts with StartedAt and StartedUrl like a first one, after the columns were
  // reset; this is what sets it apart from a second try of the same file.
  expectKindsInOrder(entry, {K::StartedUrl, K::FtpUrlDownloaded, K::ResetColumns, K::StartedAt, K::StartedUrl,
                             K::FtpUrlDownloaded, K::Succeeded});
  EXPECT_EQ(lowestSample, 0) << "the byte count went back between the files";
}

TEST_P(ReportScenarios, AProbeWithThreeSegmentsPlansThemAndTheyJoin) {
  // run() waits for the parent row, which is finished only when its segments are done and joined.
  const DownloadEntry& parent = run(nginx.url("/file.bin"), "Segmented");
  EXPECT_EQ(parent.state, stateDone) << parent.logText;
  // 902 before the length: the probe's worker goes on as segment 0.
  expectKindsInOrder(parent, {K::ProbeDone, K::TotalLength});
  expectLogLines(parent, {say("Got all information needed to segmented downloading.",
                              "Alle Angaben für segmentiertes Herunterladen erhalten."),
                          say("Joining segments", "Segmente werden zusammengefügt")});
  const RowId row = list.children(noRow).back();
  // One child row for each planned segment, the one carried on by the probe's worker included.
  ASSERT_EQ(list.childCount(row), 3);
  // 100000 / 3 is 33333 in whole numbers, so the parts are not all of equal length and the later
  // ones have to take up the remainder.
  EXPECT_EQ(list.entry(list.childAt(row, 0))->segLast, kFileSize / 3);
  // The checksum covers the order and the seams of the joined parts, which a check of the size
  // would miss.
  EXPECT_EQ(sha256OfFile(saveDir / "file.bin"), sha256OfPattern(0, kFileSize));
}

// Each scenario runs once per language, and the language becomes the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Languages, ReportScenarios, ::testing::Values("en", "de"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace pullvex
