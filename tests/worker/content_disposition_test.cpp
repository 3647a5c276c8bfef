// SPDX-License-Identifier: GPL-3.0-or-later
// --content-disposition: the header's name read as RFC 6266 and 5987 say, every hostile
// name kept a plain name inside the save directory, and the real worker naming its
// file so against nginx.
#include "worker_shared/content_disposition.h"

#include <filesystem>
#include <string>

#include "worker/worker_test_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using worker::contentDispositionName;
using worker::serverFileName;

TEST(ContentDisposition, ReadsTheNameTheHeaderGives) {
  struct Case {
    const char* header;
    std::optional<std::string> name;
  };
  const Case cases[] = {
    {"attachment; filename=\"data.zip\"", "data.zip"},
    {"attachment; filename=data.zip", "data.zip"},
    {"ATTACHMENT; FileName = \"a b.txt\" ", "a b.txt"},
    {"attachment; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
    // filename* wins, wherever it stands; UTF-8 and ISO-8859-1 are decoded.
    {"attachment; filename=\"plain.txt\"; filename*=UTF-8''%C3%A4rger.txt", "\xC3\xA4rger.txt"},
    {"attachment; filename*=utf-8'de'%E2%82%AC.txt; filename=\"euro.txt\"", "\xE2\x82\xAC.txt"},
    {"attachment; filename*=ISO-8859-1''%E4.txt", "\xC3\xA4.txt"},
    // A filename* that cannot be read leaves filename.
    {"attachment; filename*=KOI8-R''%C1.txt; filename=\"koi.txt\"", "koi.txt"},
    {"attachment; filename*=UTF-8''bad%G1; filename=\"ok.txt\"", "ok.txt"},
    {"attachment; name=\"field\"", std::nullopt},
    {"inline", std::nullopt},
    {"", std::nullopt},
    {"attachment; filename", std::nullopt},
    {"attachment; filename=\"unclosed", "unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(contentDispositionName(c.header), c.name) << c.header;
}

TEST(ContentDisposition, HostileNamesStayPlainNames) {
  struct Case {
    const char* raw;
    const char* name;  // "" when nothing usable is left
  };
  const Case cases[] = {
    {"../x", "x"},
    {"/etc/x", "x"},
    {"..\\..\\windows\\x.exe", "x.exe"},
    {".bashrc", "bashrc"},
    {"...", ""},
    {"..", ""},
    {"", ""},
    {"   ", ""},
    {"a\nb\r\x01\x7f.txt", "ab.txt"},
    {"dir/", ""},
    {"  report.pdf  ", "report.pdf"},
    {"\x1b[31mred", "[31mred"},
  };
  for (const Case& c : cases) EXPECT_EQ(serverFileName(c.raw), c.name) << c.raw;
  const std::string longName = serverFileName(std::string(400, 'a') + ".zip");
  EXPECT_LE(longName.size(), 255u);
  EXPECT_TRUE(longName.ends_with(".zip"));
}

class ContentDispositionWorker : public WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx.start()) << nginx.errorLog(); }

  // The files the save directory holds, by name.
  std::vector<std::string> savedNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(saveDir()))
      names.push_back(fs::relative(entry.path(), saveDir()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  NginxServer nginx{docRoot()};
};

TEST_F(ContentDispositionWorker, NamesTheFileAsTheServerSaysInsideTheSaveDirectory) {
  const std::string hash = servePattern("7", 20000);
  const ProgramRun plain = runWorkerAlone(profileArgs({"--content-disposition", nginx.url("/dl/7")}));
  ASSERT_EQ(plain.exitStatus, 0) << plain.stderrText;
  EXPECT_EQ(sha256OfFile(saveDir() / "data.zip"), hash);
  // The usual rule against a file already there.
  const ProgramRun again = runWorkerAlone(profileArgs({"--content-disposition", nginx.url("/dl/7")}));
  ASSERT_EQ(again.exitStatus, 0) << again.stderrText;
  EXPECT_EQ(sha256OfFile(saveDir() / "data.zip.1"), hash);
  // Without the option the URL names it.
  const ProgramRun off = runWorkerAlone(profileArgs({nginx.url("/dl/7")}));
  ASSERT_EQ(off.exitStatus, 0) << off.stderrText;
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"7", "data.zip", "data.zip.1"}));

  // Hostile names (percent-encoded in filename*, so control characters get through).
  struct Case {
    const char* encoded;
    const char* saved;
  };
  const Case cases[] = {
    {"..%2Fx", "x"},      {"%2Fetc%2Fpasswd", "passwd"}, {".bashrc", "bashrc"}, {"a%0Ab%07.txt", "ab.txt"},
    {"", "fallback.bin"}, {"..", "fallback.bin"},
  };
  for (const Case& c : cases) {
    fs::remove_all(saveDir());
    fs::create_directories(saveDir());
    const ProgramRun run =
      runWorkerAlone(profileArgs({"--content-disposition", nginx.url(std::string("/named/7?name=") + c.encoded)}));
    ASSERT_EQ(run.exitStatus, 0) << c.encoded << ": " << run.stderrText;
    EXPECT_EQ(savedNames(), (std::vector<std::string>{c.saved})) << c.encoded;
  }
  EXPECT_FALSE(fs::exists(dir().path() / "x"));
  EXPECT_FALSE(fs::exists(dir().path() / "passwd"));
}

}  // namespace
}  // namespace pullvex::test
