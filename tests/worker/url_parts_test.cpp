// SPDX-License-Identifier: GPL-3.0-or-later
// The curl-free split that predicts a worker's file name must see a URL exactly as the
// worker's libcurl parse does, or refuse it.
#include "worker/naming/url_parts.h"

#include <vector>

#include <gtest/gtest.h>

#include "worker/url_text.h"

namespace pullvex::worker {
namespace {

void expectSameParts(const std::string& url) {
  const std::optional<UrlParts> split = splitUrl(url);
  ASSERT_TRUE(split.has_value()) << url;
  const std::optional<UrlParts> parsed = parseUrl(url);
  ASSERT_TRUE(parsed.has_value()) << url;
  EXPECT_EQ(split->scheme, parsed->scheme) << url;
  EXPECT_EQ(split->user, parsed->user) << url;
  EXPECT_EQ(split->password, parsed->password) << url;
  EXPECT_EQ(split->host, parsed->host) << url;
  EXPECT_EQ(split->port, parsed->port) << url;
  EXPECT_EQ(split->path, parsed->path) << url;
  EXPECT_EQ(split->query, parsed->query) << url;
}

TEST(UrlSplit, AgreesWithTheWorkersParse) {
  const std::vector<std::string> urls = {
      "http://example.com",
      "http://example.com/",
      "HTTP://Example.COM/Dir/File.TXT",
      "https://example.com:8443/a/b/c.iso",
      "ftp://user:se%3Acret@ftp.example.com/pub/file.tar.gz",
      "ftp://anonymous@127.0.0.1:2121/x",
      "http://127.0.0.1:80/",
      "http://[::1]:8080/v6/file",
      "http://[::1]/v6/",
      "http://host/a/./b/../c.txt",
      "http://host/a/b/..",
      "http://host/a/b/.",
      "http://host/../../etc/passwd",
      "http://host/a//b///c",
      "http://host/%2e%2e/x%20y%2Fz",
      "http://host?only=query",
      "http://host/page?a=1&b=/../x",
      "http://host/page?",
      "http://host/file#fragment",
      "http://host/file?q=1#frag?x",
      "http://host/%E2%82%AC.txt",
      "http://my_host.example-1.org/x",
  };
  for (const std::string& url : urls) expectSameParts(url);
}

TEST(UrlSplit, RefusesWhatItCannotTakeApartWithCertainty) {
  const std::vector<std::string> urls = {
      "",
      "example.com/file",
      "http:/host/file",
      "http://host/a b",
      "http://host\\dir\\file",
      "http://",
      "http://:80/x",
      "http://host:0/x",
      "http://host:65536/x",
      "http://host:/x",
      "http://host:8o/x",
      "http://a@b@host/x",
      "http://ho%41st/x",
      "http://[fe80::1%25eth0]/x",
      "gopher://host/x",
      "http://host/\x01",
  };
  for (const std::string& url : urls) EXPECT_FALSE(splitUrl(url).has_value()) << url;
}

}  // namespace
}  // namespace pullvex::worker
