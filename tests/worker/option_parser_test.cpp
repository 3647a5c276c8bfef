// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's command-line syntax, as the option builder and the download starter write it.
#include "worker_shared/option_parser.h"

#include <gtest/gtest.h>

#include "worker/url_text.h"

namespace pullvex::worker {
namespace {

WorkerOptions parsed(const std::vector<std::string>& args) {
  const ParseResult result = parseWorkerOptions(args);
  EXPECT_TRUE(result.options.has_value()) << result.error;
  return result.options.value_or(WorkerOptions{});
}

TEST(OptionParser, ReadsTheEmptyProfileLine) {
  const auto o = parsed({"--progress=bar:force", "-t", "0", "-T", "0", "-Y", "off", "-C", "off", "--cookies=on", "-U",
                         "Pullvex (Linux) 1.0", "-g", "off", "-l", "0", "-P", "/tmp/dl", "http://server/file.zip"});
  EXPECT_EQ(o.tries, 0);
  EXPECT_EQ(o.timeoutSeconds, 0);
  EXPECT_FALSE(o.useProxy);
  EXPECT_FALSE(o.allowCache);
  EXPECT_TRUE(o.cookies);
  EXPECT_EQ(o.userAgent.value_or(""), "Pullvex (Linux) 1.0");
  EXPECT_FALSE(o.globbing);
  EXPECT_EQ(o.directoryPrefix, "/tmp/dl");
  EXPECT_EQ(o.urls, std::vector<std::string>{"http://server/file.zip"});
}

TEST(OptionParser, AcceptsEveryFormOfAValue) {
  EXPECT_EQ(parsed({"-t5"}).tries, 5);
  EXPECT_EQ(parsed({"--tries=5"}).tries, 5);
  EXPECT_EQ(parsed({"--tries", "5"}).tries, 5);
  EXPECT_EQ(parsed({"-t", "inf"}).tries, 0);
  EXPECT_TRUE(parsed({"-nc"}).noClobber);
  EXPECT_TRUE(parsed({"-nd"}).noDirectories);
  EXPECT_TRUE(parsed({"-nH"}).noHostDirectories);
  EXPECT_TRUE(parsed({"-np"}).noParent);
  const auto bundled = parsed({"-cNS"});
  EXPECT_TRUE(bundled.continueDownload && bundled.timestamping && bundled.serverResponse);
  EXPECT_EQ(parsed({"--limit-rate=20k"}).limitRate, 20 * 1024);
  EXPECT_EQ(parsed({"--limit-rate=1.5m"}).limitRate, 1572864);
  EXPECT_EQ(parsed({"--limit-rate=100 "}).limitRate, 100);  // unit index 3 leaves a blank
  EXPECT_EQ(parsed({"-w", "2m"}).waitSeconds, 120);
  EXPECT_EQ(parsed({"-w", "1d"}).waitSeconds, 86400);
  EXPECT_EQ(parsed({"-Q", "5m"}).quota, 5 * 1024 * 1024);
  EXPECT_EQ(parsed({"--cut-dirs=2"}).cutDirs, 2);
  EXPECT_EQ(parsed({"--header=X-A: 1", "--header=X-B: 2"}).headers.size(), 2u);
  EXPECT_EQ(parsed({"--http-user=", "--http-pass=pw"}).httpPassword, "pw");
  EXPECT_EQ(parsed({"--", "-not-an-option"}).urls, std::vector<std::string>{"-not-an-option"});
}

TEST(OptionParser, RefusesUnknownOptionsAndBadValues) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                                    {"-Z"},
                                                                                    {"-nq"},
                                                                                    {"-t", "x"},
                                                                                    {"-T", "-1"},
                                                                                    {"-Y", "perhaps"},
                                                                                    {"--cookies=sometimes"},
                                                                                    {"-w", "3y"},
                                                                                    {"--header=no colon"},
                                                                                    {"--header=A: b\nC: d"},
                                                                                    {"--header= Authorization: x"},
                                                                                    {"--header=Authorization\t: x"},
                                                                                    {"--header=Author ization: x"},
                                                                                    {"--spider=yes"},
                                                                                    {"-O"},
                                                                                    {"-U", "agent\r\nX-Injected: 1"},
                                                                                    {"--referer=a\nb"},
                                                                                    {"--progress=fancy"}}) {
    const ParseResult result = parseWorkerOptions(args);
    EXPECT_FALSE(result.options.has_value()) << args.front();
    EXPECT_FALSE(result.error.empty());
  }
}

// -e takes a .wgetrc line for an option here: its long name in any case, with dashes,
// underscores or neither, or the name .wgetrc gives it; "off" undoes a flag.
TEST(OptionParser, ExecuteTakesWgetrcLinesInTheirPlace) {
  const auto o = parsed({"-e",
                         "robots=off",
                         "-e",
                         "Limit_Rate = 20k",
                         "--execute=tries=3",
                         "-e",
                         "reclevel=2",
                         "-e",
                         "add_hostdir=off",
                         "-e",
                         "check_certificate = off",
                         "-e",
                         "dirprefix=/tmp/x",
                         "-nc",
                         "-e",
                         "noclobber=off",
                         "-e",
                         "http_password=p",
                         "-e",
                         "use_proxy=Off",
                         "-e",
                         "timestamping=on",
                         "-e",
                         "header=X-A: 1",
                         "-e",
                         "max-redirect=4",
                         "http://h/"});
  EXPECT_FALSE(o.robots);
  EXPECT_EQ(o.limitRate, 20 * 1024);
  EXPECT_EQ(o.tries, 3);
  EXPECT_EQ(o.level, 2);
  EXPECT_TRUE(o.noHostDirectories);
  EXPECT_FALSE(o.checkCertificate);
  EXPECT_EQ(o.directoryPrefix, "/tmp/x");
  EXPECT_FALSE(o.noClobber);
  EXPECT_EQ(o.httpPassword, "p");
  EXPECT_FALSE(o.useProxy);
  EXPECT_TRUE(o.timestamping);
  EXPECT_EQ(o.headers, std::vector<std::string>{"X-A: 1"});
  EXPECT_EQ(o.maxRedirect, 4);
  EXPECT_TRUE(parsed({"http://h/"}).robots);
  EXPECT_EQ(parsed({"-e", "tries=3", "-t", "5"}).tries, 5);

  for (const char* bad : {"robots", "robots=maybe", "no_such_thing=1", "recursive=sometimes", "tries=many",
                          "execute=robots=off", "header=A\r\nB: c"}) {
    const ParseResult result = parseWorkerOptions({"-e", bad, "http://h/"});
    EXPECT_FALSE(result.options) << bad;
    EXPECT_FALSE(result.error.empty()) << bad;
  }
}

TEST(UrlText, MasksPasswordsInEveryForm) {
  EXPECT_EQ(maskedUrl("ftp://user:pass@host/pub/a.lha"), "ftp://user:*password*@host/pub/a.lha");
  EXPECT_EQ(maskedUrl("http://u:p%40ss@host:8080/x?y"), "http://u:*password*@host:8080/x?y");
  EXPECT_EQ(maskedUrl("ftp://user@host/"), "ftp://user@host/");
  EXPECT_EQ(maskedUrl("http://host/a:b@c"), "http://host/a:b@c");
  EXPECT_EQ(maskedUrl("user:pw@host/file"), "user:*password*@host/file");
}

TEST(UrlText, OriginsDifferByHostPortOrScheme) {
  const auto a = parseUrl("http://Host:80/x").value();
  EXPECT_TRUE(sameOrigin(a, parseUrl("http://host/y").value()));
  EXPECT_FALSE(sameOrigin(a, parseUrl("http://host:81/y").value()));
  EXPECT_FALSE(sameOrigin(a, parseUrl("https://host/y").value()));
  EXPECT_FALSE(sameOrigin(a, parseUrl("http://other/y").value()));
}

}  // namespace
}  // namespace pullvex::worker
