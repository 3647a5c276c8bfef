// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser host reads: its frames and its messages, good and bad.
#include "automation/native_messaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pullvex {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::string lengthPrefix(std::uint32_t length) {
  std::string prefix(4, '\0');
  std::memcpy(prefix.data(), &length, 4);
  return prefix;
}

TEST(NativeMessage, ReadsEveryFieldOfAnAdd) {
  const ParsedBrowserMessage parsed = parseBrowserMessage(
    R"({"action":"add","command":"DOWNLOAD","url":"https://h/f.iso","referrer":"https://h/page",)"
    R"("cookies":[{"name":"s","value":"v 1","domain":".h","path":"/p","secure":true,"hostOnly":false,)"
    R"("httpOnly":true,"expires":1893456000.7}],"config":"Fast","saveDir":"/tmp/a b","match":""})");
  ASSERT_TRUE(parsed.message) << parsed.error;
  const BrowserMessage& m = *parsed.message;
  EXPECT_EQ(m.action, BrowserAction::add);
  EXPECT_EQ(m.command, "DOWNLOAD");
  EXPECT_EQ(m.url, "https://h/f.iso");
  EXPECT_EQ(m.referrer, "https://h/page");
  EXPECT_EQ(m.config, "Fast");
  EXPECT_EQ(m.saveDir, "/tmp/a b");
  EXPECT_EQ(m.match, std::optional<std::string>(""));
  ASSERT_EQ(m.cookies.size(), 1u);
  EXPECT_EQ(m.cookies[0].value, "v 1");
  EXPECT_TRUE(m.cookies[0].secure && m.cookies[0].httpOnly && !m.cookies[0].hostOnly);
  EXPECT_EQ(m.cookies[0].expires, 1893456000);
}

TEST(NativeMessage, AnAddNeedsOnlyItsUrlAndOpensTheDialogByDefault) {
  const ParsedBrowserMessage parsed = parseBrowserMessage(R"({"url":"FTP://h/f"})");
  ASSERT_TRUE(parsed.message) << parsed.error;
  EXPECT_EQ(parsed.message->action, BrowserAction::add);
  EXPECT_EQ(parsed.message->command, "ADDURL");
  EXPECT_FALSE(parsed.message->match);
  EXPECT_EQ(parseBrowserMessage(R"({"action":"status"})").message->action, BrowserAction::status);
}

TEST(NativeMessage, RefusesWhatIsNotAWellFormedMessage) {
  struct Case {
    const char* json;
    const char* why;  // a part of the reason
  };
  const Case cases[] = {
    {"", "not JSON"},
    {"{\"url\":", "not JSON"},
    {"[\"http://h/f\"]", "not a JSON object"},
    {"{\"url\":\"http://h/f\",\"extra\":1}", "unknown field \"extra\""},
    {"{\"url\":\"http://h/f\",\"cookies\":[{\"name\":\"a\",\"domain\":\"h\",\"storeId\":\"0\"}]}",
     "unknown field \"storeId\""},
    {"{\"url\":\"http://h/f\",\"cookies\":[{\"value\":\"a\"}]}", "no name or no domain"},
    {"{\"url\":\"http://h/f\",\"cookies\":{}}", "not a list"},
    {"{\"url\":42}", "not a text"},
    {"{\"url\":\"http://h/f\",\"cookies\":[{\"name\":\"a\",\"domain\":\"h\",\"secure\":1}]}", "not true or false"},
    {"{\"action\":\"delete\",\"url\":\"http://h/f\"}", "unknown action"},
    {"{\"command\":\"QUIT\",\"url\":\"http://h/f\"}", "unknown command"},
    {"{}", "not an http, https or ftp URL"},
    {"{\"url\":\"file:///etc/passwd\"}", "not an http, https or ftp URL"},
    {"{\"url\":\"javascript:alert(1)\"}", "not an http, https or ftp URL"},
    {"{\"url\":\"http://\"}", "not an http, https or ftp URL"},
    {"{\"url\":\"http://h/f\",\"referrer\":\"ftp://h/\"}", "referrer"},
    {"{\"url\":\"http://h/f\\r\\nX: y\"}", "control character"},
    {"{\"url\":\"http://h/f\",\"referrer\":\"http://h/\\n\"}", "control character"},
    {"{\"url\":\"http://h/f\",\"config\":\"a\\rb\"}", "control character"},
    {"{\"url\":\"http://h/f\",\"saveDir\":\"/tmp\\u0000x\"}", "control character"},
    {"{\"url\":\"http://h/f\",\"cookies\":[{\"name\":\"a\",\"value\":\"b\\tc\",\"domain\":\"h\"}]}",
     "control character"},
    {"{\"url\":\"http://h/\xff\"}", "not JSON"},
  };
  for (const Case& c : cases) {
    const ParsedBrowserMessage parsed = parseBrowserMessage(c.json);
    EXPECT_FALSE(parsed.message) << c.json;
    EXPECT_NE(parsed.error.find(c.why), std::string::npos) << c.json << " -> " << parsed.error;
  }
}

TEST(NativeFrame, TakesOneLengthPrefixedMessageAtATime) {
  const std::string two = frameOf("{\"a\":1}") + frameOf("{}");
  const Frame first = readFrame(bytesOf(two));
  ASSERT_EQ(first.status, FrameStatus::complete);
  EXPECT_EQ(first.body, "{\"a\":1}");
  const Frame second = readFrame(std::span<const std::uint8_t>(bytesOf(two)).subspan(first.used));
  EXPECT_EQ(second.body, "{}");
  EXPECT_EQ(first.used + second.used, two.size());
}

TEST(NativeFrame, KnowsAnEndACutAndALengthOverTheLimit) {
  struct Case {
    std::string bytes;
    FrameStatus status;
  };
  const Case cases[] = {
    {"", FrameStatus::ended},
    {std::string("\x05\x00", 2), FrameStatus::truncated},
    {lengthPrefix(10) + "{}", FrameStatus::truncated},
    {lengthPrefix(kMaxNativeMessage + 1), FrameStatus::tooLong},
    {lengthPrefix(0xffffffffu) + "{}", FrameStatus::tooLong},
    {lengthPrefix(0), FrameStatus::complete},
    {lengthPrefix(kMaxNativeMessage) + std::string(kMaxNativeMessage, ' '), FrameStatus::complete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readFrame(bytesOf(c.bytes)).status, c.status) << c.bytes.size() << " bytes";
  }
}

TEST(NativeCookies, BecomeNetscapeCookieFileLines) {
  BrowserCookie hostOnly{"a", "1", "h.example", "/", false, true, false, 0};
  BrowserCookie domain{"b", "2", "example", "/p", true, false, true, 1893456000};
  EXPECT_EQ(cookieFileText({hostOnly, domain}), "# Netscape HTTP Cookie File\n"
                                                "h.example\tFALSE\t/\tFALSE\t0\ta\t1\n"
                                                "#HttpOnly_.example\tTRUE\t/p\tTRUE\t1893456000\tb\t2\n");
}

}  // namespace
}  // namespace pullvex
