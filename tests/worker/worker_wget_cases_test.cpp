// SPDX-License-Identifier: GPL-3.0-or-later
// What a command-line user of the worker relies on: -O into what is there, -c that never
// loses the local file, a file already complete, authentication, ~/.netrc, answers that
// are worth another try and answers without a file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/second_user.h"
#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

using worker::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// nginx gives ordinary answers from the document root, while faults gives the answer a test sets
// for a path and keeps the request heads it received. Tests use the first for files and the second
// for answers and requests they must control exactly.
class WorkerWgetCasesTest : public WorkerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.start()) << nginx.errorLog();
    ASSERT_TRUE(faults.start());
  }
  // A local file of 295 bytes, the start of what the servers hold as "file.bin".
  void keepPartial(const std::string& name, std::int64_t size = 295) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(writeFile(saveDir() / name, patternBytes(0, size)));
  }
  // Counts requests, not occurrences: a head that contains the text twice adds one. The count
  // covers every request since the server started, so it grows over all rounds of a test's loop.
  [[nodiscard]] int requestsWith(const std::string& text) const {
    int count = 0;
    for (const std::string& head : faults.requests()) count += head.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  NginxServer nginx{docRoot()};
  FaultServer faults;
};

// Sets HOME for the workers this test starts, and puts it back.
class ScopedHome : public ScopedEnv {
 public:
  explicit ScopedHome(const fs::path& home) : ScopedEnv("HOME", home.string()) {}
};

// A private device node at `at`. mknod needs root of the machine; root of a user
// namespace of our own (with its own mounts) binds the real `device` onto a file there.
bool makeCharacterDevice(const fs::path& at, const char* device, dev_t number) {
  if (::mknod(at.c_str(), S_IFCHR | 0666, number) == 0) return true;
  return errno == EPERM && writeFile(at, "") && ::mount(device, at.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// -O names a path the user chose: whatever is there is written into, never replaced.
TEST_F(WorkerWgetCasesTest, OutputDocumentWritesIntoWhatIsThere) {
  if (test::ranAsRootElsewhere()) return;
  servePattern("file.bin", 5000);
  const fs::path place = dir().path() / "out";
  fs::create_directories(place);
  ASSERT_TRUE(makeCharacterDevice(place / "null", "/dev/null", makedev(1, 3))) << std::strerror(errno);
  ASSERT_TRUE(makeCharacterDevice(place / "full", "/dev/full", makedev(1, 7))) << std::strerror(errno);
  ASSERT_EQ(mkfifo((place / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(writeFile(place / "target", std::string(9000, 'o')));
  fs::create_symlink("target", place / "link");
  ASSERT_TRUE(writeFile(place / "longer", std::string(9000, 'o')));

  std::string fromFifo;
  std::thread reader([&] { fromFifo = readFile(place / "fifo"); });
  const auto fifo = runWorkerAlone(profileArgs({"-O", (place / "fifo").string(), nginx.url("/file.bin")}));
  reader.join();
  EXPECT_EQ(fifo.exitStatus, 0) << fifo.stderrText;
  EXPECT_EQ(fromFifo, patternBytes(0, 5000));
  EXPECT_TRUE(fs::is_fifo(place / "fifo"));

  for (const char* name : {"null", "link", "longer"}) {
    SCOPED_TRACE(name);
    const auto run = runWorkerAlone(profileArgs({"-O", (place / name).string(), nginx.url("/file.bin")}));
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  }
  EXPECT_TRUE(fs::is_character_file(place / "null"));
  EXPECT_TRUE(fs::is_symlink(place / "link"));
  EXPECT_EQ(readFile(place / "target"), patternBytes(0, 5000));
  EXPECT_EQ(readFile(place / "longer"), patternBytes(0, 5000));

  // A write error is a failure, never success.
  const auto full = runWorkerWithPullvex(profileArgs({"-O", (place / "full").string(), nginx.url("/file.bin")}), {});
  EXPECT_EQ(full.run.exitStatus, 3) << full.dump();
  EXPECT_TRUE(full.has(k(Kind::ErrorWritingTo))) << full.dump();
  EXPECT_EQ(full.lastKind(), k(Kind::Failed));
  EXPECT_TRUE(fs::is_character_file(place / "full"));
}

// -c with an answer that is not the rest of the file: the local bytes stay unless a
// whole, longer file replaces them.
TEST_F(WorkerWgetCasesTest, ContinueNeverShortensTheLocalFile) {
  struct Case {
    std::string name;
    FaultRoute route;
    int exitStatus;
    Kind reported;
    std::string fileAfter;  // empty: the 295 bytes kept
    int wgetExit = 0;       // wget takes a shorter whole file as "already fully retrieved"
  };
  const std::string chunkedShort =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\na\r\n0123456789\r\n0\r\n\r\n";
  const std::string chunkedSame = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n127\r\n" +
                                  patternBytes(0, 295) + "\r\n0\r\n\r\n";
  const std::string longer = patternBytes(0, 400);
  const std::vector<Case> cases{
    {"empty", {.body = "", .fault = Fault::IgnoreRange}, 8, Kind::RefusingTruncate, ""},
    {"shorter", {.body = std::string(100, 'n'), .fault = Fault::IgnoreRange}, 8, Kind::RefusingTruncate, ""},
    {"chunked shorter", {.body = chunkedShort, .fault = Fault::Raw}, 8, Kind::RefusingTruncate, ""},
    {"same length", {.body = patternBytes(0, 295), .fault = Fault::IgnoreRange}, 0, Kind::AlreadyComplete, ""},
    {"chunked same length", {.body = chunkedSame, .fault = Fault::Raw}, 0, Kind::AlreadyComplete, ""},
    {"longer", {.body = longer, .fault = Fault::IgnoreRange}, 0, Kind::SavedAs, longer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keepPartial("file.bin");
    const std::string path = "/" + std::to_string(&c - cases.data()) + "/file.bin";
    faults.setRoute(path, c.route);
    const auto result = runWorkerWithPullvex(profileArgs({"-c", faults.url(path)}), {});
    EXPECT_EQ(result.run.exitStatus, c.exitStatus) << result.dump();
    EXPECT_TRUE(result.has(k(c.reported))) << result.dump();
    if (c.reported == Kind::RefusingTruncate)
      EXPECT_NE(result.text(k(c.reported)).value_or("").find("(295 bytes here, the server's file has "),
                std::string::npos)
        << result.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), c.fileAfter.empty() ? patternBytes(0, 295) : c.fileAfter);
    EXPECT_EQ(std::distance(fs::directory_iterator(saveDir()), fs::directory_iterator()), 1) << "a temp file was left";

    const fs::path wgetDir = dir().path() / "wget";
    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    ASSERT_TRUE(writeFile(wgetDir / "file.bin", patternBytes(0, 295)));
    const ProgramRun wget = runSystemWget({"-c", faults.url(path)}, wgetDir);
    EXPECT_EQ(wget.exitStatus, c.wgetExit) << wget.stderrText;
    EXPECT_EQ(readFile(wgetDir / "file.bin"), c.fileAfter.empty() ? patternBytes(0, 295) : c.fileAfter);
  }
}

// A 416 to "bytes=<local size>-" says the file is complete; a Content-Range with another
// length still fails.
TEST_F(WorkerWgetCasesTest, RangeNotSatisfiableOnACompleteFile) {
  struct Case {
    std::string name;
    std::string contentRange;
    int exitStatus;
  };
  for (const Case& c : {Case{"no Content-Range", "", 0}, Case{"the local size", "Content-Range: bytes */295\r\n", 0},
                        Case{"another size", "Content-Range: bytes */500\r\n", 8}}) {
    SCOPED_TRACE(c.name);
    keepPartial("file.bin");
    // Status and header length together tell the paths apart: 416-00, 416-028 and 416-828. The
    // last two headers both have 28 characters, so the length alone would give the same path
    // twice.
    const std::string path =
      "/416-" + std::to_string(c.exitStatus) + std::to_string(c.contentRange.size()) + "/file.bin";
    faults.setRoute(path, {.body = "HTTP/1.1 416 Requested Range Not Satisfiable\r\n" + c.contentRange +
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n",
                           .fault = Fault::Raw});
    const auto result = runWorkerWithPullvex(profileArgs({"-c", faults.url(path)}), {});
    EXPECT_EQ(result.run.exitStatus, c.exitStatus) << result.dump();
    // The report is compared with the expected status, so it must be present in the first two
    // cases and absent in the third.
    EXPECT_EQ(result.has(k(Kind::AlreadyComplete)), c.exitStatus == 0) << result.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), patternBytes(0, 295));
  }
}

TEST_F(WorkerWgetCasesTest, AnswersWorthAnotherTryAndAnswersWithoutAFile) {
  servePattern("file.bin", 3000);
  for (const int status : {502, 503, 504}) {
    SCOPED_TRACE(status);
    const std::string path = "/busy" + std::to_string(status) + "/file.bin";
    // The first two requests get the error status and the third gets the file. The single try of
    // the first run uses one error; the second run meets the other and then succeeds, which makes
    // exactly one Retrying.
    faults.setRoute(path,
                    {.body = patternBytes(0, 3000), .fault = Fault::Status, .status = status, .faultyRequests = 2});
    const auto once = runWorkerWithPullvex(profileArgs({faults.url(path)}), {});
    EXPECT_EQ(once.run.exitStatus, 8) << once.dump();
    EXPECT_TRUE(once.has(k(Kind::GivingUp))) << once.dump();
    const auto retried = runWorkerWithPullvex(with(profileArgs({faults.url(path)}), "-t", "3"), {});
    EXPECT_EQ(retried.run.exitStatus, 0) << retried.dump();
    EXPECT_EQ(retried.count(k(Kind::Retrying)), 1) << retried.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), patternBytes(0, 3000));
    // The next status must start without a local file, and the check for an empty save directory
    // at the end relies on this too.
    fs::remove(saveDir() / "file.bin");
  }

  // A 204 is a success without a body, so the run succeeds but must neither announce a file nor
  // create one.
  faults.setRoute("/empty", {.body = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", .fault = Fault::Raw});
  const auto noContent = runWorkerWithPullvex(profileArgs({faults.url("/empty")}), {});
  EXPECT_EQ(noContent.run.exitStatus, 0) << noContent.dump();
  EXPECT_FALSE(noContent.has(k(Kind::SavingAs)));
  EXPECT_FALSE(noContent.has(k(Kind::FileComplete)));
  EXPECT_EQ(noContent.lastKind(), k(Kind::Succeeded));
  EXPECT_TRUE(fs::is_empty(saveDir()));
}

// Basic may go unasked to the server the user named; Digest answers a challenge; another
// server never gets the credentials.
TEST_F(WorkerWgetCasesTest, BasicAndDigestAgainstAChallengingServer) {
  const std::string body = patternBytes(0, 2000);
  faults.setRoute("/basic/file.bin", {.body = body, .auth = {.scheme = "basic"}});
  faults.setRoute("/digest/file.bin", {.body = body, .auth = {.scheme = "digest"}});
  // Each scheme is tried with the right and then with a wrong password at the same URL.
  for (const std::string& scheme : std::vector<std::string>{"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    const std::string url = faults.url("/" + scheme + "/file.bin");
    const auto good = runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-passwd=secret", url}), {});
    EXPECT_EQ(good.run.exitStatus, 0) << good.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), body);
    // The good file has to go first, or its presence would hide whether the refused run saved
    // anything.
    fs::remove(saveDir() / "file.bin");
    const auto bad = runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-passwd=wrong", url}), {});
    // Status 6 stands for refused credentials, apart from the 8 that other server errors give.
    EXPECT_EQ(bad.run.exitStatus, 6) << bad.dump();
    EXPECT_TRUE(bad.has(k(Kind::AuthFailed))) << bad.dump();
    EXPECT_FALSE(fs::exists(saveDir() / "file.bin"));
  }
  // Digest went only in answer to a challenge, and never carried the password.
  EXPECT_GE(requestsWith("Authorization: Digest"), 2);
  // Basic sends the password in base64, where this plain search does not find it, so the zero
  // speaks for Digest and for the request lines.
  EXPECT_EQ(requestsWith("secret"), 0);

  // Both servers run on this machine and differ only in their port, so the same address with
  // another port already has to count as another server.
  FaultServer other;
  ASSERT_TRUE(other.start());
  other.setRoute("/basic/file.bin", {.body = body, .auth = {.scheme = "basic"}});
  faults.setRoute("/away/file.bin", {.body = "HTTP/1.1 302 Found\r\nLocation: " + other.url("/basic/file.bin") +
                                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                     .fault = Fault::Raw});
  const auto away =
    runWorkerWithPullvex(profileArgs({"--http-user=user", "--http-passwd=secret", faults.url("/away/file.bin")}), {});
  // The second server asks for credentials and gets none, hence 6. This also shows that the
  // redirect was followed, so the loop below has a request to look at.
  EXPECT_EQ(away.run.exitStatus, 6) << away.dump();
  for (const std::string& head : other.requests()) EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

TEST_F(WorkerWgetCasesTest, NetrcGivesCredentialsOnlyWhenOnlyItsOwnerCanReadIt) {
  const std::string body = patternBytes(0, 1500);
  faults.setRoute("/basic/file.bin", {.body = body, .auth = {.scheme = "basic"}});
  faults.setRoute("/digest/file.bin", {.body = body, .auth = {.scheme = "digest"}});
  // Without anonymous access the FTP server also depends on the login from ~/.netrc.
  FtpServer ftp(docRoot(), {.anonymous = false});
  ASSERT_TRUE(ftp.start()) << ftp.log();
  servePattern("file.bin", 1500);
  const fs::path home = dir().path() / "home";
  fs::create_directories(home);
  // One entry serves all three URLs, since a netrc line names a machine and no port.
  ASSERT_TRUE(writeFile(home / ".netrc", "machine 127.0.0.1 login user password secret\n"));
  const ScopedHome scopedHome(home);

  for (const fs::perms mode :
       {fs::perms::owner_read | fs::perms::owner_write,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read}) {
    fs::permissions(home / ".netrc", mode);
    // The read bit for others decides which round this is; the second mode sets the group's bit as
    // well.
    const bool usable = (mode & fs::perms::others_read) == fs::perms::none;
    SCOPED_TRACE(usable ? "0600" : "0644");
    // The closing count depends on this list. Credentials go out only in the usable round, and the
    // one Basic URL is then asked with them once, so all heads with Authorization are the Digest
    // ones plus one.
    for (const std::string& url :
         {faults.url("/basic/file.bin"), faults.url("/digest/file.bin"), ftp.url("/file.bin")}) {
      SCOPED_TRACE(url);
      const auto result = runWorkerWithPullvex(profileArgs({url}), {});
      // Comparing with usable lets the same lines check both rounds: success, a saved file and no
      // note with mode 0600, and the opposite of each with 0644.
      EXPECT_EQ(result.run.exitStatus == 0, usable) << result.dump();
      EXPECT_EQ(fs::exists(saveDir() / "file.bin"), usable);
      const std::string refusal =
        (home / ".netrc").string() + " can be read by others; not used (chmod 600 makes it usable)";
      EXPECT_EQ(result.has(k(Kind::NoteText), refusal), !usable) << result.dump();
      // Removing a file that does not exist is no error, so this also serves the rounds that saved
      // nothing.
      fs::remove(saveDir() / "file.bin");
    }
  }
  // From ~/.netrc, credentials wait for the server to ask.
  EXPECT_EQ(requestsWith("Authorization"), requestsWith("Authorization: Digest") + 1);
}

// Half the credentials given: the other half comes from ~/.netrc's entry for the host
// (a password only for the same user), unless --no-netrc. Beside wget on the same server.
TEST_F(WorkerWgetCasesTest, HalfTheCredentialsAreCompletedFromNetrc) {
  const std::string body = patternBytes(0, 1200);
  faults.setRoute("/basic/file.bin", {.body = body, .auth = {.scheme = "basic"}});
  const fs::path home = dir().path() / "home";
  fs::create_directories(home);
  ASSERT_TRUE(writeFile(home / ".netrc", "machine elsewhere login x password y\n"
                                         "machine 127.0.0.1 login user password secret\n"));
  fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
  const ScopedHome scopedHome(home);
  struct Case {
    std::vector<std::string> options;
    int exitStatus;
  };
  const std::vector<Case> cases{
    {{"--http-user=user"}, 0},  {{"--http-passwd=secret"}, 0},
    {{"--http-user=other"}, 6}, {{"--http-user=user", "--no-netrc"}, 6},
    {{"--no-netrc"}, 6},        {{}, 0},
  };
  const fs::path wgetDir = dir().path() / "wget";
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = c.options;
    args.push_back(faults.url("/basic/file.bin"));
    const auto worker = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(worker.run.exitStatus, c.exitStatus) << worker.dump();
    EXPECT_EQ(fs::exists(saveDir() / "file.bin"), c.exitStatus == 0);
    fs::remove(saveDir() / "file.bin");

    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    const ProgramRun wget = runSystemWget(args, wgetDir);
    EXPECT_EQ(wget.exitStatus, c.exitStatus) << wget.stderrText;
    EXPECT_EQ(fs::exists(wgetDir / "file.bin"), c.exitStatus == 0);
  }
}

// --user and --password serve HTTP and FTP alike; the protocol's own options and a user
// in the URL come first. Beside wget on the same servers.
TEST_F(WorkerWgetCasesTest, UserAndPasswordServeHttpAndFtp) {
  const std::string body = patternBytes(0, 900);
  faults.setRoute("/basic/file.bin", {.body = body, .auth = {.scheme = "basic"}});
  FtpServer ftp(docRoot(), {.anonymous = false});
  ASSERT_TRUE(ftp.start()) << ftp.log();
  servePattern("file.bin", 900);
  const fs::path home = dir().path() / "home";
  fs::create_directories(home);
  const ScopedHome scopedHome(home);  // no ~/.netrc
  const std::string ftpWithLogin = "ftp://user:secret@127.0.0.1:" + std::to_string(ftp.port()) + "/file.bin";
  struct Case {
    std::vector<std::string> options;
    std::string url;
    int exitStatus;
  };
  const std::vector<Case> cases{
    {{"--user=user", "--password=secret"}, faults.url("/basic/file.bin"), 0},
    {{"--user=user", "--password=wrong"}, faults.url("/basic/file.bin"), 6},
    {{"--user=user", "--http-password=secret", "--password=wrong"}, faults.url("/basic/file.bin"), 0},
    {{"--http-user=user", "--user=other", "--password=secret"}, faults.url("/basic/file.bin"), 0},
    {{"--ftp-user=user", "--ftp-password=secret"}, faults.url("/basic/file.bin"), 6},
    {{"--user=user", "--password=secret"}, ftp.url("/file.bin"), 0},
    {{"--user=user", "--password=wrong"}, ftp.url("/file.bin"), 6},
    {{"--ftp-user=user", "--ftp-password=secret", "--user=other", "--password=wrong"}, ftp.url("/file.bin"), 0},
    {{"--http-user=user", "--http-password=secret"}, ftp.url("/file.bin"), 6},
    {{"--user=other", "--password=wrong"}, ftpWithLogin, 0},
  };
  const fs::path wgetDir = dir().path() / "wget";
  for (const Case& c : cases) {
    std::string name = c.url + " ";
    for (const std::string& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = c.options;
    args.push_back(c.url);
    const auto worker = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(worker.run.exitStatus, c.exitStatus) << worker.dump();
    EXPECT_EQ(readFile(saveDir() / "file.bin"), c.exitStatus == 0 ? body : std::string());
    fs::remove(saveDir() / "file.bin");

    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    const ProgramRun wget = runSystemWget(args, wgetDir);
    EXPECT_EQ(wget.exitStatus, c.exitStatus) << wget.stderrText;
    EXPECT_EQ(readFile(wgetDir / "file.bin"), c.exitStatus == 0 ? body : std::string());
  }
  // The password never shows in the worker's log.
  const auto shown = runWorkerAlone(profileArgs({"--user=user", "--password=secret", ftp.url("/file.bin")}));
  EXPECT_EQ(shown.exitStatus, 0) << shown.stderrText;
  EXPECT_EQ(shown.stderrText.find("secret"), std::string::npos) << shown.stderrText;
}

// "POST /form [content type] body" for each request from `first` on.
std::vector<std::string> methodsAndBodies(const std::vector<std::string>& requests, std::size_t first) {
  std::vector<std::string> shown;
  for (std::size_t i = first; i < requests.size(); ++i) {
    const std::string& request = requests[i];
    const std::string line = request.substr(0, request.find(" HTTP/"));
    const auto bodyAt = request.find("\r\n\r\n");
    std::string type;
    const auto typeAt = request.find("\r\nContent-Type: ");
    if (typeAt != std::string::npos && typeAt < bodyAt) {
      const auto from = typeAt + 16;
      type = request.substr(from, request.find("\r\n", from) - from);
    }
    shown.push_back(line + " [" + type + "] " + (bodyAt == std::string::npos ? "" : request.substr(bodyAt + 4)));
  }
  return shown;
}

// Every file of `folder` as "name: bytes".
std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.insert(entry.path().filename().string() + ": " + readFile(entry.path()));
  return files;
}

// A form sent from the command line: the requests, their bodies after each kind of
// redirection, the files and the exit status as wget has them.
TEST_F(WorkerWgetCasesTest, PostDataAndMethodsAsWgetSendsThem) {
  faults.setRoute("/form", {.body = "the answer to the form"});
  faults.setRoute("/target", {.body = "the page redirected to"});
  for (const int status : {301, 302, 303, 307, 308})
    faults.setRoute("/r" + std::to_string(status),
                    {.body = "HTTP/1.1 " + std::to_string(status) +
                             " Moved\r\nLocation: /target\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     .fault = Fault::Raw});
  const fs::path bodyFile = dir().path() / "body.bin";
  ASSERT_TRUE(writeFile(bodyFile, std::string("x=1\0&y=\xff", 8)));
  struct Case {
    std::vector<std::string> options;
    std::string path;
    int exitStatus;
    std::string localStart{};  // a partly downloaded file there before (with -c)
  };
  const std::vector<Case> cases{
    {{"--post-data=a=1&b=2"}, "/form", 0},
    {{"--post-data=a=1"}, "/r301", 0},
    {{"--post-data=a=1"}, "/r302", 0},
    {{"--post-data=a=1"}, "/r303", 0},
    {{"--post-data=a=1"}, "/r307", 0},
    {{"--post-data=a=1"}, "/r308", 0},
    {{"--post-data="}, "/form", 0},
    {{"--post-file=" + bodyFile.string(), "--header=Content-Type: text/plain"}, "/form", 0},
    {{"--method=put", "--body-data=zz"}, "/r302", 0},
    {{"--method=PUT", "--body-file=" + bodyFile.string()}, "/r303", 0},
    {{"--method=DELETE"}, "/form", 0},
    {{"-c", "--post-data=q=1"}, "/form", 0, "the ans"},
    {{"--post-data=a", "--post-file=" + bodyFile.string()}, "/form", 1},
    {{"--post-data=a", "--method=PUT"}, "/form", 1},
    {{"--body-data=a"}, "/form", 1},
    {{"--post-file=" + (dir().path() / "missing").string()}, "/form", 3},
  };
  const fs::path wgetDir = dir().path() / "wget";
  for (const Case& c : cases) {
    std::string name = c.path + " ";
    for (const std::string& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = c.options;
    args.push_back(faults.url(c.path));
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    if (!c.localStart.empty()) ASSERT_TRUE(writeFile(saveDir() / "form", c.localStart));
    const std::size_t before = faults.requests().size();
    const auto worker = runWorkerWithPullvex(profileArgs(args), {});
    EXPECT_EQ(worker.run.exitStatus, c.exitStatus) << worker.dump();
    const std::vector<std::string> workerRequests = methodsAndBodies(faults.requests(), before);

    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    if (!c.localStart.empty()) ASSERT_TRUE(writeFile(wgetDir / "form", c.localStart));
    const std::size_t wgetFirst = faults.requests().size();
    const ProgramRun wget = runSystemWget(args, wgetDir);
    EXPECT_EQ(wget.exitStatus, c.exitStatus) << wget.stderrText;
    EXPECT_EQ(workerRequests, methodsAndBodies(faults.requests(), wgetFirst));
    EXPECT_EQ(filesIn(saveDir()), filesIn(wgetDir));
  }
}

// A request with a body, or another method, is never split: a probe fetches it whole
// in one request, and a segment refuses it.
TEST_F(WorkerWgetCasesTest, PostIsNeverFetchedInSegments) {
  faults.setRoute("/form", {.body = patternBytes(0, 4000)});
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--post-data=a=1"}, std::vector<std::string>{"--method=PUT"}}) {
    SCOPED_TRACE(options.front());
    std::vector<std::string> args = options;
    args.push_back(faults.url("/form"));
    const std::size_t before = faults.requests().size();
    const auto probe = runWorkerWithPullvex(profileArgs(args), {.mode = 10});
    EXPECT_EQ(probe.run.exitStatus, 0) << probe.dump();
    EXPECT_TRUE(probe.has(k(Kind::NoRanges))) << probe.dump();
    EXPECT_FALSE(probe.has(k(Kind::ProbeDone))) << probe.dump();
    EXPECT_EQ(readFile(saveDir() / "form"), patternBytes(0, 4000));
    const std::vector<std::string> requests = faults.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().find("Range:"), std::string::npos) << requests.back();
    fs::remove(saveDir() / "form");

    const auto segment =
      runWorkerWithPullvex(profileArgs(args), {.mode = 20, .rangeFirst = 1001, .rangeLast = 2000, .segmentIndex = 1});
    EXPECT_EQ(segment.run.exitStatus, 2) << segment.dump();
    EXPECT_EQ(segment.lastKind(), k(Kind::Failed));
    EXPECT_EQ(faults.requests().size(), before + 1);
  }
}

// A host name in another script is asked for, and named on disk, in its ASCII form. The
// fault server stands in as the proxy, so that no name needs to be looked up.
TEST_F(WorkerWgetCasesTest, InternationalHostNamesAsWgetAsksForThem) {
  const std::string body = "a file of an international host";
  faults.setRoute("http://xn--bcher-kva.example/dir/file.txt", {.body = body});
  const std::string proxy = "127.0.0.1:" + std::to_string(faults.port());
  const ScopedEnv httpProxy("http_proxy", "http://" + proxy);
  struct Case {
    std::vector<std::string> options;
    std::string url;
    std::string saved;
  };
  const std::vector<Case> cases{
    {{}, "http://bücher.example/dir/file.txt", "file.txt"},
    {{"-x"}, "http://bücher.example/dir/file.txt", "xn--bcher-kva.example/dir/file.txt"},
    {{"-x"}, "http://BÜCHER.example/dir/file.txt", "xn--bcher-kva.example/dir/file.txt"},
    {{"-x"}, "http://xn--bcher-kva.example/dir/file.txt", "xn--bcher-kva.example/dir/file.txt"},
  };
  const fs::path wgetDir = dir().path() / "wget";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.options.empty() ? "" : " -x"));
    std::vector<std::string> args = c.options;
    args.push_back(c.url);
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    const std::size_t before = faults.requests().size();
    const auto worker = runWorkerWithPullvex(with(profileArgs(args), "-Y", "on"), {.proxyText = proxy});
    EXPECT_EQ(worker.run.exitStatus, 0) << worker.dump();
    EXPECT_EQ(readFile(saveDir() / c.saved), body);
    const std::vector<std::string> requests = faults.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().rfind("GET http://xn--bcher-kva.example/dir/file.txt HTTP/1.1\r\n", 0), 0u)
      << requests.back();

    fs::remove_all(wgetDir);
    fs::create_directories(wgetDir);
    const ProgramRun wget = runSystemWget(args, wgetDir);
    EXPECT_EQ(wget.exitStatus, 0) << wget.stderrText;
    EXPECT_EQ(readFile(wgetDir / c.saved), body);
  }
}

// A refused ~/.netrc is said on a line of its own, not inside the "Resolving" line.
TEST_F(WorkerWgetCasesTest, NetrcRefusalStandsOnALineOfItsOwn) {
  servePattern("file.bin", 100);
  const fs::path home = dir().path() / "home";
  fs::create_directories(home);
  ASSERT_TRUE(writeFile(home / ".netrc", "machine localhost login user password secret\n"));
  fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const ScopedHome scopedHome(home);
  const std::string url = "http://localhost:" + std::to_string(nginx.port()) + "/file.bin";
  const auto reported = runWorkerWithPullvex(profileArgs({url}), {});
  ASSERT_EQ(reported.run.exitStatus, 0) << reported.dump();
  int resolving = -1, note = -1;
  for (std::size_t i = 0; i < reported.reports.size(); ++i) {
    if (reported.reports[i].kind == k(Kind::Resolving)) resolving = static_cast<int>(i);
    if (reported.reports[i].kind == k(Kind::NoteText) && note < 0) note = static_cast<int>(i);
  }
  ASSERT_GE(resolving, 0) << reported.dump();
  ASSERT_GE(note, 0) << reported.dump();
  EXPECT_LT(note, resolving) << reported.dump();
  EXPECT_EQ(reported.reports[static_cast<std::size_t>(resolving) + 1].kind, k(Kind::ResolveDone)) << reported.dump();
  const auto alone = runWorkerAlone(profileArgs({url}));
  EXPECT_NE(alone.stderrText.find("\nResolving localhost... done\n"), std::string::npos) << alone.stderrText;
}

// These tests need no HTTP server, so they start from the FTP server alone.
class WorkerFtpCasesTest : public WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(ftp.start()) << ftp.log(); }
  FtpServer ftp{docRoot()};
};

TEST_F(WorkerFtpCasesTest, ContinueOnACompleteFileIsDoneAtOnce) {
  servePattern("whole.bin", 24);
  // With -t 0 the tries have no limit. A worker that took "nothing left to fetch" for a failure
  // would go on trying until the 30s limit; with 3 it would show Retrying reports.
  for (const char* tries : {"3", "0"}) {
    SCOPED_TRACE(std::string("-t ") + tries);
    ASSERT_TRUE(writeFile(saveDir() / "whole.bin", patternBytes(0, 24)));
    const auto result = runWorkerWithPullvex(with(profileArgs({"-c", ftp.url("/whole.bin")}), "-t", tries), {}, 30s);
    EXPECT_EQ(result.run.exitStatus, 0) << result.dump();
    EXPECT_TRUE(result.has(k(Kind::AlreadyComplete))) << result.dump();
    EXPECT_FALSE(result.has(k(Kind::Retrying)));
    EXPECT_EQ(readFile(saveDir() / "whole.bin"), patternBytes(0, 24));
  }
  // A file of twice the local size still gets its second half.
  servePattern("twice.bin", 48);
  // The local half is 24 of 48 bytes. The final comparison fails if the second half is written
  // over the first, or if the transfer is skipped because the rest happens to be as long as the
  // local file.
  ASSERT_TRUE(writeFile(saveDir() / "twice.bin", patternBytes(0, 24)));
  const auto resumed = runWorkerWithPullvex(profileArgs({"-c", ftp.url("/twice.bin")}), {});
  EXPECT_EQ(resumed.run.exitStatus, 0) << resumed.dump();
  EXPECT_EQ(readFile(saveDir() / "twice.bin"), patternBytes(0, 48));
}

TEST_F(WorkerFtpCasesTest, TimestampingPrintsNothingToStandardOutput) {
  servePattern("stamped.bin", 24);
  // The size equals the server's, so only the time is left to decide whether the file is fetched
  // again.
  ASSERT_TRUE(writeFile(saveDir() / "stamped.bin", patternBytes(0, 24)));
  // A date a year ahead makes the local file newer than the one just written for the server,
  // whatever the time zone or the precision of the FTP listing.
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
  fs::last_write_time(saveDir() / "stamped.bin", later);
  const auto result = runWorkerAlone(profileArgs({"-N", ftp.url("/stamped.bin")}));
  EXPECT_EQ(result.exitStatus, 0) << result.stderrText;
  // The message about the skipped file must go to standard error, so that standard output stays
  // empty for whoever reads it.
  EXPECT_EQ(result.stdoutText, "");
  EXPECT_NE(result.stderrText.find("not newer"), std::string::npos) << result.stderrText;
}

}  // namespace
}  // namespace pullvex::test
